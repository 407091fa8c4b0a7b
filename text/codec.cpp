#include "text/codec.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <vector>

namespace lm::text {
namespace {

// The converters this thread has opened, kept for its later conversions:
// opening one loads the character set's tables, which costs more than
// converting a cell. Closed when the thread ends.
class Converters {
  public:
    ~Converters() {
        for (const Entry& e : entries_)
            iconv_close(e.cd);
    }
    // A converter in its initial state, or (iconv_t)-1.
    iconv_t get(const char* to, const char* from) {
        for (const Entry& e : entries_)
            if (e.to == to && e.from == from) {
                iconv(e.cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
                return e.cd;
            }
        const iconv_t cd = iconv_open(to, from);
        if (cd != reinterpret_cast<iconv_t>(-1)) entries_.push_back({to, from, cd});
        return cd;
    }

  private:
    struct Entry {
        const char* to; // the literals of this file: compared by address
        const char* from;
        iconv_t cd;
    };
    std::vector<Entry> entries_;
};

// Converts `in` with iconv. On an invalid or incomplete sequence the
// `replacement` is emitted and one input byte is skipped.
std::string convert(const char* to, const char* from, std::string_view in,
                    std::string_view replacement) {
    thread_local Converters converters;
    iconv_t cd = converters.get(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    // Room for the usual output (a GBK character takes two bytes, in UTF-8
    // three); the loop grows it for the rest. The room is zero-filled, so a
    // large margin would cost more than the conversion itself.
    std::string out;
    out.resize(in.size() + in.size() / 2 + 16);
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    while (srcLeft > 0) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            std::size_t used = out.size() - dstLeft;
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = out.size() - used;
        } else { // EILSEQ or EINVAL: one bad byte
            std::size_t used = out.size() - dstLeft;
            if (dstLeft < replacement.size()) {
                out.resize(out.size() * 2 + replacement.size());
                dst = out.data() + used;
                dstLeft = out.size() - used;
            }
            dst = std::copy(replacement.begin(), replacement.end(), dst);
            dstLeft -= replacement.size();
            ++src;
            --srcLeft;
        }
    }
    out.resize(out.size() - dstLeft);
    return out;
}

} // namespace

std::string gbk(std::string_view utf8) {
    return convert("GBK", "UTF-8", utf8, "");
}

std::string toUtf8(std::string_view gb18030) {
    return convert("UTF-8", "GB18030", gb18030, "\xEF\xBF\xBD");
}

std::string fromUtf8(std::string_view utf8) {
    return convert("GB18030", "UTF-8", utf8, "");
}

bool codecWorks() {
    const std::string_view sample = "软件启动";
    const std::string asGbk = gbk(sample);
    return asGbk == "\xC8\xED\xBC\xFE\xC6\xF4\xB6\xAF" && toUtf8(asGbk) == sample &&
           fromUtf8(sample) == asGbk;
}

std::string validUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char lead = at(i);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        // How many bytes follow the lead, and the range of the first of them
        // (the others are always 80..BF).
        std::size_t follow = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            follow = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            follow = 2;
            if (lead == 0xE0) low = 0xA0;  // overlong
            if (lead == 0xED) high = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            follow = 3;
            if (lead == 0xF0) low = 0x90;  // overlong
            if (lead == 0xF4) high = 0x8F; // above U+10FFFF
        }
        std::size_t taken = 1;
        while (taken <= follow && i + taken < bytes.size()) {
            const unsigned char next = at(i + taken);
            const bool fits =
                taken == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
            if (!fits) break;
            ++taken;
        }
        if (follow > 0 && taken == follow + 1)
            out.append(bytes.substr(i, taken));
        else
            out += "\xEF\xBF\xBD";
        i += taken;
    }
    return out;
}

} // namespace lm::text
