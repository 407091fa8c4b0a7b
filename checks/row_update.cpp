#include "checks/row_update.h"

#include "checks/check_steps.h"
#include "checks/check_texts.h"
#include "checks/row_checks.h"
#include "text/codec.h"
#include "text/gbk_text.h"

#include <chrono>
#include <exception>
#include <string>
#include <utility>

namespace lm::checks {
namespace {

// The row's partner as the row names it when its update begins.
RowRecord partnerRecord(const WorkerContext& context, table::RowId row) {
    namespace col = table::col;
    RowRecord record;
    record.row = context.table.rowIndex(row);
    record.domain = context.table.cellText(row, col::Domain);
    record.target = context.table.cellText(row, col::Target);
    record.keyword = context.table.cellText(row, col::Keyword);
    record.checkedAt = std::chrono::system_clock::now();
    return record;
}

// The record of the check `kind` that failed (threw) for `why`: a check
// without an answer, its cells as the table holds them, and the reason on
// the status line, so that the row ends like any other and the run goes on.
CheckRecord failedCheckRecord(const WorkerContext& context, CheckKind kind, table::RowId row,
                              std::string_view why) {
    const CheckTexts& t = checkTexts();
    showWorkerStatus(context, text::joinTexts({t.checkFailedPrefix, checkKindCode(kind),
                                               t.checkFailedSeparator, text::fromUtf8(why)}));
    net::FetchFacts facts;
    facts.end = net::FetchEnd::Error;
    facts.noAnswer = net::NoAnswerReason::CheckFailed;
    return noAnswerRecord(context, kind, row, std::move(facts));
}

} // namespace

bool isUpdatable(const table::LinkTable& table, int row) {
    return isUpdatable(table, table.rowId(row));
}

bool isUpdatable(const table::LinkTable& table, table::RowId row) {
    return text::textLength(table.cellText(row, table::col::Target)) > 2 ||
           text::textLength(table.cellText(row, table::col::Domain)) > 2;
}

RowRecord runRowChecks(const WorkerContext& context, table::RowId row) {
    RowRecord record = partnerRecord(context, row);
    const auto mayGoOn = [&] {
        return !shutdownBegun(context) && !stopRequested(context) &&
               context.table.rowIndex(row) >= 0;
    };
    const auto run = [&](CheckKind kind, const auto& check) {
        if (!mayGoOn()) return;
        std::string why;
        try {
            record.check(kind) = check();
            return;
        } catch (const std::exception& e) {
            why = e.what();
        } catch (...) {
            why = "unknown failure";
        }
        try {
            record.check(kind) = failedCheckRecord(context, kind, row, why);
        } catch (...) {
            // No memory even for that: the check is left as one that did not run.
        }
    };
    PageToAudit page;
    run(CheckKind::Backlink, [&] {
        BacklinkRecord found = runBacklinkCheck(context, row);
        page = std::move(found.page);
        return std::move(found.check);
    });
    // The audit reads the page after the record is handed over, off this
    // thread when the recorder has one; a page that gave no answer, or a
    // check that failed, is audited as not fetched.
    if (record.check(CheckKind::Backlink).ran) record.audit = std::move(page);
    run(CheckKind::BaiduIndex, [&] { return runCountCheck(context, CountCheck::BaiduIndex, row); });
    run(CheckKind::BaiduSnapshot, [&] { return runSnapshotCheck(context, row); });
    run(CheckKind::GoogleIndex,
        [&] { return runCountCheck(context, CountCheck::GoogleIndex, row); });
    run(CheckKind::SosoIndex, [&] { return runCountCheck(context, CountCheck::SosoIndex, row); });
    run(CheckKind::YahooLinks, [&] { return runCountCheck(context, CountCheck::YahooLinks, row); });
    return record;
}

RunEnd::Row rowReport(table::RowId row, const RowRecord& record) {
    RunEnd::Row report{row};
    report.index = record.row;
    report.domain = record.domain;
    for (const CheckRecord& check : record.checks)
        if (check.ran && !check.answered)
            report.notAnswered.push_back({check.kind, check.facts.requestedAddress,
                                          check.facts.proxy, check.facts.noAnswer});
    report.pagesNotAnswered = static_cast<int>(report.notAnswered.size());
    return report;
}

bool updateRow(const WorkerContext& context, int row) {
    const table::RowId id = context.table.rowId(row);
    return rowReport(id, runRowChecks(context, id)).pagesNotAnswered == 0;
}

} // namespace lm::checks
