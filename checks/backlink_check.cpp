// Whether the partner's home page links back to the user's site with the
// agreed keyword, and how many outbound links the page carries.
#include "checks/backlink_check.h"

#include "checks/check_patterns.h"
#include "checks/check_steps.h"
#include "checks/check_texts.h"
#include "checks/pattern.h"
#include "text/gbk_text.h"

namespace lm::checks {

BacklinkRecord runBacklinkCheck(const WorkerContext& context, table::RowId row) {
    namespace col = table::col;
    const CheckTexts& t = checkTexts();
    table::LinkTable& table = context.table;
    showWorkerStatus(context, t.backlinkStatus);

    // Target and keyword are pattern text as the user typed them: a dot in the
    // target matches any byte. The page is matched as raw bytes, so a UTF-8
    // page never matches a Chinese keyword.
    Pattern pattern;
    pattern.compile(checkPattern(CheckPatternKind::KeywordAnchor,
                                 {.target = table.cellText(row, col::Target),
                                  .keyword = table.cellText(row, col::Keyword)}));
    net::FetchedPage page = fetchCheckPage(
        context, text::joinTexts({"http://", table.cellText(row, col::Domain), "/"}));
    if (!page.answered)
        return {noAnswerRecord(context, CheckKind::Backlink, row, std::move(page.facts)), {}};
    CheckRecord record = answeredRecord(CheckKind::Backlink, std::move(page.facts));
    const std::string_view pageBytes = net::pageText(page.body);
    const MatchList keywordAnchors = pattern.searchAll(pageBytes);

    if (!keywordAnchors.empty()) {
        writeResultCell(context, row, col::Backlink, t.linkNormal, record);

        // The marker comes from the last examined match that holds the target
        // literally; the match after an examined one is skipped.
        const std::size_t n = keywordAnchors.size();
        std::string marker;
        for (std::size_t i = 0; i < n;) {
            const std::string anchor = matchText(keywordAnchors[i], pageBytes);
            const std::string target =
                text::joinTexts({"http://", table.cellText(row, col::Target)});
            if (text::findText(anchor, target, true) != -1) {
                marker = text::findText(anchor, "nofollow", true) != -1
                             ? text::numberToText(static_cast<std::int32_t>(n))
                             : t.limited;
                i += 2;
            } else {
                i += 1;
            }
        }

        pattern.compile(checkPattern(CheckPatternKind::OutboundAnchor));
        const auto outbound = static_cast<std::int32_t>(pattern.searchAll(pageBytes).size());
        writeResultCell(context, row, col::Quality,
                        text::joinTexts({text::numberToText(outbound), "|", marker}), record);
    } else {
        // A failed compile keeps the keyword-anchor expression, which found nothing.
        pattern.compile(checkPattern(CheckPatternKind::TargetAnchor,
                                     {.target = table.cellText(row, col::Target)}));
        if (!pattern.searchAll(pageBytes).empty()) {
            writeResultCell(context, row, col::Backlink, t.linkSuspicious, record);
            writeResultCell(context, row, col::Quality, t.linkSuspicious, record);
        } else {
            writeResultCell(context, row, col::Backlink, t.noLink, record);
            writeResultCell(context, row, col::Quality, t.none, record);
        }
    }
    // The link audit reads the same bytes again, later and elsewhere.
    return {std::move(record), PageToAudit{std::move(page.body)}};
}

} // namespace lm::checks
