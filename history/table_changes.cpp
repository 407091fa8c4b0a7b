/*
 * Groups the table's data rows into partners by domain, target and keyword converted to UTF-8, and
 * asks the store once per partner for the changes of its latest update after `sinceRun`. Only
 * partners with changes are returned, each with all of its rows, in the order of their first rows.
 */
#include "history/table_changes.h"

#include "text/codec.h"

#include <map>
#include <tuple>

namespace lm::history {

RowPartner rowPartner(const table::LinkTable& table, int row) {
    namespace col = table::col;
    return {text::toUtf8(table.cellText(row, col::Domain)),
            text::toUtf8(table.cellText(row, col::Target)),
            text::toUtf8(table.cellText(row, col::Keyword))};
}

std::vector<history::Change> partnerChanges(const CheckStore& store, const RowPartner& partner,
                                            std::int64_t sinceRun) {
    return store.latestChanges(partner.domain, partner.target, partner.keyword, sinceRun);
}

std::vector<PartnerChanges> tableChanges(const table::LinkTable& table, const CheckStore& store,
                                         std::int64_t sinceRun) {
    std::vector<PartnerChanges> result;
    // A partner's place in `result`, or -1 when its update changed nothing.
    std::map<std::tuple<std::string, std::string, std::string>, int> seen;
    const int rowCount = table.rowCount();
    for (int row = 1; row < rowCount; ++row) {
        RowPartner partner = rowPartner(table, row);
        // A row with an empty domain names no partner and is skipped.
        if (partner.domain.empty()) continue;
        auto [place, isNew] =
            seen.try_emplace({partner.domain, partner.target, partner.keyword}, -1);
        // A repeated partner is never asked of the store again; its row joins the entry only when
        // the first row found changes.
        if (!isNew) {
            if (place->second >= 0)
                result[static_cast<std::size_t>(place->second)].rows.push_back(row);
            continue;
        }
        auto changes = partnerChanges(store, partner, sinceRun);
        // The place stays -1, so later identical rows are dropped too.
        if (changes.empty()) continue;
        place->second = static_cast<int>(result.size());
        result.push_back({{row}, std::move(partner.domain), std::move(changes)});
    }
    return result;
}

std::string rowsText(const std::vector<int>& rows) {
    std::string text;
    for (const int row : rows)
        text += (text.empty() ? "" : " ") + std::to_string(row);
    return text;
}

} // namespace lm::history
