#include "text/codec.h"

#include "text/utf8.h"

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

std::string toUtf8UnlessAscii(std::string_view gb18030) {
    for (const char c : gb18030)
        if (static_cast<unsigned char>(c) >= 0x80) return toUtf8(gb18030);
    return std::string(gb18030);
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
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Sequence sequence = utf8SequenceAt(bytes, i);
        if (sequence.wellFormed)
            out.append(bytes.substr(i, sequence.size));
        else
            out += "\xEF\xBF\xBD";
        i += sequence.size;
    }
    return out;
}

} // namespace lm::text
