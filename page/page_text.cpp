#include "page/page_text.h"

#include "text/ascii.h"

#include <uchardet/uchardet.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace lm::page {

namespace {

constexpr std::size_t MetaScan = 4096;          // bytes searched for <meta charset>
constexpr std::size_t DetectBytes = 256 * 1024; // bytes given to the detector

using text::ascii::findNoCase;
using text::ascii::isAlpha;
using text::ascii::isSpace;
using text::ascii::lower;
using text::ascii::lowered;
using text::ascii::startsWithNoCase;
using text::ascii::trimmed;

// A charset label as a page writes it, turned into the name iconv knows;
// empty for a label that names nothing usable.
std::string charsetName(std::string_view label) {
    std::string name = lowered(trimmed(label));
    while (!name.empty() && (name.front() == '"' || name.front() == '\''))
        name.erase(0, 1);
    while (!name.empty() && (name.back() == '"' || name.back() == '\'' || name.back() == ';'))
        name.pop_back();
    if (name.empty()) return {};
    // GB2312 and GBK pages routinely hold characters only their superset has.
    if (name == "gb2312" || name == "gbk" || name == "x-gbk" || name == "gb18030" ||
        name == "cp936" || name == "euc-cn" || name == "hz-gb-2312")
        return "GB18030";
    if (name == "utf8" || name == "utf-8" || name == "unicode-1-1-utf-8") return "UTF-8";
    // As browsers do: these labels mean windows-1252.
    if (name == "iso-8859-1" || name == "latin1" || name == "us-ascii" || name == "ascii" ||
        name == "windows-1252")
        return "CP1252";
    if (name == "big5" || name == "big5-hkscs") return "BIG5-HKSCS";
    // Only a BOM can tell UTF-16; a declared UTF-16 in an ASCII meta cannot
    // be true.
    if (name.starts_with("utf-16")) return {};
    const iconv_t converter = iconv_open("UTF-8", name.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return {};
    iconv_close(converter);
    return name;
}

// The label after "charset=" in `text`, or empty.
std::string_view charsetParameter(std::string_view text) {
    const std::size_t at = findNoCase(text, "charset");
    if (at == std::string_view::npos) return {};
    std::size_t i = at + 7;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    if (i >= text.size() || text[i] != '=') return {};
    ++i;
    while (i < text.size() && (isSpace(text[i]) || text[i] == '"' || text[i] == '\''))
        ++i;
    std::size_t end = i;
    while (end < text.size() && !isSpace(text[end]) && text[end] != '"' && text[end] != '\'' &&
           text[end] != ';' && text[end] != '>' && text[end] != '/')
        ++end;
    return text.substr(i, end - i);
}

// The label after "charset" in the content of a <meta http-equiv>, as a
// browser extracts it: quoted up to the matching quote, unquoted up to a
// blank or ";"; empty when there is none or a quote is left open.
std::string_view contentCharset(std::string_view content) {
    for (std::size_t from = 0;;) {
        const std::size_t at = findNoCase(content, "charset", from);
        if (at == std::string_view::npos) return {};
        std::size_t i = at + 7;
        while (i < content.size() && isSpace(content[i]))
            ++i;
        if (i >= content.size() || content[i] != '=') {
            from = i; // "charset" without "=": look further
            continue;
        }
        ++i;
        while (i < content.size() && isSpace(content[i]))
            ++i;
        if (i >= content.size()) return {};
        if (content[i] == '"' || content[i] == '\'') {
            const std::size_t end = content.find(content[i], i + 1);
            if (end == std::string_view::npos) return {};
            return content.substr(i + 1, end - i - 1);
        }
        std::size_t end = i;
        while (end < content.size() && !isSpace(content[end]) && content[end] != ';')
            ++end;
        return content.substr(i, end - i);
    }
}

// The character set a <meta> names: a UTF-16 label cannot be true of a page
// whose meta reads as ASCII, so such a page is UTF-8, as browsers read it.
std::string metaCharsetName(std::string_view label) {
    const std::string name = lowered(trimmed(label));
    if (name.starts_with("utf-16") || name == "unicode" || name == "unicodefeff" ||
        name == "unicodefffe" || name == "ucs-2" || name == "csunicode" ||
        name == "iso-10646-ucs-2")
        return "UTF-8";
    if (name == "x-user-defined") return "CP1252";
    return charsetName(label);
}

// One attribute of a tag as the browsers' prescan reads it, names and
// values lower case.
struct PrescanAttribute {
    std::string name, value;
};

// Reads the attribute at `at` and moves past it. Nothing at the tag's end
// (`at` then on its ">") or when the scanned bytes end inside the tag (`at`
// then at their end).
std::optional<PrescanAttribute> prescanAttribute(std::string_view s, std::size_t& at) {
    while (at < s.size() && (isSpace(s[at]) || s[at] == '/'))
        ++at;
    if (at >= s.size() || s[at] == '>') return std::nullopt;
    PrescanAttribute attribute;
    bool equals = false;
    for (;; ++at) {
        if (at >= s.size()) return std::nullopt;
        const char c = s[at];
        if (c == '=' && !attribute.name.empty()) {
            equals = true;
            ++at;
            break;
        }
        if (isSpace(c)) break;
        if (c == '/' || c == '>') return attribute;
        attribute.name += lower(c);
    }
    if (!equals) {
        while (at < s.size() && isSpace(s[at]))
            ++at;
        if (at >= s.size()) return std::nullopt;
        if (s[at] != '=') return attribute;
        ++at;
    }
    while (at < s.size() && isSpace(s[at]))
        ++at;
    if (at >= s.size()) return std::nullopt;
    if (s[at] == '"' || s[at] == '\'') {
        const char quote = s[at];
        for (++at; at < s.size(); ++at) {
            if (s[at] == quote) {
                ++at;
                return attribute;
            }
            attribute.value += lower(s[at]);
        }
        return std::nullopt;
    }
    if (s[at] == '>') return attribute;
    for (; at < s.size(); ++at) {
        if (isSpace(s[at]) || s[at] == '>') return attribute;
        attribute.value += lower(s[at]);
    }
    return std::nullopt;
}

// The character set the first <meta charset> or <meta http-equiv=
// Content-Type content="...; charset=..."> of the page's first bytes names,
// found as browsers prescan a page: comments, <!...>, </...> and <?...>
// constructs and the attributes of other tags are skipped whole, so a
// declaration commented out, or written inside another tag's attribute,
// does not count; a meta whose label names no character set is passed
// over. Empty when there is none, or the scanned bytes end inside the tag.
std::string metaCharset(std::string_view body) {
    const std::string_view s = body.substr(0, MetaScan);
    std::size_t at = s.find('<');
    while (at < s.size()) {
        const std::string_view rest = s.substr(at);
        if (rest.starts_with("<!--")) {
            // Its end's dashes may be those of its start: "<!-->" is whole.
            at = s.find("-->", at + 2);
            if (at == std::string_view::npos) return {};
            at = s.find('<', at + 3);
            continue;
        }
        if (rest.size() > 5 && startsWithNoCase(rest, "<meta") &&
            (isSpace(rest[5]) || rest[5] == '/')) {
            at += 6;
            std::vector<std::string> seen;
            bool gotPragma = false;
            int needPragma = -1; // -1: no declaration yet; 0: no; 1: yes
            std::optional<std::string> charset;
            while (const std::optional<PrescanAttribute> attribute = prescanAttribute(s, at)) {
                if (std::find(seen.begin(), seen.end(), attribute->name) != seen.end()) continue;
                seen.push_back(attribute->name);
                if (attribute->name == "http-equiv") {
                    gotPragma = gotPragma || attribute->value == "content-type";
                } else if (attribute->name == "content" && !charset) {
                    const std::string_view label = contentCharset(attribute->value);
                    std::string name = label.empty() ? std::string() : metaCharsetName(label);
                    if (!name.empty()) {
                        charset = std::move(name);
                        needPragma = 1;
                    }
                } else if (attribute->name == "charset") {
                    charset = metaCharsetName(attribute->value);
                    needPragma = 0;
                }
            }
            if (at >= s.size()) return {};
            if (needPragma >= 0 && (needPragma == 0 || gotPragma) && charset && !charset->empty())
                return *charset;
        } else if (rest.size() > 1 &&
                   (isAlpha(rest[1]) ||
                    (rest.size() > 2 && rest[1] == '/' && isAlpha(rest[2])))) {
            // Another tag: its attributes are read, so that a "<meta" inside
            // one of their values is no meta.
            while (at < s.size() && !isSpace(s[at]) && s[at] != '>')
                ++at;
            while (prescanAttribute(s, at)) {
            }
            if (at >= s.size()) return {};
        } else if (rest.starts_with("<!") || rest.starts_with("</") || rest.starts_with("<?")) {
            at = s.find('>', at + 1);
            if (at == std::string_view::npos) return {};
        }
        at = s.find('<', at + 1);
    }
    return {};
}

std::string detectedCharset(std::string_view body) {
    const std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(
        uchardet_new(), &uchardet_delete);
    if (!detector) return {};
    const std::string_view sample = body.substr(0, DetectBytes);
    if (uchardet_handle_data(detector.get(), sample.data(), sample.size()) != 0) return {};
    uchardet_data_end(detector.get());
    const char* found = uchardet_get_charset(detector.get());
    if (found == nullptr || *found == '\0') return {};
    const std::string label = lowered(found);
    if (label == "ascii") return "UTF-8";
    return charsetName(label);
}

} // namespace

PageCharset pageCharset(std::string_view body, std::string_view contentType) {
    if (body.starts_with("\xEF\xBB\xBF")) return {"UTF-8", "bom"};
    if (body.starts_with("\xFF\xFE")) return {"UTF-16LE", "bom"};
    if (body.starts_with("\xFE\xFF")) return {"UTF-16BE", "bom"};
    if (std::string name = charsetName(charsetParameter(contentType)); !name.empty())
        return {name, "http"};
    if (std::string name = metaCharset(body); !name.empty()) return {name, "meta"};
    if (std::string name = detectedCharset(body); !name.empty()) return {name, "detected"};
    return {"UTF-8", "default"};
}

Inflated inflated(std::string_view body, bool gzip, std::size_t cap) {
    Inflated result;
    // An empty body is an empty page, compressed or not.
    if (body.empty()) return result;
    z_stream stream{};
    // "deflate" is meant to be zlib's format; some servers send it raw.
    const bool zlibHeader =
        body.size() >= 2 && (static_cast<unsigned char>(body[0]) & 0x0F) == 8 &&
        (static_cast<unsigned char>(body[0]) * 256 + static_cast<unsigned char>(body[1])) % 31 == 0;
    if (inflateInit2(&stream, gzip ? 15 + 16 : zlibHeader ? 15 : -15) != Z_OK) {
        result.broken = true;
        return result;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(std::min<std::size_t>(body.size(), UINT32_MAX));
    std::string& out = result.text;
    char buffer[64 * 1024];
    try {
        for (;;) {
            if (out.size() > cap) break; // the rest is beyond what is read
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            const int code = inflate(&stream, Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - stream.avail_out);
            if (code == Z_OK) continue;
            if (code == Z_STREAM_END) {
                // Several gzip members in a row make one body; other bytes
                // after a whole member are ignored, as browsers do.
                const bool nextMember = gzip && stream.avail_in >= 2 && stream.next_in[0] == 0x1F &&
                                        stream.next_in[1] == 0x8B && inflateReset(&stream) == Z_OK;
                if (nextMember) continue;
            } else if (code == Z_BUF_ERROR) {
                result.cut = true; // every byte given, no end of stream
            } else {
                result.broken = true;
            }
            break;
        }
    } catch (...) {
        // Without memory to decode it the page cannot be read.
        result.broken = true;
    }
    inflateEnd(&stream);
    if (out.size() > cap + 1) out.resize(cap + 1);
    return result;
}

Utf8Decoder::Utf8Decoder(const std::string& charset) {
    if (charset != "UTF-8") converter_ = iconv_open("UTF-8", charset.c_str());
}

Utf8Decoder::~Utf8Decoder() {
    if (converter_ != reinterpret_cast<iconv_t>(-1)) iconv_close(converter_);
}

std::string_view Utf8Decoder::decode(std::string_view bytes, bool last) {
    if (converter_ == reinterpret_cast<iconv_t>(-1)) return bytes;
    std::string_view input = bytes;
    if (!cut_.empty()) {
        cut_.append(bytes);
        input = cut_;
    }
    // Three bytes of UTF-8 for each byte read covers every character set
    // iconv reads here (a replacement is three bytes for one byte); more
    // is made room for when needed.
    if (out_.size() < input.size() * 3 + 16) out_.resize(input.size() * 3 + 16);
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char* outPtr = out_.data();
    std::size_t outLeft = out_.size();
    while (inLeft > 0) {
        if (iconv(converter_, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1))
            break;
        const int failure = errno;
        if (failure == EINVAL && !last) break; // a character continues in the next chunk
        if (failure == E2BIG || outLeft < 3) {
            const std::size_t used = out_.size() - outLeft;
            out_.resize(out_.size() * 2);
            outPtr = out_.data() + used;
            outLeft = out_.size() - used;
            if (failure == E2BIG) continue;
        }
        outPtr = std::copy_n("\xEF\xBF\xBD", 3, outPtr);
        outLeft -= 3;
        ++in;
        --inLeft;
    }
    const std::size_t decoded = out_.size() - outLeft;
    cut_.assign(in, inLeft);
    return std::string_view(out_.data(), decoded);
}

} // namespace lm::page
