// The six checks of a row update. Each shows its status text, reads the cells
// it needs, fetches one page, searches it with patterns of its own, writes
// its result cells and returns what it found. Every cell read and write is a
// table operation of its own, so edits made meanwhile are seen from that
// point on. A check names its row by identity: rows added or deleted above it
// meanwhile do not move its writes, and a row deleted under it takes none.
//
// A page that gives no answer at all (no name, no connection, no status line)
// is no result: the check leaves its cells as they were, says so on the
// status line and returns an outcome that did not answer. Every answer,
// whatever its status and however short, is searched.
#pragma once

#include "checks/check_kinds.h"
#include "checks/fetch.h"
#include "checks/workers.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lm::checks {

// What a check found, handed back to the row update, which makes the row's
// record of it.
struct CheckOutcome {
    // The page gave an answer. Otherwise the check wrote no cell.
    bool answered = false;
    FetchFacts facts; // of the check's one fetch
    // Counts and the snapshot, when the page answered: whether the engine's
    // pattern was found on it.
    std::optional<bool> patternFound{};
    // Counts: the number the engine's page showed, read as a number; nothing
    // when it showed none.
    std::optional<std::int64_t> count{};
    // The check's cells (GBK) as the table holds them when it is done, in the
    // order of its columns (CheckKindInfo::columns): those it wrote, or those
    // it left alone when the page gave no answer.
    std::vector<std::string> cells{};
    // The backlink check, when the page answered: the page's body, for the
    // link audit.
    std::string page{};
};

enum class CountCheck { BaiduIndex, GoogleIndex, SosoIndex, YahooLinks };

// Column 5 (link status) and column 11 (outbound count | nofollow marker)
// from the partner's home page.
[[nodiscard]] CheckOutcome runBacklinkCheck(const WorkerContext& context, table::RowId row);

// One engine's count of the partner's domain, with its change since the
// previous run, in the engine's column.
[[nodiscard]] CheckOutcome runCountCheck(const WorkerContext& context, CountCheck check,
                                         table::RowId row);

// The date of the engine's snapshot of the partner, in column 7.
[[nodiscard]] CheckOutcome runSnapshotCheck(const WorkerContext& context, table::RowId row);

// The status line, unless shutdown has begun.
void showWorkerStatus(const WorkerContext& context, std::string_view text);

// The page at `address` for a check. One that gave no answer shows
// "无法获取网页 " + address on the status line.
FetchedPage fetchCheckPage(const WorkerContext& context, const std::string& address);

// The outcome of the check `kind` whose page gave no answer: the facts of
// its fetch and its cells as they were.
CheckOutcome noAnswerOutcome(const WorkerContext& context, CheckKind kind, table::RowId row,
                             FetchFacts facts);

// Writes `text` into the check's result column `column` of `row` and adds
// the cell, as the table then holds it, to the outcome's cells.
void writeResultCell(const WorkerContext& context, table::RowId row, int column,
                     std::string_view text, CheckOutcome& outcome);

} // namespace lm::checks
