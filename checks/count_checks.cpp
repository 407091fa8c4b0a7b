// The four engine counts: one procedure, four parameter sets.
#include "checks/check_patterns.h"
#include "checks/check_texts.h"
#include "checks/pattern.h"
#include "checks/row_checks.h"
#include "net/fetch.h"
#include "text/gbk_text.h"

#include <array>
#include <string>
#include <vector>

namespace lm::checks {
namespace {

namespace col = table::col;

struct CountCheckParameters {
    const std::string* status;
    std::string EngineHosts::*host;
    const char* requestPath; // followed directly by the domain
    CheckPatternKind pattern;
    std::vector<const std::string*> removed; // in this order
    int column;
};

const CountCheckParameters& parametersOf(CountCheck check) {
    static const std::array<CountCheckParameters, 4> all = [] {
        const CheckTexts& t = checkTexts();
        static const std::string comma = ",";
        return std::array<CountCheckParameters, 4>{{
            {&t.baiduIndexStatus,
             &EngineHosts::baidu,
             "/baidu?word=site%3A",
             CheckPatternKind::BaiduCount,
             {&t.removeShu, &t.removeYue, &comma},
             col::BaiduIndex},
            {&t.googleIndexStatus,
             &EngineHosts::google,
             "/search?&oe=gb2312&hl=zh-CN&q=site%3A",
             CheckPatternKind::GoogleCount,
             {&t.removeShu, &t.removeYue, &comma},
             col::GoogleIndex},
            {&t.sosoIndexStatus,
             &EngineHosts::soso,
             "/q?w=site%3A",
             CheckPatternKind::SosoCount,
             {&t.removeYue, &comma},
             col::SosoIndex},
            {&t.yahooLinksStatus,
             &EngineHosts::yahoo,
             "/search?bwm=i&bwmf=s&bwmo=d&p=",
             CheckPatternKind::YahooCount,
             {&comma},
             col::YahooLinks},
        }};
    }();
    return all[static_cast<std::size_t>(check)];
}

} // namespace

bool runCountCheck(const WorkerContext& context, CountCheck check, table::RowId row) {
    const CountCheckParameters& p = parametersOf(check);
    table::LinkTable& table = context.table;
    showWorkerStatus(context, *p.status);

    Pattern pattern;
    pattern.compile(checkPattern(p.pattern));
    const std::string domain = table.cellText(row, col::Domain);
    const auto page = fetchCheckPage(
        context, text::joinTexts({"http://", context.hosts.*p.host, p.requestPath, domain}));
    if (!page) return false;
    const std::string_view pageBytes = pageText(*page);
    const MatchList matches = pattern.searchAll(pageBytes);
    notePatternFound(!matches.empty());

    if (matches.empty()) {
        noteCount(std::nullopt);
        // The previous count is lost; the next run measures its change from 0.
        table.setCellText(row, p.column, "0");
        return true;
    }
    std::string count = submatchText(matches.front(), pageBytes, 1);
    for (const std::string* removed : p.removed)
        count = text::replaceAll(count, *removed, "");
    // The record keeps the number itself; the cell keeps the text as the
    // engine wrote it.
    noteCount(text::textToCount(count));
    const std::int32_t newCount = text::textToInteger(count);
    const std::int32_t oldCount = text::textToInteger(table.cellText(row, p.column));
    // As a real the change of two 32-bit counts is exact, without overflow.
    const double change = static_cast<double>(newCount) - static_cast<double>(oldCount);
    table.setCellText(row, p.column,
                      text::joinTexts({count, "(", text::numberToText(change), ")"}));
    return true;
}

} // namespace lm::checks
