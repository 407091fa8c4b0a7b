// The table file: a binary image of the link table ("EGRD", version 6).
//
// The writer always writes version 6. The reader accepts versions 1 to 6,
// walks every section to stay in step, and trusts no count further than the
// bytes actually present.
#pragma once

#include "table/table_data.h"

#include <optional>
#include <string>
#include <string_view>

namespace lm::table {

// The file's bytes for `data`. Focus and selection flags are not written.
std::string encodeTableFile(const TableData& data);

// The size of the rows and columns a load creates: the default row height and
// column width the table held before the load (those of a fresh table unless
// a load changed them). A negative stored size leaves a row or column at it.
struct CreatedSizes {
    std::int32_t rowHeight = 20;
    std::int32_t columnWidth = 67;
};

// The table held by `bytes`, or nothing when the bytes are not a complete
// table file of versions 1 to 6.
std::optional<TableData> decodeTableFile(std::string_view bytes, CreatedSizes created = {});

} // namespace lm::table
