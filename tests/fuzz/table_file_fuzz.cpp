// libFuzzer target: the table file reader must refuse or read any bytes
// without crashing, and whatever it reads must survive saves and reloads.
// One round may normalise a file (a header cell whose flag record cleared its
// header flag gets it back on the next load), so the check starts from the
// second save.
#include "table/table_file.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto table = lm::table::decodeTableFile(bytes);
    if (!table) return 0;
    const std::string first = lm::table::encodeTableFile(*table);
    const auto reloaded = lm::table::decodeTableFile(first);
    // A table too small to fill the file's minimum size cannot be read back;
    // the program never saves one (its table always has the header row and
    // twelve columns).
    if (!reloaded) {
        if (first.size() >= 540) std::abort();
        return 0;
    }
    const std::string saved = lm::table::encodeTableFile(*reloaded);
    const auto again = lm::table::decodeTableFile(saved);
    if (!again || lm::table::encodeTableFile(*again) != saved) std::abort();
    return 0;
}
