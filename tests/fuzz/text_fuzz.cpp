// libFuzzer target for the text operations, with invariants that can fail.
#include "text/codec.h"
#include "text/gbk_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

// Whether `pos` (0-based) is where a character starts in `text`.
bool isCharacterStart(std::string_view text, std::size_t pos) {
    std::size_t i = 0;
    while (i < pos)
        i += static_cast<unsigned char>(text[i]) >= 0x80 && i + 1 < text.size() ? 2 : 1;
    return i == pos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // First byte: split point between the text and the sought text.
    const std::size_t split = 1 + data[0] % (size - 1);
    const std::string_view all(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string text(lm::text::cutAtNul(all.substr(0, split - 1)));
    const std::string sought(lm::text::cutAtNul(all.substr(split - 1)));

    for (bool ignoreCase : {false, true}) {
        const int found = lm::text::findText(text, sought, ignoreCase);
        require(found == -1 || (found >= 1 && static_cast<std::size_t>(found) <= text.size()));
        if (found > 0) require(isCharacterStart(text, static_cast<std::size_t>(found - 1)));
    }
    const std::string replaced = lm::text::replaceAll(text, sought, "");
    // Nothing left to replace means replacing again changes nothing.
    if (lm::text::findText(replaced, sought, false) == -1)
        require(lm::text::replaceAll(replaced, sought, "x") == replaced);
    require(lm::text::replaceAll(text, sought, sought) == text || sought.empty());

    (void)lm::text::textToInteger(text);
    const auto count = lm::text::textToCount(text);
    require(!count || *count >= 0);

    // Page text made valid UTF-8 is left alone by a second pass, and ASCII
    // by the first.
    const std::string valid = lm::text::validUtf8(all);
    require(lm::text::validUtf8(valid) == valid);
    if (std::all_of(all.begin(), all.end(), [](char c) { return (c & 0x80) == 0; }))
        require(valid == all);

    // Valid GB18030 survives a trip through UTF-8 unchanged.
    const std::string utf8 = lm::text::toUtf8(text);
    if (utf8.find("\xEF\xBF\xBD") == std::string::npos) require(lm::text::fromUtf8(utf8) == text);
    return 0;
}
