#include "checks/workers.h"

#include "checks/check_texts.h"
#include "checks/row_update.h"
#include "text/codec.h"
#include "text/gbk_text.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace lm::checks {
namespace {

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

} // namespace lm::checks
