// Row updates, the update-selected and update-all procedures, their detached
// worker threads, and the shutdown that keeps those threads away from the
// user and from the table file once the program is ending.
#include "checks/workers.h"

#include "checks/backlink_check.h"
#include "checks/check_outcome.h"
#include "checks/check_texts.h"
#include "checks/count_checks.h"
#include "checks/snapshot_check.h"
#include "net/fetch.h"
#include "text/codec.h"
#include "text/gbk_text.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <vector>

namespace lm::checks {
namespace {

bool shutdownBegun(const WorkerContext& context) {
    return context.shutdown != nullptr && context.shutdown->begun();
}

bool stopRequested(const WorkerContext& context) {
    return context.stop != nullptr && context.stop->requests() != context.stopsSeen;
}

void showWorkerMessage(const WorkerContext& context, std::string_view text,
                       std::string_view title) {
    if (!shutdownBegun(context)) context.feedback.showMessage(text, title);
}

// True when the table was written. After shutdown has begun no save starts.
bool saveTable(const WorkerContext& context) {
    if (shutdownBegun(context)) return false;
    std::error_code error;
    if (context.table.save(context.tableFile, &error)) return true;
    if (!shutdownBegun(context)) context.feedback.saveFailed(context.tableFile, error);
    return false;
}

void pause(const WorkerContext& context) {
    if (shutdownBegun(context)) return;
    const std::int32_t delay = context.delay ? context.delay() : 0;
    // In short steps, so that a stop does not wait out a long delay.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
    while (delay > 0 && !stopRequested(context) && !shutdownBegun(context)) {
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) break;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(50)));
    }
}

// The end of a procedure that failed (threw) outside its checks: the
// progress is cleared and the status line says why, if it still can.
void showProcedureFailed(const WorkerContext& context, std::string_view why) noexcept {
    try {
        if (shutdownBegun(context)) return;
        context.feedback.showProgress(0, 0);
        context.feedback.showStatus(
            text::joinTexts({checkTexts().runFailedPrefix, text::fromUtf8(why)}));
    } catch (...) {
    }
}

// A worker thread must never take the process down: whatever escapes its
// procedure (memory exhausted, say) ends only that worker, and says so.
template <typename Procedure> bool startDetached(WorkerContext context, Procedure procedure) {
    try {
        std::thread([context = std::move(context), procedure]() noexcept {
            try {
                procedure(context);
            } catch (const std::exception& e) {
                showProcedureFailed(context, e.what());
            } catch (...) {
                showProcedureFailed(context, "unknown failure");
            }
        }).detach();
        return true;
    } catch (...) { // no thread to be had (std::system_error, std::bad_alloc)
        return false;
    }
}

} // namespace

void showWorkerStatus(const WorkerContext& context, std::string_view text) {
    if (!shutdownBegun(context)) context.feedback.showStatus(text);
}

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

// Puts what the check `kind` found into the row's record.
void addToRecord(RowRecord& record, CheckKind kind, CheckOutcome&& found) {
    CheckRecord& check = record.check(kind);
    check.kind = kind;
    check.ran = true;
    check.answered = found.answered;
    check.facts = std::move(found.facts);
    check.patternFound = found.patternFound;
    check.count = found.count;
    check.cells = std::move(found.cells);
    if (kind == CheckKind::Backlink) {
        // The audit reads the page after the record is handed over, off this
        // thread when the recorder has one; a page that gave no answer is
        // audited as not fetched.
        record.audit = PageToAudit{std::move(found.page)};
    }
}

// The outcome of the check `kind` that failed (threw) for `why`: a check
// without an answer, its cells as the table holds them, and the reason on
// the status line, so that the row ends like any other and the run goes on.
CheckOutcome failedCheckOutcome(const WorkerContext& context, CheckKind kind, table::RowId row,
                                std::string_view why) {
    const CheckTexts& t = checkTexts();
    showWorkerStatus(context, text::joinTexts({t.checkFailedPrefix, checkKindCode(kind),
                                               t.checkFailedSeparator, text::fromUtf8(why)}));
    net::FetchFacts facts;
    facts.end = net::FetchEnd::Error;
    facts.noAnswer = net::NoAnswerReason::CheckFailed;
    return noAnswerOutcome(context, kind, row, std::move(facts));
}

// The six checks on one row, and the row's record made of what they found.
// Every check runs, whatever the one before it met, until shutdown begins,
// the user stops the run, or the row is deleted (it has no cells to write
// and no partner to ask about); a check that did not run has not `ran`. A
// check that throws (out of memory for a huge page, say) is a failed check
// of the row, never the end of the worker.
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
            addToRecord(record, kind, check());
            return;
        } catch (const std::exception& e) {
            why = e.what();
        } catch (...) {
            why = "unknown failure";
        }
        try {
            addToRecord(record, kind, failedCheckOutcome(context, kind, row, why));
        } catch (...) {
            // No memory even for that: the check is left as one that did not run.
        }
    };
    run(CheckKind::Backlink, [&] { return runBacklinkCheck(context, row); });
    run(CheckKind::BaiduIndex, [&] { return runCountCheck(context, CountCheck::BaiduIndex, row); });
    run(CheckKind::BaiduSnapshot, [&] { return runSnapshotCheck(context, row); });
    run(CheckKind::GoogleIndex,
        [&] { return runCountCheck(context, CountCheck::GoogleIndex, row); });
    run(CheckKind::SosoIndex, [&] { return runCountCheck(context, CountCheck::SosoIndex, row); });
    run(CheckKind::YahooLinks, [&] { return runCountCheck(context, CountCheck::YahooLinks, row); });
    return record;
}

// What a run tells of a row its checks are done with: the checks whose
// page gave no answer.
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

// Hands a row's record to the recorder; a recorder that fails changes nothing
// of the update.
void recordRow(const WorkerContext& context, RowRecord&& record) {
    if (context.recorder == nullptr || shutdownBegun(context)) return;
    try {
        context.recorder->record(std::move(record));
    } catch (...) {
    }
}

// Before a procedure's last status text: what it found is kept by then.
void flushRecorder(const WorkerContext& context) {
    if (context.recorder == nullptr || shutdownBegun(context)) return;
    try {
        context.recorder->flush();
    } catch (...) {
    }
}

} // namespace

bool updateRow(const WorkerContext& context, int row) {
    const table::RowId id = context.table.rowId(row);
    return rowReport(id, runRowChecks(context, id)).pagesNotAnswered == 0;
}

bool isUpdatable(const table::LinkTable& table, int row) {
    return isUpdatable(table, table.rowId(row));
}

bool isUpdatable(const table::LinkTable& table, table::RowId row) {
    return text::textLength(table.cellText(row, table::col::Target)) > 2 ||
           text::textLength(table.cellText(row, table::col::Domain)) > 2;
}

namespace {

// Updates the row, saves the table, hands the row's record to the recorder,
// then notes the row in the run's end and reports it done. A row deleted
// while its checks ran is dropped: its checks wrote nothing (its cells went
// with it), and neither a save, a record nor a report follows. False when it
// was dropped.
bool updateAndRecord(const WorkerContext& context, table::RowId row, std::uint64_t runNumber,
                     UpdateOutcome& outcome, RunEnd& run) {
    RowRecord record = runRowChecks(context, row);
    const int index = context.table.rowIndex(row);
    if (index < 0 || shutdownBegun(context)) return false;
    record.run = runNumber;
    record.row = index;
    const RunEnd::Row done = rowReport(row, record);
    outcome.everyPageAnswered = done.pagesNotAnswered == 0 && outcome.everyPageAnswered;
    outcome.everySaveWritten = saveTable(context) && outcome.everySaveWritten;
    recordRow(context, std::move(record));
    run.rows.push_back(done);
    if (!shutdownBegun(context)) context.feedback.rowDone(done);
    return true;
}

// The run's end, once what it found is kept, before its last status text.
void reportRunEnd(const WorkerContext& context, const RunEnd& run) {
    flushRecorder(context);
    if (!shutdownBegun(context)) context.feedback.runEnded(run);
}

} // namespace

UpdateOutcome updateSelected(const WorkerContext& context) {
    const CheckTexts& t = checkTexts();
    UpdateOutcome outcome;
    const int row = context.table.cursorRow();
    const table::RowId id = context.table.rowId(row);
    RunEnd run;
    bool saved = false;
    if (row <= 0) {
        showWorkerMessage(context, t.noRowText, t.noRowTitle);
    } else if (!isUpdatable(context.table, id)) {
        showWorkerMessage(context, t.incompleteRowText, t.incompleteRowTitle);
    } else {
        saved = updateAndRecord(context, id, updateRunNumber(), outcome, run);
    }
    if (!saved) outcome.everySaveWritten = saveTable(context);
    reportRunEnd(context, run);
    outcome.stopped = stopRequested(context);
    showWorkerStatus(context, outcome.stopped
                                  ? t.stopped
                                  : text::joinTexts({t.selectedPrefix, text::numberToText(row),
                                                     t.selectedSuffix}));
    return outcome;
}

UpdateOutcome updateAll(const WorkerContext& context) {
    const CheckTexts& t = checkTexts();
    UpdateOutcome outcome;
    // The rows as they stand at the start, each followed wherever rows
    // deleted or added above it move it; rows added during the run wait for
    // the next one, and a row deleted before its turn is left out.
    std::vector<table::RowId> rows;
    const std::uint64_t runNumber = updateRunNumber();
    RunEnd run;
    for (int row = 1, count = context.table.rowCount(); row < count; ++row)
        rows.push_back(context.table.rowId(row));
    const int total = static_cast<int>(rows.size());
    int done = 0;
    for (const table::RowId id : rows) {
        if (shutdownBegun(context)) return outcome;
        if (stopRequested(context)) break;
        if (!shutdownBegun(context)) context.feedback.showProgress(++done, total);
        if (context.table.rowIndex(id) < 0) continue;
        if (isUpdatable(context.table, id)) {
            if (!updateAndRecord(context, id, runNumber, outcome, run)) {
                if (shutdownBegun(context)) return outcome;
                pause(context);
                continue;
            }
        } else {
            showWorkerMessage(context, t.blankRowText, t.blankRowTitle);
            if (shutdownBegun(context)) return outcome;
            outcome.everySaveWritten = saveTable(context) && outcome.everySaveWritten;
        }
        const int row = context.table.rowIndex(id);
        if (row >= 0)
            showWorkerStatus(context,
                             text::joinTexts({t.rowPrefix, text::numberToText(row), t.rowSuffix}));
        pause(context);
    }
    if (!shutdownBegun(context)) context.feedback.showProgress(0, 0);
    reportRunEnd(context, run);
    outcome.stopped = stopRequested(context);
    showWorkerStatus(context, outcome.stopped ? t.stopped : t.allDone);
    return outcome;
}

bool startUpdateSelectedWorker(WorkerContext context) {
    return startDetached(std::move(context), [](const WorkerContext& c) { updateSelected(c); });
}

bool startUpdateAllWorker(WorkerContext context) {
    return startDetached(std::move(context), [](const WorkerContext& c) { updateAll(c); });
}

void Shutdown::begin(table::LinkTable& table) {
    begun_ = true;
    table.stopSaving();
}

void endProcess(int exitCode) {
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

} // namespace lm::checks
