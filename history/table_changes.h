// What the latest update of each partner of the link table changed: behind
// --changes and the window's marks; what a run found (the balloon, the
// summary and exit code of --update-all) is history::runFindings.
#pragma once

#include "history/changes.h"
#include "history/check_store.h"
#include "table/link_table.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lm::history {

// The partner a data row names, as the store knows it: domain, target and
// keyword as typed, in UTF-8.
struct RowPartner {
    std::string domain, target, keyword;
};
RowPartner rowPartner(const table::LinkTable& table, int row);

// What the latest update of a row's partner, in a run after `sinceRun`,
// changed (CheckStore::latestChanges).
std::vector<history::Change> partnerChanges(const CheckStore& store, const RowPartner& partner,
                                            std::int64_t sinceRun = 0);

struct PartnerChanges {
    // The data rows naming the partner (domain, target and keyword as
    // typed), in table order: identical rows are one partner, reported once.
    std::vector<int> rows;
    std::string domain; // UTF-8
    std::vector<history::Change> changes;
};

// Every partner of `table` whose latest update, in a run after `sinceRun`
// (CheckStore::lastRun before the run; 0 for every run), changed something,
// in the order of the partners' first rows.
std::vector<PartnerChanges> tableChanges(const table::LinkTable& table, const CheckStore& store,
                                         std::int64_t sinceRun = 0);

// "2" or "2 5": the rows of a partner as one field.
std::string rowsText(const std::vector<int>& rows);

} // namespace lm::history
