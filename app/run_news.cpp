/*
 * Turns a run's findings into readable lines, one for each change, blocked page, non-HTML page and
 * unanswered page of every partner. Each line starts with the partner's row names and domain.
 * Every text that comes from a page, the table or the store passes through shown before it is
 * joined in, so none of it reaches the terminal unfiltered.
 */
#include "app/run_news.h"

#include "app/csv.h"
#include "text/codec.h"

namespace lm::app {
namespace {

// A text from a page, the table or the store, as the terminal may show it.
std::string shown(std::string_view utf8) {
    return safeText(utf8, SafeFor::Terminal);
}

} // namespace

std::vector<std::string> runNewsLines(const history::RunFindings& findings,
                                      const table::LinkTable& table) {
    std::vector<std::string> lines;
    for (const history::PartnerFindings& partner : findings.partners) {
        const std::string name =
            shown(history::rowNames(table, partner.rows)) + " " + shown(partner.domain) + ": ";
        for (const history::Change& change : partner.changes)
            if (change.kind != history::ChangeKind::NotFetchedTwice)
                lines.push_back(name + history::changeCode(change.kind) + " (" +
                                shown(change.before) + " -> " + shown(change.after) + ")");
        // The line gives the HTTP status that the findings recorded for the blocked page.
        if (partner.has(history::Finding::Blocked))
            lines.push_back(name + "blocked (the site answered HTTP " +
                            std::to_string(partner.httpStatus) +
                            " with no page for the program to read)");
        if (partner.has(history::Finding::NotHtml))
            lines.push_back(name + "not_html (the page is " +
                            (partner.contentType.empty() ? std::string("of no declared type")
                                                         : shown(partner.contentType)) +
                            ", not HTML)");
        for (const checks::RunEnd::PageNotAnswered& page : partner.notAnswered) {
            std::string line = name + checks::checkKindCode(page.kind);
            // A check that failed has no address to name; otherwise the address is converted to
            // UTF-8, and the proxy is named only when one was used.
            if (page.why == net::NoAnswerReason::CheckFailed)
                line += " failed before it had an answer";
            else
                line += " got no answer from " + shown(text::toUtf8(page.address)) +
                        (page.proxy.empty() ? "" : " through the proxy " + shown(page.proxy));
            // Every line ends with the reason's code in parentheses, whichever wording came before
            // it.
            lines.push_back(line + " (" + net::noAnswerCode(page.why) + ")");
        }
    }
    return lines;
}

} // namespace lm::app
