/*
 * Keeps one link table's data in data_ under mutex_, with rowIds_ running alongside its rows to
 * give each row an identity that stays valid as other rows come and go; ids always grow with row
 * order. Every change takes mutex_, edits data_, lets the lock go and only then calls notify, so
 * listeners may call back into the table. Loading goes through readWholeFile and decodeTableFile
 * and then renumbers all rows; saving encodes under mutex_ and writes atomically under saveMutex_.
 * applyColumnLayout makes sure there is a header row and twelve columns, then writes the header
 * texts and the fixed widths.
 */
#include "table/link_table.h"

#include "table/file_io.h"
#include "table/table_file.h"
#include "text/codec.h"
#include "text/gbk_text.h"

#include <algorithm>
#include <array>

namespace lm::table {
namespace {

// Built once, on the first call, by converting each UTF-8 caption with text::gbk; C++ makes the
// initialisation of the function-local static thread-safe.
const std::array<std::string, 12>& headerTexts() {
    static const std::array<std::string, 12> texts = [] {
        const char* utf8[] = {"序列",     "链接对象", "链接关键词", "网站名称",
                              "网站域名", "外链认证", "百度收录",   "百度快照",
                              "谷歌收录", "搜搜收录", "雅虎外链",   "质量度"};
        std::array<std::string, 12> gbk;
        for (std::size_t i = 0; i < gbk.size(); ++i)
            gbk[i] = text::gbk(utf8[i]);
        return gbk;
    }();
    return texts;
}

// Pairs of column and width in pixels for setColumnWidth; the columns not named here keep their
// widths.
constexpr std::pair<int, int> LaidOutWidths[] = {{0, 31},  {1, 103}, {2, 100},
                                                 {3, 100}, {4, 103}, {11, 56}};

} // namespace

LinkTable::LinkTable() {
    newRowIdsLocked();
}

// Gives every current row a fresh id taken from ++lastRowId_, so the ids ascend in row order; ids
// handed out before are never found again. The caller holds mutex_.
void LinkTable::newRowIdsLocked() {
    rowIds_.clear();
    for (int r = 0; r < data_.rowCount(); ++r)
        rowIds_.push_back(RowId{++lastRowId_});
}

// Binary search that relies on rowIds_ ascending: with ids {3, 5, 9}, id 5 gives 1, and id 4 stops
// at 5, does not match and gives -1.
int LinkTable::rowIndexLocked(RowId row) const {
    const auto found = std::lower_bound(rowIds_.begin(), rowIds_.end(), row);
    return row != RowId::None && found != rowIds_.end() && *found == row
               ? static_cast<int>(found - rowIds_.begin())
               : -1;
}

RowId LinkTable::rowId(int row) const {
    std::lock_guard lock(mutex_);
    return row >= 0 && row < static_cast<int>(rowIds_.size()) ? rowIds_[row] : RowId::None;
}

int LinkTable::rowIndex(RowId row) const {
    std::lock_guard lock(mutex_);
    return rowIndexLocked(row);
}

std::string LinkTable::cellText(RowId row, int column) const {
    std::lock_guard lock(mutex_);
    const int index = rowIndexLocked(row);
    const Cell* cell = index < 0 ? nullptr : data_.findCell(index, column);
    return cell ? cell->text : std::string();
}

// The index is taken under the lock, and notify reports the index the row had at that moment.
// Unlike editCellText, this sets no ChangedFlag.
void LinkTable::setCellText(RowId row, int column, std::string_view text) {
    int index = -1;
    {
        std::lock_guard lock(mutex_);
        index = rowIndexLocked(row);
        if (index < 0 || !data_.contains(index, column)) return;
        data_.cell(index, column).text = text::cutAtNul(text);
    }
    notify({TableChange::Kind::Cell, index, column});
}

int LinkTable::rowCount() const {
    std::lock_guard lock(mutex_);
    return data_.rowCount();
}

int LinkTable::columnCount() const {
    std::lock_guard lock(mutex_);
    return data_.columnCount();
}

int LinkTable::cursorRow() const {
    std::lock_guard lock(mutex_);
    return focus_.first;
}

std::pair<int, int> LinkTable::focusCell() const {
    std::lock_guard lock(mutex_);
    return focus_;
}

// Row and column are first raised to at least the header counts, so that head row 1 turns a row of
// -1 into 1 and focus never lands on a header cell; a cell outside the table clears the focus to
// (-1, -1). Listeners are told even when nothing changed.
void LinkTable::setFocusCell(int row, int column) {
    {
        std::lock_guard lock(mutex_);
        row = std::max(row, data_.property(prop::HeadRowCount));
        column = std::max(column, data_.property(prop::HeadColCount));
        focus_ = data_.contains(row, column) ? std::pair{row, column} : std::pair{-1, -1};
    }
    notify({TableChange::Kind::Focus});
}

std::string LinkTable::cellText(int row, int column) const {
    std::lock_guard lock(mutex_);
    const Cell* cell = data_.findCell(row, column);
    return cell ? cell->text : std::string();
}

std::uint32_t LinkTable::cellFlags(int row, int column) const {
    std::lock_guard lock(mutex_);
    return data_.contains(row, column) ? data_.flags(row, column) : 0;
}

void LinkTable::setCellText(int row, int column, std::string_view text) {
    {
        std::lock_guard lock(mutex_);
        if (!data_.contains(row, column)) return;
        data_.cell(row, column).text = text::cutAtNul(text);
    }
    notify({TableChange::Kind::Cell, row, column});
}

// The user's edit: header cells are left alone, and an edit that changes nothing returns early. An
// absent cell counts as empty text, so setting it to "" creates no cell. A real change marks the
// cell with ChangedFlag.
void LinkTable::editCellText(int row, int column, std::string_view text) {
    text = text::cutAtNul(text);
    {
        std::lock_guard lock(mutex_);
        if (!data_.contains(row, column) || data_.isHeaderCell(row, column)) return;
        const Cell* old = data_.findCell(row, column);
        if (old ? old->text == text : text.empty()) return;
        Cell& cell = data_.cell(row, column);
        cell.text = text;
        cell.flags |= ChangedFlag;
    }
    notify({TableChange::Kind::Cell, row, column});
}

void LinkTable::appendRow(std::string_view heading) {
    {
        std::lock_guard lock(mutex_);
        appendRowLocked(heading);
    }
    notify({TableChange::Kind::Rows});
}

void LinkTable::appendPartnerRow() {
    {
        std::lock_guard lock(mutex_);
        // The heading is the row count before the append, which is the new row's index.
        appendRowLocked(std::to_string(data_.rowCount()));
    }
    notify({TableChange::Kind::Rows});
}

// Everything is reserved at once for the whole batch, and listeners get a single Rows change for
// it.
void LinkTable::appendPartnerRows(const std::vector<const PartnerCells*>& rows) {
    if (rows.empty()) return;
    {
        std::lock_guard lock(mutex_);
        const std::size_t count = data_.rows.size() + rows.size();
        data_.rows.reserve(count);
        data_.rowHeights.reserve(count);
        rowIds_.reserve(count);
        for (const PartnerCells* cells : rows) {
            const int row = data_.rowCount();
            // Room for the heading and the four cells only: most imported
            // rows wait long for their first check, which makes the rest.
            appendRowLocked(std::to_string(row), col::Domain + 1);
            // The four PartnerCells go into columns col::Target onward; empty ones make no cell.
            for (int c = 0; c < 4; ++c)
                if (data_.contains(row, col::Target + c) && !(*cells)[c].empty())
                    data_.cell(row, col::Target + c).text = text::cutAtNul((*cells)[c]);
        }
    }
    notify({TableChange::Kind::Rows});
}

// The new row takes the first row's height, or the default height when it is the first row. Since
// it goes at the end, its id from ++lastRowId_ keeps rowIds_ ascending. Column 0 gets the heading
// only when the table has columns.
void LinkTable::appendRowLocked(std::string_view heading, std::size_t cells) {
    const int row = data_.rowCount();
    data_.rows.emplace_back().cells.reserve(cells);
    data_.rowHeights.push_back(data_.rowHeights.empty() ? data_.property(prop::DefaultRowHeight)
                                                        : data_.rowHeights.front());
    rowIds_.push_back(RowId{++lastRowId_});
    if (data_.columnCount() > 0) data_.cell(row, 0).text = text::cutAtNul(heading);
}

bool LinkTable::deleteRow(int row) {
    return takeRow(row).has_value();
}

// Hands back the index, id, cells and height so that restoreRow can put the row back. A focus on
// the row is cleared, and a focus below it moves up one row.
std::optional<LinkTable::DeletedRow> LinkTable::takeRow(int row) {
    DeletedRow taken;
    {
        std::lock_guard lock(mutex_);
        // The header rows are never deleted.
        if (row < data_.property(prop::HeadRowCount) || row >= data_.rowCount())
            return std::nullopt;
        taken = {row, rowIds_[row], std::move(data_.rows[row]), data_.rowHeights[row]};
        data_.rows.erase(data_.rows.begin() + row);
        data_.rowHeights.erase(data_.rowHeights.begin() + row);
        rowIds_.erase(rowIds_.begin() + row);
        if (focus_.first == row)
            focus_ = {-1, -1};
        else if (focus_.first > row)
            --focus_.first;
    }
    notify({TableChange::Kind::Rows});
    return taken;
}

// Example: with ids {1, 2, 4}, id 3 restored at index 2 fits, since 2 < 3 < 4. After a load
// renumbers the rows, no old id fits anywhere.
bool LinkTable::restoreRow(const DeletedRow& row) {
    {
        std::lock_guard lock(mutex_);
        const int at = row.index;
        // Identities grow with the rows' order: the row fits only between
        // the rows that were its neighbours.
        if (at < data_.property(prop::HeadRowCount) || at > data_.rowCount() ||
            row.id == RowId::None || (at > 0 && rowIds_[at - 1] >= row.id) ||
            (at < data_.rowCount() && rowIds_[at] <= row.id))
            return false;
        data_.rows.insert(data_.rows.begin() + at, row.row);
        data_.rowHeights.insert(data_.rowHeights.begin() + at, row.height);
        rowIds_.insert(rowIds_.begin() + at, row.id);
        if (focus_.first >= at) ++focus_.first;
    }
    notify({TableChange::Kind::Rows});
    return true;
}

int LinkTable::rowHeight(int row) const {
    std::lock_guard lock(mutex_);
    return row >= 0 && row < data_.rowCount() ? data_.rowHeights[row] : 0;
}

int LinkTable::columnWidth(int column) const {
    std::lock_guard lock(mutex_);
    return column >= 0 && column < data_.columnCount() ? data_.columnWidths[column] : 0;
}

void LinkTable::setRowHeight(int row, int pixels) {
    {
        std::lock_guard lock(mutex_);
        if (row < 0 || row >= data_.rowCount() || pixels < 0) return;
        data_.rowHeights[row] = pixels;
    }
    notify({TableChange::Kind::Sizes, row, -1});
}

void LinkTable::setColumnWidth(int column, int pixels) {
    {
        std::lock_guard lock(mutex_);
        if (column < 0 || column >= data_.columnCount() || pixels < 0) return;
        data_.columnWidths[column] = pixels;
    }
    notify({TableChange::Kind::Sizes, -1, column});
}

TableAppearance LinkTable::appearance() const {
    std::lock_guard lock(mutex_);
    TableAppearance a;
    a.headRows = data_.property(prop::HeadRowCount);
    a.headColumns = data_.property(prop::HeadColCount);
    a.defaultRowHeight = data_.property(prop::DefaultRowHeight);
    a.defaultColumnWidth = data_.property(prop::DefaultColWidth);
    a.lineColour = data_.property(prop::LineColor);
    a.cellColour = data_.property(prop::BkColor);
    a.textColour = data_.property(prop::TextColor);
    a.focusColour = data_.property(prop::LightColor);
    a.lineType = data_.property(prop::LineType);
    a.resizeRows = data_.property(prop::IsResizeHeight) != 0;
    a.resizeColumns = data_.property(prop::IsResizeWidth) != 0;
    a.editable = data_.property(prop::IsEdit) != 0;
    return a;
}

bool LinkTable::isHeaderCell(int row, int column) const {
    std::lock_guard lock(mutex_);
    return data_.isHeaderCell(row, column);
}

// Each setCellText and setColumnWidth below takes the lock on its own and notifies once per call.
void LinkTable::applyColumnLayout() {
    {
        // A table file from elsewhere may hold fewer rows or columns than
        // the checks write; the table always keeps the header row and twelve
        // columns.
        std::lock_guard lock(mutex_);
        // An empty table gets a header row of the default height with a fresh id.
        if (data_.rows.empty()) {
            data_.rows.emplace_back();
            data_.rowHeights.push_back(data_.property(prop::DefaultRowHeight));
            rowIds_.push_back(RowId{++lastRowId_});
        }
        if (data_.columnWidths.size() < 12)
            data_.columnWidths.resize(12, data_.property(prop::DefaultColWidth));
    }
    const auto& headers = headerTexts();
    for (int c = 0; c < static_cast<int>(headers.size()); ++c)
        setCellText(0, c, headers[c]);
    for (auto [column, width] : LaidOutWidths)
        setColumnWidth(column, width);
}

bool LinkTable::load(const std::filesystem::path& path) {
    const auto bytes = readWholeFile(path);
    return bytes && loadBytes(*bytes);
}

// The current default sizes go to the decoder; the file is decoded without holding mutex_, and
// only the swap of data_ takes it. After the swap, any RowId handed out before no longer resolves,
// and the focus is cleared.
bool LinkTable::loadBytes(std::string_view bytes) {
    CreatedSizes created;
    {
        // Only a load changes the defaults, so they still hold when the
        // loaded table replaces this one.
        std::lock_guard lock(mutex_);
        created = {data_.property(prop::DefaultRowHeight), data_.property(prop::DefaultColWidth)};
    }
    auto loaded = decodeTableFile(bytes, created);
    if (!loaded) return false;
    {
        std::lock_guard lock(mutex_);
        data_ = std::move(*loaded);
        focus_ = {-1, -1};
        newRowIdsLocked();
    }
    notify({TableChange::Kind::Everything});
    return true;
}

// savingStopped_ is read under saveMutex_, and stopSaving sets it before taking that same mutex,
// so once stopSaving returns no save can still reach the write.
bool LinkTable::save(const std::filesystem::path& path, std::error_code* error) {
    // Taken first, so that a save waiting for another writes the newer table.
    std::lock_guard saveLock(saveMutex_);
    if (savingStopped_) {
        if (error) *error = std::make_error_code(std::errc::operation_canceled);
        return false;
    }
    std::string bytes;
    {
        std::lock_guard lock(mutex_);
        // The focus is kept apart from the cell flags, and the file never
        // carries focus or selection flags, so this clears both.
        focus_ = {-1, -1};
        bytes = encodeTableFile(data_);
    }
    // The hook runs after encoding and before the file is written.
    if (beforeWriteHook_) beforeWriteHook_();
    // Listeners learn that the focus was cleared.
    notify({TableChange::Kind::Focus});
    return writeFileAtomically(path, bytes, error);
}

// Returns only after any save under way has finished.
void LinkTable::stopSaving() {
    savingStopped_ = true;
    std::lock_guard saveLock(saveMutex_); // waits for a save under way
}

void LinkTable::setBeforeWriteHookForTests(std::function<void()> hook) {
    beforeWriteHook_ = std::move(hook);
}

void LinkTable::subscribe(Listener listener) {
    std::lock_guard lock(listenersMutex_);
    listeners_.push_back(std::move(listener));
}

TableData LinkTable::snapshot() const {
    std::lock_guard lock(mutex_);
    return data_;
}

// Listeners are copied under listenersMutex_ and called without it, so a listener may subscribe or
// call into the table without deadlock; one added during a notify is not called for that change.
void LinkTable::notify(const TableChange& change) const {
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(listenersMutex_);
        listeners = listeners_;
    }
    for (const auto& listener : listeners)
        listener(change);
}

} // namespace lm::table
