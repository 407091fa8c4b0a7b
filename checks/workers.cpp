// Row updates, the update-selected and update-all procedures, their detached
// worker threads, and the shutdown that keeps those threads away from the
// user and from the table file once the program is ending.
#include "checks/workers.h"

#include "checks/check_texts.h"
#include "checks/row_checks.h"
#include "net/fetch.h"
#include "text/gbk_text.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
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

// The record a row update on this thread is filling, and the check under
// way; the page fetch and the checks add their facts to it.
struct RowRecording {
    RowRecord* record = nullptr;
    CheckKind kind = CheckKind::Backlink;
    std::string keptBody; // the backlink check's page, for the link audit
};
thread_local RowRecording* recording = nullptr;

// The cells each check writes, in the order of CheckKind.
const std::array<std::vector<int>, CheckKinds>& checkColumns() {
    namespace col = table::col;
    static const std::array<std::vector<int>, CheckKinds> columns{{
        {col::Backlink, col::Quality},
        {col::BaiduIndex},
        {col::BaiduSnapshot},
        {col::GoogleIndex},
        {col::SosoIndex},
        {col::YahooLinks},
    }};
    return columns;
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

// A worker thread must never take the process down: whatever escapes its
// procedure (memory exhausted by a huge page, say) ends only that worker.
template <typename Procedure> bool startDetached(WorkerContext context, Procedure procedure) {
    try {
        std::thread([context = std::move(context), procedure]() noexcept {
            try {
                procedure(context);
            } catch (...) {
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

std::optional<std::string> fetchCheckPage(const WorkerContext& context,
                                          const std::string& address) {
    FetchedPage page = fetchPage(address, context.limits);
    if (recording != nullptr) {
        CheckRecord& check = recording->record->check(recording->kind);
        check.answered = page.answered;
        check.facts = page.facts;
        if (recording->kind == CheckKind::Backlink && page.answered) {
            try {
                recording->keptBody = page.body;
            } catch (...) {
                recording->keptBody.clear(); // no memory for a copy: the audit reads nothing
            }
        }
    }
    if (!page.answered) {
        showWorkerStatus(context, text::joinTexts({checkTexts().noAnswerPrefix, address}));
        return std::nullopt;
    }
    return std::move(page.body);
}

void notePatternFound(bool found) {
    if (recording != nullptr) recording->record->check(recording->kind).patternFound = found;
}

void noteCount(std::optional<std::int64_t> count) {
    if (recording != nullptr) recording->record->check(recording->kind).count = count;
}

namespace {

// The six checks on one row; with a record, also what they met and the link
// audit of the partner page. The audit only reads: it changes no cell.
// Returns how many checks met a page that gave no answer.
int updateRow(const WorkerContext& context, table::RowId row, RowRecord* record) {
    RowRecording rowRecording;
    if (record != nullptr) {
        namespace col = table::col;
        record->row = context.table.rowIndex(row);
        record->domain = context.table.cellText(row, col::Domain);
        record->target = context.table.cellText(row, col::Target);
        record->keyword = context.table.cellText(row, col::Keyword);
        record->checkedAt = std::chrono::system_clock::now();
        rowRecording.record = record;
    }
    // Every check runs, whatever the one before it met.
    int notAnswered = 0;
    const auto run = [&](CheckKind kind, auto check) {
        // A row deleted meanwhile has no cells to write and no partner to ask about.
        if (shutdownBegun(context) || stopRequested(context) || context.table.rowIndex(row) < 0)
            return;
        if (record == nullptr) {
            notAnswered += check() ? 0 : 1;
            return;
        }
        rowRecording.kind = kind;
        CheckRecord& checkRecord = record->check(kind);
        checkRecord.kind = kind;
        recording = &rowRecording;
        try {
            notAnswered += check() ? 0 : 1;
        } catch (...) {
            recording = nullptr;
            throw;
        }
        recording = nullptr;
        checkRecord.ran = true;
        for (const int column : checkColumns()[static_cast<std::size_t>(kind)])
            checkRecord.cells.push_back(context.table.cellText(row, column));
    };
    run(CheckKind::Backlink, [&] { return runBacklinkCheck(context, row); });
    // The audit reads the page when the record is kept, off this thread when
    // the recorder has one.
    if (record != nullptr && record->check(CheckKind::Backlink).ran) {
        record->backlinkPage = std::move(rowRecording.keptBody);
        record->auditPending = true;
    }
    run(CheckKind::BaiduIndex, [&] { return runCountCheck(context, CountCheck::BaiduIndex, row); });
    run(CheckKind::BaiduSnapshot, [&] { return runSnapshotCheck(context, row); });
    run(CheckKind::GoogleIndex,
        [&] { return runCountCheck(context, CountCheck::GoogleIndex, row); });
    run(CheckKind::SosoIndex, [&] { return runCountCheck(context, CountCheck::SosoIndex, row); });
    run(CheckKind::YahooLinks, [&] { return runCountCheck(context, CountCheck::YahooLinks, row); });
    return notAnswered;
}

// Hands a row's record to the recorder; a recorder that fails changes nothing
// of the update.
void recordRow(const WorkerContext& context, RowRecord&& record) {
    if (context.recorder == nullptr || shutdownBegun(context)) return;
    try {
        context.recorder->recordRow(std::move(record));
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
    return updateRow(context, context.table.rowId(row), nullptr) == 0;
}

bool isUpdatable(const table::LinkTable& table, int row) {
    return isUpdatable(table, table.rowId(row));
}

bool isUpdatable(const table::LinkTable& table, table::RowId row) {
    return text::textLength(table.cellText(row, table::col::Target)) > 2 ||
           text::textLength(table.cellText(row, table::col::Domain)) > 2;
}

namespace {

// Updates the row and hands its record to the recorder, the table saved in
// between, and notes the row in the run's end. A row deleted while its
// checks ran is dropped: its checks wrote nothing (its cells went with it),
// and neither a save nor a record follows. False when it was dropped.
bool updateAndRecord(const WorkerContext& context, table::RowId row, std::uint64_t runNumber,
                     UpdateOutcome& outcome, RunEnd& run) {
    std::optional<RowRecord> record;
    if (context.recorder != nullptr) {
        record.emplace();
        record->run = runNumber;
    }
    const int notAnswered = updateRow(context, row, record ? &*record : nullptr);
    const int index = context.table.rowIndex(row);
    if (index < 0 || shutdownBegun(context)) return false;
    outcome.everyPageAnswered = notAnswered == 0 && outcome.everyPageAnswered;
    outcome.everySaveWritten = saveTable(context) && outcome.everySaveWritten;
    if (record) {
        record->row = index;
        recordRow(context, std::move(*record));
    }
    run.rows.push_back({row, notAnswered});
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
