/*
 * Repairs the input through validUtf8, then copies it byte by byte: printable bytes pass through,
 * and each C0 control, DEL and two-byte C1 control is rewritten in the form that the chosen
 * SafeFor destination takes.
 */
#include "text/safe_text.h"

#include "text/codec.h"

#include <cstdio>

namespace lm::text {
namespace {

// A C1 control in UTF-8: C2 80 to C2 9F.
bool isC1At(std::string_view text, std::size_t i) {
    // The i + 1 bound keeps a lone C2 at the end of the text from reading past it.
    return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
           static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
           static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

void appendCodeEscape(std::string& out, const char* form, unsigned code) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, form, code);
    out += escaped;
}

} // namespace

std::string safeText(std::string_view utf8, SafeFor where) {
    const std::string valid = validUtf8(utf8);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto c = static_cast<unsigned char>(valid[i]);
        const bool c1 = isC1At(valid, i);
        if (c >= 0x20 && c != 0x7F && !c1) {
            if (where == SafeFor::JsonString && (c == '"' || c == '\\')) out += '\\';
            out += static_cast<char>(c);
            continue;
        }
        const unsigned code = c1 ? static_cast<unsigned char>(valid[++i]) : c;
        const bool lineOrTab = code == '\n' || code == '\r' || code == '\t';
        switch (where) {
        case SafeFor::CsvField:
            out += lineOrTab ? std::string(1, static_cast<char>(code)) : "\xEF\xBF\xBD";
            break;
        case SafeFor::Terminal:
        case SafeFor::JsonString:
            if (lineOrTab)
                out += code == '\n' ? "\\n" : code == '\r' ? "\\r" : "\\t";
            else if (where == SafeFor::JsonString || c1)
                appendCodeEscape(out, "\\u%04x", code);
            else
                appendCodeEscape(out, "\\x%02x", code);
            break;
        }
    }
    return out;
}

} // namespace lm::text
