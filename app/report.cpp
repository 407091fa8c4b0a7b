/*
 * Builds the text that the read-only commands print: the partner report as CSV or JSON lines, one
 * partner's stored history, the table's changes, and a note that suggests nearby stored domains.
 * Each line is first gathered into a fixed array of optional strings indexed like Columns. Table
 * cells fill the identity, result and seq fields, and the store's latest update fills the audit,
 * fetch and engine-count fields. ReadOnlyView loads the table and opens the store for reading
 * only. print writes the text and turns the outcome into the exit code.
 */
#include "app/report.h"

#include "app/csv.h"
#include "app/paths.h"
#include "app/settings.h"
#include "app/startup.h"
#include "checks/check_kinds.h"
#include "history/run_findings.h"
#include "table/partner_import.h"
#include "text/ascii.h"
#include "text/codec.h"
#include "text/safe_text.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <optional>
#include <span>

namespace lm::app {
namespace {

// The columns, in their order: a stable interface for users' scripts.
// `seq`, the row's heading as the window's 序列 column shows it, came last.
constexpr std::array<const char*, 24> Columns = {
    "row",         "domain",      "target",       "keyword",     "verdict",     "baidu",
    "snapshot",    "google",      "soso",         "yahoo",       "quality",     "audit",
    "anchor_text", "rel",         "final_url",    "http_status", "outbound",    "followable",
    "checked_at",  "baidu_count", "google_count", "soso_count",  "yahoo_count", "seq"};
// The engine index is added to this: engine 0 lands in column 19, baidu_count, and engine 3 lands
// in column 22, yahoo_count.
constexpr std::size_t FirstCount = 19; // the engines' counts as numbers, in engineCode order
constexpr std::size_t Seq = 23;
// The result columns 5 to 11, from `verdict` to `quality`, in table order.
constexpr std::size_t resultField(int column) {
    // Maps a table column to its field index, with Backlink landing on 4, verdict. For example,
    // Backlink+1 lands on 5, baidu, and Backlink+6 lands on 10, quality.
    return static_cast<std::size_t>(column - table::col::Backlink) + 4;
}
// Columns that JSON gives as numbers.
bool isNumber(std::size_t column) {
    // The numeric fields are row, http_status, outbound, followable and the four engine counts;
    // seq is left out even though it sits right after them. An empty numeric field is written as
    // null in JSON.
    return column == 0 || column == 15 || column == 16 || column == 17 ||
           (column >= FirstCount && column < Seq);
}

// The text as it is, escaped as JSON escapes it (control characters too);
// only ill-formed UTF-8 becomes U+FFFD, so that every line parses.
void appendJsonString(std::string& out, const std::string& text) {
    out += '"';
    out += safeText(text, SafeFor::JsonString);
    out += '"';
}

using Fields = std::array<std::optional<std::string>, Columns.size()>;

// The audit and fetch fields, from `audit` to `checked_at`.
void fillStoredFields(Fields& fields, const history::StoredUpdate& update) {
    // With no audit stored, fields 11–13, 16 and 17 stay unset: empty in CSV and null in JSON.
    if (update.audit) {
        const history::StoredAudit& audit = *update.audit;
        fields[11] = audit.verdict.code();
        fields[12] = audit.anchorText;
        fields[13] = audit.rel;
        fields[16] = std::to_string(audit.outbound);
        fields[17] = std::to_string(audit.followable);
    }
    if (const history::StoredCheck* backlink = update.check(checks::CheckKind::Backlink)) {
        // The final URL and status are kept only for a backlink check that got an answer, so a
        // fetch that failed leaves them empty rather than showing a zero status.
        if (backlink->answered) {
            fields[14] = backlink->finalUrl;
            fields[15] = std::to_string(backlink->httpStatus);
        }
    }
    // checked_at is set for every stored update, whether or not any check ran.
    fields[18] = history::localIsoTime(update.checkedAtMs);
    // The numbers the checks read from the engines' pages, empty when unknown.
    for (const checks::CheckKindInfo& kind : checks::CheckKindTable)
        if (const auto engine = checks::engineOfCheck(kind.value))
            if (const history::StoredCheck* check = update.check(kind.value);
                check && check->ran && check->count)
                fields[FirstCount + *engine] = std::to_string(*check->count);
}

// One stored update as a line of a partner's history: the cells as its
// checks wrote them.
Fields historyFields(const history::StoredUpdate& update) {
    Fields fields;
    fields[1] = update.domain;
    fields[2] = update.target;
    fields[3] = update.keyword;
    // Each check kind's cells go to the table columns listed for that kind; i stops at the shorter
    // of the two lists. A check that did not run leaves its columns unset.
    for (const checks::CheckKindInfo& kind : checks::CheckKindTable)
        if (const history::StoredCheck* check = update.check(kind.value); check && check->ran)
            for (std::size_t i = 0; i < kind.columns.size() && i < check->cells.size(); ++i)
                fields[resultField(kind.columns[i])] = check->cells[i];
    // fillStoredFields writes indexes 11 and up, so it never overwrites the result fields 4–10 set
    // above; fields 0 and 23 stay unset, and the history omits them.
    fillStoredFields(fields, update);
    return fields;
}

void appendCsvLine(std::string& out, const Fields& fields, std::size_t first) {
    appendCsvRecord(out, std::span(fields).subspan(first));
}

Fields rowFields(const table::LinkTable& table, int row, const history::CheckStore* store) {
    namespace col = table::col;
    std::array<std::optional<std::string>, Columns.size()> fields;
    fields[0] = std::to_string(row);
    const std::string domain = text::toUtf8(table.cellText(row, col::Domain));
    const std::string target = text::toUtf8(table.cellText(row, col::Target));
    fields[1] = domain;
    fields[2] = target;
    fields[3] = text::toUtf8(table.cellText(row, col::Keyword));
    // The heading goes last, at index 23, even though it is read together with the row's identity.
    fields[Seq] = text::toUtf8(table.cellText(row, col::Heading));
    for (int column = col::Backlink; column <= col::Quality; ++column)
        fields[resultField(column)] = text::toUtf8(table.cellText(row, column));
    if (store == nullptr) return fields;
    // The keyword takes part in the store lookup along with domain and target, so rows that differ
    // only in keyword match different updates.
    const std::string& keyword = *fields[3];
    if (const auto latest = store->latest(domain, target, keyword))
        fillStoredFields(fields, *latest);
    return fields;
}

} // namespace

std::string partnerReport(const table::LinkTable& table, const history::CheckStore* store,
                          ReportFormat format) {
    std::string out;
    if (format == ReportFormat::Csv) appendCsvHeader(out, Columns);
    const int rowCount = table.rowCount();
    // Row 0 is never reported; rows 1 to rowCount-1 each give one line.
    for (int row = 1; row < rowCount; ++row) {
        const auto fields = rowFields(table, row, store);
        if (format == ReportFormat::Csv) {
            appendCsvLine(out, fields, 0);
            continue;
        }
        // Each JSON line holds every column as a key, in Columns order. Unset fields and empty
        // numeric fields become null, numbers go unquoted, and other fields become strings; an
        // empty http_status, for example, gives "http_status":null.
        out += '{';
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) out += ',';
            appendJsonString(out, Columns[i]);
            out += ':';
            if (!fields[i] || (isNumber(i) && fields[i]->empty()))
                out += "null";
            else if (isNumber(i))
                out += *fields[i];
            else
                appendJsonString(out, *fields[i]);
        }
        out += "}\n";
    }
    return out;
}

std::string partnerHistory(const history::CheckStore* store, std::string_view domain) {
    std::string out;
    // The subspan takes columns 1 through 22, dropping row (index 0) and seq (index 23), which do
    // not apply to stored updates.
    appendCsvHeader(out, std::span(Columns).subspan(1, Seq - 1));
    // With no store the output is the header line alone.
    if (store == nullptr) return out;
    for (const history::StoredUpdate& update : store->history(domain)) {
        const Fields fields = historyFields(update);
        appendCsvRecord(out, std::span(fields).subspan(1, Seq - 1));
    }
    return out;
}

namespace {

// The edits (insert, delete, replace one byte, ASCII case aside) that make
// `a` into `b`.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // Levenshtein distance kept in a single row: row[j] holds the distance from a's first i bytes
    // to b's first j bytes, and diagonal holds the previous row's value at j-1. For example,
    // "a.example" and "A.exampel" score 2: the case difference is free and the swapped "le" costs
    // two replacements.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const bool same = text::ascii::lower(a[i - 1]) == text::ascii::lower(b[j - 1]);
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            // The old row[j] becomes the diagonal for the next j, since that cell is about to be
            // overwritten.
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

std::string noHistoryNote(std::string_view domain, const std::vector<std::string>& stored) {
    std::string note =
        "no stored check of '" + text::safeText(domain, text::SafeFor::Terminal) + "'";
    if (stored.empty()) return note + "; the check store holds no partner yet";
    // Nearest first; of those as near, the first in byte order.
    std::vector<std::pair<std::size_t, std::size_t>> ranked; // distance, index
    // Pairs sort by distance first and then by index, so equally near domains keep their order in
    // stored.
    for (std::size_t i = 0; i < stored.size(); ++i)
        ranked.emplace_back(editDistance(domain, stored[i]), i);
    // At most three suggestions appear; with exactly one stored domain, the singular wording below
    // is used.
    const std::size_t shown = std::min<std::size_t>(3, ranked.size());
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(shown),
                      ranked.end());
    note +=
        shown == 1 ? "; the stored domain nearest to it: " : "; the stored domains nearest to it: ";
    for (std::size_t i = 0; i < shown; ++i)
        note += (i == 0 ? "" : ", ") +
                text::safeText(stored[ranked[i].second], text::SafeFor::Terminal);
    return note;
}

std::string changesCsv(const std::vector<history::PartnerChanges>& partners,
                       const table::LinkTable& table) {
    constexpr std::array<const char*, 6> ChangeColumns = {"row",    "domain", "change",
                                                          "before", "after",  "seq"};
    std::string out;
    appendCsvHeader(out, ChangeColumns);
    for (const history::PartnerChanges& partner : partners)
        for (const history::Change& change : partner.changes) {
            // Each change gets its own record, and each record repeats the partner's rows and
            // headings.
            const std::array<std::optional<std::string>, ChangeColumns.size()> fields = {
                history::rowsText(partner.rows),
                partner.domain,
                history::changeCode(change.kind),
                change.before,
                change.after,
                history::headingsText(table, partner.rows)};
            appendCsvRecord(out, fields);
        }
    return out;
}

namespace {

// What the read-only commands read: the table as start-up loads it, without
// a lock and without writing, and the store opened only to be read. Notes
// go to standard error.
struct ReadOnlyView {
    // Stays empty when the view is built without the table.
    table::LinkTable table;
    history::CheckStore::Opened store;
    // Set only when the table was asked for and start-up could not read it.
    bool tableUnreadable = false;

    explicit ReadOnlyView(const Paths& paths, bool withTable = true) {
        // History needs no table, so it also skips the settings and the data-folder note.
        if (withTable) {
            Settings settings(paths);
            printStartupNote(settings.openFolder(FolderAccess::Reader).problem);
            tableUnreadable = startTable(settings, table).tableUnreadable;
        }
        // The store is opened even when the table could not be read, and its notice goes to
        // standard error as well.
        store = history::CheckStore::openForReading(history::checkStoreFile(paths.dataDir));
        printStartupNote(store.notice);
    }
};

// Prints what a read-only command found; a store that is there but could
// not be read fails the command, after what could be printed without it.
int print(const std::string& text, const ReadOnlyView& view) {
    std::cout << text << std::flush;
    // A failed write to standard output fails the command, whatever the state of the store.
    if (!std::cout) return 1;
    return view.store.unreadable ? 1 : 0;
}

} // namespace

int printReport(const Paths& paths, ReportFormat format) {
    const ReadOnlyView view(paths);
    // An unreadable table ends the command before anything reaches standard output.
    if (view.tableUnreadable) return ExitTableUnreadable;
    return print(partnerReport(view.table, view.store.store.get(), format), view);
}

int printHistory(const Paths& paths, std::string_view domain) {
    const ReadOnlyView view(paths, false);
    const history::CheckStore* store = view.store.store.get();
    // With no store there is nothing to look up again and no stored domains to suggest, so the
    // header alone is printed.
    if (store == nullptr) return print(partnerHistory(store, domain), view);
    std::string text = partnerHistory(store, domain);
    // True when the only newline is the last character, meaning no record follows the header.
    const auto headerOnly = [&] { return text.find('\n') + 1 == text.size(); };
    const std::string host = table::reduceDomain(domain);
    // Retries with the reduced host only when it is non-empty and differs from what was typed, so
    // the same lookup never runs twice.
    if (headerOnly() && !host.empty() && host != domain) text = partnerHistory(store, host);
    // The note names the host when one was derived, otherwise the domain as typed; finding nothing
    // still exits 0 unless the store is unreadable.
    if (headerOnly())
        std::cerr << "linkmonitor: "
                  << noHistoryNote(host.empty() ? domain : host, store->domains()) << std::endl;
    return print(text, view);
}

int printChanges(const Paths& paths) {
    const ReadOnlyView view(paths);
    if (view.tableUnreadable) return ExitTableUnreadable;
    // Without a store there are no changes, so only the header is printed.
    return print(changesCsv(view.store.store ? history::tableChanges(view.table, *view.store.store)
                                             : std::vector<history::PartnerChanges>{},
                            view.table),
                 view);
}

} // namespace lm::app
