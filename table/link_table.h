// The link table: one row per link partner, twelve columns of GBK text.
//
// Every operation is atomic under one lock and may be called from any thread.
// Reads outside the table give empty text; writes outside do nothing.
// Row 0 is the header row and column 0 the header column.
#pragma once

#include "table/table_data.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace lm::table {

// Column indexes of the link table.
namespace col {
inline constexpr int Heading = 0, Target = 1, Keyword = 2, SiteName = 3, Domain = 4, Backlink = 5,
                     BaiduIndex = 6, BaiduSnapshot = 7, GoogleIndex = 8, SosoIndex = 9,
                     YahooLinks = 10, Quality = 11;
} // namespace col

// A row's identity: it stays with its row while rows above it are added or
// deleted, and is never given to another row. A load gives every row a new
// one. None names no row.
enum class RowId : std::uint64_t { None = 0 };

// What changed; handed to listeners after the change, outside the lock.
struct TableChange {
    enum class Kind {
        Cell,      // one cell's text (row, column)
        Rows,      // rows added or removed
        Sizes,     // a row height or column width
        Focus,     // the focus cell moved or was cleared
        Everything // a load replaced the table
    };
    Kind kind;
    int row = -1;
    int column = -1;
};

// How the table looks and what the user may do with it, as the table file
// keeps it. Colours are 0x00BBGGRR.
struct TableAppearance {
    std::int32_t headRows = 1, headColumns = 1;
    std::int32_t defaultRowHeight = 20, defaultColumnWidth = 67;
    std::int32_t lineColour = 0, cellColour = 0, textColour = 0, focusColour = 0;
    // Bit 0: a line under every cell; bit 1: a line right of every cell.
    std::int32_t lineType = 3;
    bool resizeRows = true, resizeColumns = true, editable = true;

    bool isHeaderCell(int row, int column) const {
        return inHeader(row, column, headRows, headColumns);
    }
};

class LinkTable {
  public:
    using Listener = std::function<void(const TableChange&)>;

    LinkTable(); // the initial state: the header row only, no focus

    int rowCount() const;
    int columnCount() const;

    // The row of the focus cell, or -1 when no cell has the focus.
    int cursorRow() const;
    // The focus cell, or {-1, -1}.
    std::pair<int, int> focusCell() const;
    // Moves the focus to the nearest data cell; no focus when there is none.
    void setFocusCell(int row, int column);

    std::string cellText(int row, int column) const;
    std::uint32_t cellFlags(int row, int column) const;

    // The identity of the row now at `row`; None outside the table.
    RowId rowId(int row) const;
    // Where the row is now; -1 once it has been deleted (or the table loaded).
    int rowIndex(RowId row) const;
    // Cell reads and program writes that follow the row wherever it has
    // moved: a deleted row reads as empty and takes no write.
    std::string cellText(RowId row, int column) const;
    void setCellText(RowId row, int column, std::string_view text);

    // The program's own write: stores exactly `text`, leaves the flags alone.
    void setCellText(int row, int column, std::string_view text);
    // The user's edit of a data cell: stores `text` and, when it differs from
    // the old text, marks the cell changed. Header cells are not editable.
    void editCellText(int row, int column, std::string_view text);

    // Adds a row after the last one, as high as row 0, with `heading` in
    // column 0.
    void appendRow(std::string_view heading);
    // Adds a partner row; its heading is its own index (the row count before).
    void appendPartnerRow();
    // The four cells a user fills in for a partner (GBK): target, keyword,
    // site name and domain, columns 1-4.
    using PartnerCells = std::array<std::string, 4>;
    // Adds partner rows as appendPartnerRow() does, each with its cells, as
    // one change.
    void appendPartnerRows(const std::vector<const PartnerCells*>& rows);
    // Removes a partner row; later rows move up and keep their headings.
    bool deleteRow(int row);
    // A removed row as it was, cells, height and identity, to put it back.
    struct DeletedRow {
        int index = -1;
        RowId id = RowId::None;
        Row row;
        std::int32_t height = 0;
    };
    // deleteRow() that hands back what it removed; nothing for a row it
    // does not remove.
    std::optional<DeletedRow> takeRow(int row);
    // Puts a row taken by takeRow() back at its place; false when rows have
    // been added or removed around it since, so that its place is gone.
    bool restoreRow(const DeletedRow& row);

    int rowHeight(int row) const;
    int columnWidth(int column) const;
    void setRowHeight(int row, int pixels);
    void setColumnWidth(int column, int pixels);
    TableAppearance appearance() const;
    // A cell of the header rows or header columns: shown as a heading, never
    // edited, never a partner's cell.
    bool isHeaderCell(int row, int column) const;

    // The twelve header texts and the widths of columns 0-4 and 11; a table
    // with fewer rows or columns first gets the header row and twelve columns.
    void applyColumnLayout();

    // Replaces the table with the file's only when the whole file was read.
    bool load(const std::filesystem::path& path);
    // The same from the bytes of a table file already read.
    bool loadBytes(std::string_view bytes);
    // Clears the focus, then writes the whole table to `path` crash-safely.
    // Saves are serialised; a save waiting for another writes the newer table.
    // False when the file was not written; `error` (when given) says why.
    [[nodiscard]] bool save(const std::filesystem::path& path, std::error_code* error = nullptr);
    // Waits for a save under way; every later save does nothing and fails.
    void stopSaving();

    void subscribe(Listener listener);

    // Test seam: called by every save after it has taken the table's bytes
    // and before it writes them, to hold a save at that point. Set it before
    // any save runs.
    void setBeforeWriteHookForTests(std::function<void()> hook);

    // A copy of the whole table (tests, command-line output).
    TableData snapshot() const;

  private:
    void notify(const TableChange& change) const;
    void appendRowLocked(std::string_view heading, std::size_t cells = 1);
    int rowIndexLocked(RowId row) const;
    void newRowIdsLocked();

    mutable std::mutex mutex_;
    TableData data_;
    std::pair<int, int> focus_{-1, -1};
    // One identity per row of data_, in row order; as identities only grow
    // and rows are only added at the end, the list stays sorted.
    std::vector<RowId> rowIds_;
    std::uint64_t lastRowId_ = 0;

    std::mutex saveMutex_;
    std::atomic<bool> savingStopped_{false};
    std::function<void()> beforeWriteHook_;

    mutable std::mutex listenersMutex_;
    std::vector<Listener> listeners_;
};

} // namespace lm::table
