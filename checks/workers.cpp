// Row updates, the update-selected and update-all procedures, their detached
// worker threads, and the shutdown that keeps those threads away from the
// user and from the table file once the program is ending.
#include "checks/workers.h"

#include "checks/check_texts.h"
#include "checks/fetch.h"
#include "checks/row_checks.h"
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
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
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
bool updateRow(const WorkerContext& context, int row, RowRecord* record) {
    RowRecording rowRecording;
    if (record != nullptr) {
        namespace col = table::col;
        record->row = row;
        record->domain = context.table.cellText(row, col::Domain);
        record->target = context.table.cellText(row, col::Target);
        record->keyword = context.table.cellText(row, col::Keyword);
        record->checkedAt = std::chrono::system_clock::now();
        rowRecording.record = record;
    }
    // Every check runs, whatever the one before it met.
    bool answered = true;
    const auto run = [&](CheckKind kind, auto check) {
        if (shutdownBegun(context)) return;
        if (record == nullptr) {
            answered = check() && answered;
            return;
        }
        rowRecording.kind = kind;
        CheckRecord& checkRecord = record->check(kind);
        checkRecord.kind = kind;
        recording = &rowRecording;
        try {
            answered = check() && answered;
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
    return answered;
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
    return updateRow(context, row, nullptr);
}

bool isUpdatable(const table::LinkTable& table, int row) {
    return text::textLength(table.cellText(row, table::col::Target)) > 2 ||
           text::textLength(table.cellText(row, table::col::Domain)) > 2;
}

UpdateOutcome updateSelected(const WorkerContext& context) {
    const CheckTexts& t = checkTexts();
    UpdateOutcome outcome;
    const int row = context.table.cursorRow();
    std::optional<RowRecord> record;
    if (row <= 0) {
        showWorkerMessage(context, t.noRowText, t.noRowTitle);
    } else if (!isUpdatable(context.table, row)) {
        showWorkerMessage(context, t.incompleteRowText, t.incompleteRowTitle);
    } else {
        if (context.recorder != nullptr) {
            record.emplace();
            record->run = updateRunNumber();
        }
        outcome.everyPageAnswered = updateRow(context, row, record ? &*record : nullptr);
    }

    outcome.everySaveWritten = saveTable(context);
    if (record) recordRow(context, std::move(*record));
    flushRecorder(context);
    showWorkerStatus(
        context, text::joinTexts({t.selectedPrefix, text::numberToText(row), t.selectedSuffix}));
    return outcome;
}

UpdateOutcome updateAll(const WorkerContext& context) {
    const CheckTexts& t = checkTexts();
    UpdateOutcome outcome;
    // Rows added or deleted during the run do not change how far it goes; a
    // deleted row reads as blank.
    const int rowCount = context.table.rowCount();
    const std::uint64_t run = updateRunNumber();
    for (int row = 1; row < rowCount; ++row) {
        if (shutdownBegun(context)) return outcome;
        std::optional<RowRecord> record;
        if (isUpdatable(context.table, row)) {
            if (context.recorder != nullptr) {
                record.emplace();
                record->run = run;
            }
            outcome.everyPageAnswered =
                updateRow(context, row, record ? &*record : nullptr) && outcome.everyPageAnswered;
        } else {
            showWorkerMessage(context, t.blankRowText, t.blankRowTitle);
        }
        if (shutdownBegun(context)) return outcome;
        outcome.everySaveWritten = saveTable(context) && outcome.everySaveWritten;
        if (record) recordRow(context, std::move(*record));
        showWorkerStatus(context,
                         text::joinTexts({t.rowPrefix, text::numberToText(row), t.rowSuffix}));
        pause(context);
    }
    flushRecorder(context);
    showWorkerStatus(context, t.allDone);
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
