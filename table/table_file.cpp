/*
 * Converts a TableData to and from the binary table file. Encoding scans the table once to count
 * every record kind and size each section, then allocates the exact buffer. One Writer fills it
 * from the start through the cells, fonts and attributes, while a second starts at the flags
 * section for flag, formula and total records. Decoding first runs precheck over everything up to
 * the merged ranges, then reads each section in file order. Records for cells outside the table
 * are consumed but dropped, and merged ranges are applied before cell and flag records so those
 * can override them.
 */
#include "table/table_file.h"

#include <algorithm>
#include <cstring>

namespace lm::table {
namespace {

constexpr char Magic[4] = {'E', 'G', 'R', 'D'};
constexpr std::int32_t WrittenVersion = 6;
constexpr std::size_t MinimumFileSize = 540;
constexpr std::size_t OldTextFieldSize = 256; // cell text of versions 1 to 5
constexpr std::size_t ColumnTypeSize = 40, ListItemSize = 100, MergedSize = 24, FontSize = 68,
                      AttributeSize = 12, FormulaSize = 16;

// Indexed by version minus one, so only versions 1 to 6 may reach it; precheck checks that range
// first. Older blocks end before the later counts: version 1's 124 bytes stop short of FlagCount
// at offset 124. Hence flag records are read only from version 2, formulas (offset 128) from 3 and
// totals (offset 132) from 4.
std::size_t blockSizeOf(std::int32_t version) {
    constexpr std::size_t sizes[] = {124, 128, 132, 136, 464, 464};
    return sizes[version - 1];
}

// Writes into a buffer sized in advance to the file's exact length.
class Writer {
  public:
    // Nothing is bounds-checked: the caller must size the buffer for every byte written, as
    // encodeTableFile does with its counting scan.
    explicit Writer(char* out) : out_(out) {}
    // Least significant byte first: 513 is written as 01 02 00 00.
    void i32(std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        *out_++ = static_cast<char>(u);
        *out_++ = static_cast<char>(u >> 8);
        *out_++ = static_cast<char>(u >> 16);
        *out_++ = static_cast<char>(u >> 24);
    }
    void bytes(const void* p, std::size_t n) {
        if (n == 0) return;
        std::memcpy(out_, p, n);
        out_ += n;
    }
    char* end() const { return out_; }

  private:
    char* out_;
};

// Reads little-endian fields; every read checks the bytes left first.
class Reader {
  public:
    explicit Reader(std::string_view in) : in_(in) {}
    std::size_t left() const { return in_.size() - pos_; }
    // Compares against left() / size so that count * size is never formed, and a negative count
    // fails. Example: with 100 bytes left and size 12, up to 8 records fit.
    bool has(std::int64_t count, std::size_t size) const {
        return count >= 0 && static_cast<std::uint64_t>(count) <= left() / size;
    }
    bool i32(std::int32_t& v) {
        if (left() < 4) return false;
        std::uint32_t u = 0;
        for (int i = 3; i >= 0; --i)
            u = (u << 8) | static_cast<unsigned char>(in_[pos_ + i]);
        v = static_cast<std::int32_t>(u);
        pos_ += 4;
        return true;
    }
    bool take(std::size_t n, std::string_view& out) {
        if (left() < n) return false;
        out = in_.substr(pos_, n);
        pos_ += n;
        return true;
    }
    template <std::size_t N> bool take(std::array<char, N>& out) {
        std::string_view v;
        if (!take(N, v)) return false;
        std::memcpy(out.data(), v.data(), N);
        return true;
    }

  private:
    std::string_view in_;
    std::size_t pos_ = 0;
};

// A text field is the bytes before its first NUL, never more than its width.
std::string textOfField(std::string_view field) {
    return std::string(field.substr(0, field.find('\0')));
}

// Only text, a check value or a picture earn a cell record; fonts and attributes go to their own
// sections, and flags to the flag section.
bool hasCellRecord(const Cell& c) {
    return !c.text.empty() || (c.extras && (c.extras->check != 0 || !c.extras->picture.empty()));
}

// Kinds 0 and 1 are written only as 24-bit colours that differ from the table's BkColor or
// TextColor, so TableColour, being above 0xFFFFFF, is never written. Kind 5 is written when
// nonzero, and the rest when they differ from AttributeDefaults: a margin of 9 is not written, 12
// is.
bool attributeWritten(int kind, std::int32_t value, const TableData& t) {
    switch (kind) {
    case 0:
        return static_cast<std::uint32_t>(value) <= 0xFFFFFF && value != t.property(prop::BkColor);
    case 1:
        return static_cast<std::uint32_t>(value) <= 0xFFFFFF &&
               value != t.property(prop::TextColor);
    case 5:
        return value != 0;
    default:
        return value != AttributeDefaults[kind];
    }
}

// What precheck hands to the real read: the version and the size of that version's property block.
struct Pre {
    std::int32_t version = 0;
    std::size_t blockSize = 0;
};

// Checks the fixed start of the file and the sections before the cell
// records without building anything.
bool precheck(std::string_view bytes, Pre& pre) {
    if (bytes.size() < MinimumFileSize || bytes.substr(0, 4) != std::string_view(Magic, 4))
        return false;
    Reader r(bytes);
    std::string_view skip;
    std::int32_t magic = 0, reserved = 0;
    if (!r.i32(magic) || !r.i32(pre.version) || !r.i32(reserved)) return false;
    if (pre.version < 1 || pre.version > 6) return false;
    pre.blockSize = blockSizeOf(pre.version);
    std::string_view block;
    if (!r.take(pre.blockSize, block)) return false;
    // A zeroed copy lets counts be read by offset; for older versions, bytes past the stored block
    // read as zero.
    PropertyBlock probe{};
    std::memcpy(probe.properties.data(), block.data(), pre.blockSize);
    const std::int32_t rows = probe.property(prop::RowCount), cols = probe.property(prop::ColCount);
    // Each count is checked as a record count before multiplying, so a negative or oversized row
    // or column count is refused instead of wrapping the size_t product.
    if (!r.has(rows, 4) || !r.take(std::size_t(rows) * 4, skip)) return false;
    if (!r.has(cols, 4) || !r.take(std::size_t(cols) * 4, skip)) return false;
    const std::int32_t types = probe.property(prop::ColumnTypeCount);
    if (!r.has(types, ColumnTypeSize)) return false;
    for (std::int32_t i = 0; i < types; ++i) {
        std::string_view record;
        if (!r.take(ColumnTypeSize, record)) return false;
        // The list-item count is the last field of each 40-byte column type record, at offset 36,
        // so this read cannot fail. Example: a count of 2 means 200 item bytes follow the record.
        Reader items(record.substr(36));
        std::int32_t count = 0;
        items.i32(count);
        if (!r.has(count, ListItemSize) || !r.take(std::size_t(count) * ListItemSize, skip))
            return false;
    }
    // Only the merged count is checked here; the cell, font, attribute, flag, formula and total
    // sections are checked as the decoder reaches them.
    return r.has(probe.property(prop::MergedCount), MergedSize);
}

// Reads `count` records of the fixed `size`, each handed to `apply`.
template <typename Apply>
bool readRecords(Reader& r, std::int32_t count, std::size_t size, Apply apply) {
    // After has() succeeds, every take below succeeds, so its result is not checked.
    if (!r.has(count, size)) return false;
    for (std::int32_t i = 0; i < count; ++i) {
        std::string_view record;
        r.take(size, record);
        apply(record);
    }
    return true;
}

// A field with fewer than four bytes left in the record reads as 0.
std::int32_t fieldAt(std::string_view record, std::size_t offset) {
    Reader r(record.substr(offset));
    std::int32_t v = 0;
    r.i32(v);
    return v;
}

// The merged flag for the cells of a merged-range record (master row, master
// column, top, left, bottom, right) that lie inside the table, its master apart.
void markMergedCells(TableData& t, std::string_view record) {
    // Done in 64 bits with the range clipped to the table, so only its cells inside are marked.
    // Example in a 10×10 table: master (2,3) over rows 1 to 3 and columns 2 to 5 gives rows 1 and
    // 3 the span [2,5], and row 2 the spans [2,2] and [4,5].
    const std::int64_t masterRow = fieldAt(record, 0), masterColumn = fieldAt(record, 4);
    const std::int64_t top = std::max<std::int64_t>(fieldAt(record, 8), 0),
                       left = std::max<std::int64_t>(fieldAt(record, 12), 0),
                       bottom = std::min<std::int64_t>(fieldAt(record, 16), t.rowCount() - 1),
                       right = std::min<std::int64_t>(fieldAt(record, 20), t.columnCount() - 1);
    // An empty intersection marks nothing, and so does any range on a table without rows or
    // columns.
    if (top > bottom || left > right) return;
    auto span = [](std::int64_t first, std::int64_t last) {
        return std::pair{static_cast<std::int32_t>(first), static_cast<std::int32_t>(last)};
    };
    for (std::int64_t row = top; row <= bottom; ++row) {
        auto& columns = t.rows[static_cast<std::size_t>(row)].mergedColumns;
        // Only the master's own row is split around the master column; a master outside the
        // clipped range leaves whole spans in every row.
        if (row == masterRow && masterColumn >= left && masterColumn <= right) {
            if (masterColumn > left) columns.push_back(span(left, masterColumn - 1));
            if (masterColumn < right) columns.push_back(span(masterColumn + 1, right));
        } else {
            columns.push_back(span(left, right));
        }
    }
}

// The extras are shared and const, so each change goes to a fresh copy of the current extras, or
// of the defaults when there are none. Any other holder of the old object sees no change.
CellExtras& extrasOf(Cell& c) {
    auto copy = std::make_shared<CellExtras>(c.extras ? *c.extras : CellExtras{});
    c.extras = copy;
    return *copy;
}

} // namespace

std::string encodeTableFile(const TableData& t) {
    const int rows = t.rowCount(), cols = t.columnCount();
    auto cellAt = [&](int r, int c) -> const Cell* {
        const auto& cells = t.rows[r].cells;
        return static_cast<std::size_t>(c) < cells.size() ? &cells[c] : nullptr;
    };
    // Missing cells count with their default flags. In a fresh table with one header row, each of
    // the 12 header cells yields a flag record though none is stored.
    auto flagsOf = [&](int r, int c, const Cell* cell) {
        const std::uint32_t flags = cell ? cell->flags : t.defaultFlags(r, c);
        return flags & ~(FocusFlag | SelectedFlag);
    };

    // One scan counts the records of every kind and the sizes of the sections.
    std::int32_t cellCount = 0, fontCount = 0, flagCount = 0;
    std::array<std::int32_t, AttributeKinds> attributeCount{};
    // The 12 bytes are the magic, the version and a reserved zero. The block is always written at
    // its full 464 bytes, whatever version the data came from.
    std::size_t prefixSize = 12 + prop::BlockSize + 4 * (std::size_t(rows) + std::size_t(cols)) +
                             MergedSize * t.mergedRanges.size();
    for (const auto& record : t.columnTypes)
        prefixSize += record.size();
    std::size_t cellsSize = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const Cell* cell = cellAt(r, c);
            if (flagsOf(r, c, cell) != 0) ++flagCount;
            if (!cell) continue;
            if (hasCellRecord(*cell)) {
                ++cellCount;
                // 20 bytes of fixed fields (row, column, text length, check, picture length), plus
                // the text with its NUL, plus the picture.
                cellsSize +=
                    21 + cell->text.size() + (cell->extras ? cell->extras->picture.size() : 0);
            }
            if (!cell->extras) continue;
            if (cell->extras->font) ++fontCount;
            for (int k = 0; k < AttributeKinds; ++k)
                if (attributeWritten(k, cell->extras->attributes[k], t)) ++attributeCount[k];
        }
    std::int32_t attributeTotal = 0;
    for (auto n : attributeCount)
        attributeTotal += n;
    const std::size_t fontsStart = prefixSize + cellsSize;
    // Sections follow in this order: prefix, cells, fonts, attributes of kinds 0 to 5, flags,
    // formulas, totals. A font record is 68 bytes (row, column and 60 font bytes); attribute and
    // flag records are 12 bytes each.
    const std::size_t flagsStart = fontsStart + FontSize * std::size_t(fontCount) +
                                   AttributeSize * std::size_t(attributeTotal);
    const std::size_t size = flagsStart + AttributeSize * std::size_t(flagCount) +
                             FormulaSize * (t.formulas.size() + t.totals.size());

    // Keeps every stored property but overwrites each count with the one the scan found, so stale
    // counts in t never reach the file.
    PropertyBlock header{t.properties};
    header.setProperty(prop::RowCount, rows);
    header.setProperty(prop::ColCount, cols);
    header.setProperty(prop::ColumnTypeCount, static_cast<std::int32_t>(t.columnTypes.size()));
    header.setProperty(prop::MergedCount, static_cast<std::int32_t>(t.mergedRanges.size()));
    header.setProperty(prop::CellCount, cellCount);
    header.setProperty(prop::FontCount, fontCount);
    for (int k = 0; k < AttributeKinds; ++k)
        header.setProperty(prop::FirstAttributeCount + 4 * k, attributeCount[k]);
    header.setProperty(prop::FlagCount, flagCount);
    header.setProperty(prop::FormulaCount, static_cast<std::int32_t>(t.formulas.size()));
    header.setProperty(prop::TotalCount, static_cast<std::int32_t>(t.totals.size()));

    // Both writers end exactly at their section boundaries only because the writing loops pick
    // records through the same flagsOf, hasCellRecord and attributeWritten as the counting loop.
    std::string out(size, '\0');
    Writer w(out.data());
    w.bytes(Magic, 4);
    w.i32(WrittenVersion);
    w.i32(0);
    w.bytes(header.properties.data(), prop::BlockSize);
    for (auto h : t.rowHeights)
        w.i32(h);
    for (auto width : t.columnWidths)
        w.i32(width);
    for (const auto& record : t.columnTypes)
        w.bytes(record.data(), record.size());
    for (const auto& record : t.mergedRanges)
        w.bytes(record.data(), record.size());

    // Cell records and flag records, the two sections every file holds, are
    // written in one row-major scan, each at its own place in the buffer.
    Writer flagsOut(out.data() + flagsStart);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const Cell* cell = cellAt(r, c);
            // Flag records (row, column, flags) advance from flagsStart, while cell records
            // advance w through the cell section.
            if (const std::uint32_t flags = flagsOf(r, c, cell); flags != 0) {
                flagsOut.i32(r);
                flagsOut.i32(c);
                flagsOut.i32(static_cast<std::int32_t>(flags));
            }
            if (!cell || !hasCellRecord(*cell)) continue;
            w.i32(r);
            w.i32(c);
            // The stored length counts the terminating NUL: text "ab" is written as length 3
            // followed by a, b, 0.
            w.i32(static_cast<std::int32_t>(cell->text.size() + 1));
            w.bytes(cell->text.data(), cell->text.size() + 1); // with its NUL
            w.i32(cell->extras ? cell->extras->check : 0);
            const std::string_view picture =
                cell->extras ? cell->extras->picture : std::string_view();
            w.i32(static_cast<std::int32_t>(picture.size()));
            w.bytes(picture.data(), picture.size());
        }

    // The rarer sections in between, scanned only when they hold records.
    auto eachCell = [&](std::int32_t count, auto&& write) {
        // A zero count skips the scan; otherwise cells are visited in the same row-major order as
        // the counting loop.
        if (count == 0) return;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                if (const Cell* cell = cellAt(r, c); cell && cell->extras)
                    write(r, c, *cell->extras);
    };
    eachCell(fontCount, [&](int r, int c, const CellExtras& extras) {
        if (!extras.font) return;
        w.i32(r);
        w.i32(c);
        w.bytes(extras.font->data(), extras.font->size());
    });
    // Each kind gets its own pass, so attribute records are grouped by kind in the order of the
    // count fields from FirstAttributeCount.
    for (int k = 0; k < AttributeKinds; ++k)
        eachCell(attributeCount[k], [&](int r, int c, const CellExtras& extras) {
            if (!attributeWritten(k, extras.attributes[k], t)) return;
            w.i32(r);
            w.i32(c);
            w.i32(extras.attributes[k]);
        });
    // flagsOut continues past the flag records, so the totals end at the buffer's end.
    for (const auto& record : t.formulas)
        flagsOut.bytes(record.data(), record.size());
    for (const auto& record : t.totals)
        flagsOut.bytes(record.data(), record.size());
    return out;
}

std::optional<TableData> decodeTableFile(std::string_view bytes, CreatedSizes created) {
    Pre pre;
    // Everything up to the merged count is known to fit, so the header, block, size, column type
    // and merged reads below ignore their results.
    if (!precheck(bytes, pre)) return std::nullopt;

    Reader r(bytes);
    std::string_view skip, block;
    r.take(12, skip);
    r.take(pre.blockSize, block);

    TableData t; // starts from the initial state; the file's block replaces its first bytes
    // Only the first blockSize bytes are replaced; for older versions the rest keeps the
    // constructor's values.
    std::memcpy(t.properties.data(), block.data(), pre.blockSize);
    const std::int32_t rows = t.property(prop::RowCount), cols = t.property(prop::ColCount);
    // Header counts beyond the table would only make every cell a header.
    t.setProperty(prop::HeadRowCount, std::clamp(t.property(prop::HeadRowCount), 0, rows));
    // precheck has made rows and cols non-negative, so the clamp range is valid. Example: a
    // HeadRowCount of 5 on a 3-row table becomes 3.
    t.setProperty(prop::HeadColCount, std::clamp(t.property(prop::HeadColCount), 0, cols));
    // Replaces the constructor's single row; merged spans and cells are filled in below.
    t.rows.assign(static_cast<std::size_t>(rows), Row{});

    // Stored sizes below 6 become 6; a negative one keeps the size the row or
    // column was created with. The rows and columns are created before the
    // file's default height and width take effect, so with the defaults the
    // table held before the load.
    auto readSizes = [&](std::vector<std::int32_t>& sizes, std::int32_t count,
                         std::int32_t createdSize) {
        sizes.assign(static_cast<std::size_t>(count), createdSize);
        for (auto& size : sizes) {
            std::int32_t v = 0;
            r.i32(v);
            // Example: a stored 3 becomes 6, 40 stays 40, and -1 keeps createdSize, such as 20.
            if (v >= 0) size = std::max(v, 6);
        }
    };
    readSizes(t.rowHeights, rows, created.rowHeight);
    readSizes(t.columnWidths, cols, created.columnWidth);

    for (std::int32_t i = 0, n = t.property(prop::ColumnTypeCount); i < n; ++i) {
        std::string_view record, items;
        r.take(ColumnTypeSize, record);
        const std::int32_t count = fieldAt(record, 36); // not negative: checked above
        r.take(static_cast<std::size_t>(count) * ListItemSize, items);
        // Record and items are kept as one string, which encodeTableFile writes back unchanged; a
        // count of 2 gives 240 bytes.
        t.columnTypes.push_back(std::string(record).append(items));
    }
    // Merged ranges are kept as records. Every cell a range covers inside the
    // table, its master apart, gets the merged flag now, before the cell and
    // flag records: a later flag record still replaces the whole flag word.
    readRecords(r, t.property(prop::MergedCount), MergedSize, [&](std::string_view record) {
        std::array<char, MergedSize> m{};
        std::memcpy(m.data(), record.data(), MergedSize);
        t.mergedRanges.push_back(m);
        // Needs t.rows and t.columnWidths already sized, since the range is clipped against them.
        markMergedCells(t, record);
    });

    // A cell record takes at least its fixed fields: a count they cannot fit
    // in the bytes left, or a negative one, is no table file.
    const std::int32_t cellCount = t.property(prop::CellCount);
    // The fixed part is 20 bytes in version 6 (row, column, length, check, picture length). In
    // older versions it is 272: row, column, a 256-byte text field, check and picture length.
    if (!r.has(cellCount, pre.version == 6 ? 20 : 8 + OldTextFieldSize + 8)) return std::nullopt;
    for (std::int32_t i = 0; i < cellCount; ++i) {
        std::int32_t row = 0, column = 0, length = 0, check = 0, pictureLength = 0;
        std::string_view text, picture;
        if (!r.i32(row) || !r.i32(column)) return std::nullopt;
        // Version 6 texts carry a length, which the encoder sets to include the NUL; older texts
        // fill a 256-byte field. Either way, textOfField keeps only the bytes before the first
        // NUL.
        if (pre.version == 6) {
            if (!r.i32(length) || length < 0 || !r.take(static_cast<std::size_t>(length), text))
                return std::nullopt;
        } else if (!r.take(OldTextFieldSize, text)) {
            return std::nullopt;
        }
        // The picture length passes through uint32, so a negative value asks for at least 2^31
        // bytes and fails unless that many remain.
        if (!r.i32(check) || !r.i32(pictureLength) ||
            !r.take(static_cast<std::uint32_t>(pictureLength), picture))
            return std::nullopt;
        // Records for cells outside the table have already been read in full, which keeps the
        // reader in step; only their contents are dropped.
        if (!t.contains(row, column)) continue;
        // Creates the cell and any gap before it with default flags, including the merged flag set
        // above.
        Cell& cell = t.cell(row, column);
        if (!picture.empty() || check != 0) {
            CellExtras& extras = extrasOf(cell);
            extras.picture = std::string(picture);
            extras.check = check;
        }
        cell.text = textOfField(text);
        // Non-header cells loaded with a record get ChangedFlag on top of their defaults.
        if (!t.isHeaderCell(row, column)) cell.flags |= ChangedFlag;
    }

    // Font, attribute and flag records share a layout: row at 0, column at 4, payload from 8.
    // Records outside the table are consumed and ignored, and a count that does not fit the bytes
    // left fails the load.
    auto cellRecords = [&](std::int32_t count, std::size_t size, auto apply) {
        return readRecords(r, count, size, [&](std::string_view record) {
            const std::int32_t row = fieldAt(record, 0), column = fieldAt(record, 4);
            if (t.contains(row, column)) apply(t.cell(row, column), record.substr(8));
        });
    };
    if (!cellRecords(t.property(prop::FontCount), FontSize, [](Cell& c, std::string_view f) {
            std::array<char, 60> font{};
            std::memcpy(font.data(), f.data(), font.size());
            extrasOf(c).font = font;
        }))
        return std::nullopt;
    for (int k = 0; k < AttributeKinds; ++k)
        if (!cellRecords(
                t.property(prop::FirstAttributeCount + 4 * k), AttributeSize,
                [k](Cell& c, std::string_view v) { extrasOf(c).attributes[k] = fieldAt(v, 0); }))
            return std::nullopt;
    // Read last of the per-cell sections, so this flag word replaces the merged, header and
    // changed flags set before.
    if (pre.version >= 2 &&
        !cellRecords(t.property(prop::FlagCount), AttributeSize, [](Cell& c, std::string_view v) {
            // Focus and selection belong to a running table, never to a file.
            c.flags = static_cast<std::uint32_t>(fieldAt(v, 0)) & ~(FocusFlag | SelectedFlag);
        }))
        return std::nullopt;
    auto keep = [](std::vector<std::array<char, 16>>& list) {
        return [&list](std::string_view record) {
            std::array<char, FormulaSize> f{};
            std::memcpy(f.data(), record.data(), FormulaSize);
            list.push_back(f);
        };
    };
    // Formulas and totals are kept as raw 16-byte records for encodeTableFile to write back.
    if (pre.version >= 3 &&
        !readRecords(r, t.property(prop::FormulaCount), FormulaSize, keep(t.formulas)))
        return std::nullopt;
    if (pre.version >= 4 &&
        !readRecords(r, t.property(prop::TotalCount), FormulaSize, keep(t.totals)))
        return std::nullopt;
    return t;
}

} // namespace lm::table
