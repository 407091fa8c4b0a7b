// What a check returns to the row update, and the steps every check takes
// to make it: fetching its page and writing its result cells.
#pragma once

#include "checks/check_kinds.h"
#include "checks/workers.h"
#include "net/fetch.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lm::checks {

// What a check found, handed back to the row update, which makes the row's
// record of it.
struct CheckOutcome {
    // The page gave an answer. Otherwise the check wrote no cell.
    bool answered = false;
    net::FetchFacts facts; // of the check's one fetch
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

// The page at `address` for a check. One that gave no answer shows
// "无法获取网页 " + address on the status line.
net::FetchedPage fetchCheckPage(const WorkerContext& context, const std::string& address);

// The outcome of the check `kind` whose page gave no answer: the facts of
// its fetch and its cells as they were.
CheckOutcome noAnswerOutcome(const WorkerContext& context, CheckKind kind, table::RowId row,
                             net::FetchFacts facts);

// Writes `text` into the check's result column `column` of `row` and adds
// the cell, as the table then holds it, to the outcome's cells.
void writeResultCell(const WorkerContext& context, table::RowId row, int column,
                     std::string_view text, CheckOutcome& outcome);

} // namespace lm::checks
