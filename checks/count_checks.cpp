// The four engine counts: one procedure, four parameter sets.
#include "checks/count_checks.h"

#include "checks/check_patterns.h"
#include "checks/check_steps.h"
#include "checks/check_texts.h"
#include "checks/pattern.h"
#include "text/gbk_text.h"

#include <array>
#include <string>
#include <vector>

namespace lm::checks {
namespace {

namespace col = table::col;

// Everything that differs between the four counts; runCountCheck reads one of these and is
// otherwise the same for each engine.
struct CountCheckParameters {
    CheckKind kind; // its column and engine
    const std::string* status;
    const char* requestPath; // followed directly by the domain
    CheckPatternKind pattern;
    // Each text is stripped from the captured count before it is converted, e.g. "12,345" becomes
    // "12345" once the comma is removed.
    std::vector<const std::string*> removed; // in this order
};

const CountCheckParameters& parametersOf(CountCheck check) {
    // Built on the first call only; the entries point into checkTexts(), so those texts must
    // outlive every check.
    static const std::array<CountCheckParameters, 4> all = [] {
        const CheckTexts& t = checkTexts();
        // Static so that the pointers to it stay valid after the lambda returns.
        static const std::string comma = ",";
        return std::array<CountCheckParameters, 4>{{
            {CheckKind::BaiduIndex,
             &t.baiduIndexStatus,
             "/baidu?word=site%3A",
             CheckPatternKind::BaiduCount,
             {&t.removeShu, &t.removeYue, &comma}},
            {CheckKind::GoogleIndex,
             &t.googleIndexStatus,
             "/search?&oe=gb2312&hl=zh-CN&q=site%3A",
             CheckPatternKind::GoogleCount,
             {&t.removeShu, &t.removeYue, &comma}},
            {CheckKind::SosoIndex,
             &t.sosoIndexStatus,
             "/q?w=site%3A",
             CheckPatternKind::SosoCount,
             {&t.removeYue, &comma}},
            {CheckKind::YahooLinks,
             &t.yahooLinksStatus,
             "/search?bwm=i&bwmf=s&bwmo=d&p=",
             CheckPatternKind::YahooCount,
             {&comma}},
        }};
    }();
    // The array's order must match CountCheck's enumerator order, since the enum value is the
    // index.
    return all[static_cast<std::size_t>(check)];
}

} // namespace

CheckRecord runCountCheck(const WorkerContext& context, CountCheck check, table::RowId row) {
    const CountCheckParameters& p = parametersOf(check);
    const CheckKindInfo& info = checkKindInfo(p.kind);
    const int column = info.columns.front();
    table::LinkTable& table = context.table;
    showWorkerStatus(context, *p.status);

    Pattern pattern;
    pattern.compile(checkPattern(p.pattern));
    const std::string domain = table.cellText(row, col::Domain);
    net::FetchedPage page = fetchCheckPage(
        context, text::joinTexts({"http://", context.hosts.*info.engine, p.requestPath, domain}));
    // Without an answer, this function writes no cell and the previous count stays.
    if (!page.answered) return noAnswerRecord(context, p.kind, row, std::move(page.facts));
    CheckRecord record = answeredRecord(p.kind, std::move(page.facts));
    const std::string_view pageBytes = net::pageText(page.body);
    const MatchList matches = pattern.searchAll(pageBytes);
    record.patternFound = !matches.empty();

    if (matches.empty()) {
        // The previous count is lost; the next run measures its change from 0.
        writeResultCell(context, row, column, "0", record);
        return record;
    }
    // Group 1 of the first match is the count; any later matches are ignored.
    std::string count = submatchText(matches.front(), pageBytes, 1);
    for (const std::string* removed : p.removed)
        count = text::replaceAll(count, *removed, "");
    // The record keeps the number itself; the cell keeps the text as the
    // engine wrote it.
    record.count = text::textToCount(count);
    const std::int32_t newCount = text::textToInteger(count);
    const std::int32_t oldCount = text::textToInteger(table.cellText(row, column));
    // As a real the change of two 32-bit counts is exact, without overflow.
    const double change = static_cast<double>(newCount) - static_cast<double>(oldCount);
    writeResultCell(context, row, column,
                    text::joinTexts({count, "(", text::numberToText(change), ")"}), record);
    return record;
}

} // namespace lm::checks
