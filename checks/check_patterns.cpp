/*
 * Builds the pattern text for each kind in one of two ways. Row cells are spliced unescaped into
 * fixed anchor or snapshot expressions, and the count patterns come from the shared texts.
 */
#include "checks/check_patterns.h"

#include "checks/check_texts.h"
#include "text/gbk_text.h"

namespace lm::checks {

std::string checkPattern(CheckPatternKind kind, const PatternCells& cells) {
    const CheckTexts& t = checkTexts();
    switch (kind) {
    case CheckPatternKind::KeywordAnchor:
        return text::joinTexts(
            {"<a(.*?)href=(.*?)http://", cells.target, "(.*?)>(.*?)", cells.keyword, "(.*?)</a>"});
    case CheckPatternKind::TargetAnchor:
        return text::joinTexts({"<a(.*?)href=(.*?)http://", cells.target});
    case CheckPatternKind::OutboundAnchor:
        return "<a (.*?)href=(.*?)http://(.*?)>(.*?)</a>";
    case CheckPatternKind::BaiduCount:
        return t.baiduIndexPattern;
    case CheckPatternKind::GoogleCount:
        return t.googleIndexPattern;
    case CheckPatternKind::SosoCount:
        return t.sosoIndexPattern;
    case CheckPatternKind::YahooCount:
        return t.yahooLinksPattern;
    case CheckPatternKind::Snapshot:
        return text::joinTexts({">", cells.domain, "(.*?)</span>"});
    }
    // Only a value outside the enumerators gives empty text.
    return {};
}

} // namespace lm::checks
