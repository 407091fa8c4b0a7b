/*
 * Builds a run's digest from its findings. Each partner gives a base entry with its rows, their
 * names, its domain, and the target and keyword read from the table. That base is then copied once
 * per kept change, once for a blocked finding and once for a not_html finding, so a partner's
 * entries sit together in partner order.
 */
#include "alerts/digest.h"

#include "history/changes.h"
#include "text/codec.h"

namespace lm::alerts {

Digest composeDigest(const history::RunFindings& findings, const table::LinkTable& table,
                     std::int64_t run, std::int64_t finishedAtMs) {
    Digest digest{run, finishedAtMs, {}};
    for (const history::PartnerFindings& partner : findings.partners) {
        DigestEntry base;
        base.rows = partner.rows;
        base.rowNames = history::rowNames(table, partner.rows);
        base.domain = partner.domain;
        // A partner without rows takes its target and keyword from its run row instead.
        const int row = partner.rows.empty() ? partner.runRow : partner.rows.front();
        base.target = text::toUtf8(table.cellText(row, table::col::Target));
        base.keyword = text::toUtf8(table.cellText(row, table::col::Keyword));
        const auto add = [&](std::string change, std::string before, std::string after) {
            // Each entry starts as a copy of the base, so its partner's fields match across all of
            // that partner's entries.
            DigestEntry entry = base;
            entry.change = std::move(change);
            entry.before = std::move(before);
            entry.after = std::move(after);
            digest.entries.push_back(std::move(entry));
        };
        for (const history::Change& change : partner.changes)
            if (change.kind != history::ChangeKind::NotFetchedTwice)
                add(history::changeCode(change.kind), change.before, change.after);
        if (partner.has(history::Finding::Blocked))
            add("blocked", "", "HTTP " + std::to_string(partner.httpStatus));
        if (partner.has(history::Finding::NotHtml)) add("not_html", "", partner.contentType);
    }
    return digest;
}

} // namespace lm::alerts
