// Row updates, the update-selected and update-all procedures, their detached
// worker threads, and the shutdown that keeps those threads away from the
// user and from the table file once the program is ending.
#include "checks/workers.h"

#include "checks/check_texts.h"
#include "checks/fetch.h"
#include "checks/row_checks.h"
#include "text/gbk_text.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace lm::checks {
namespace {

std::atomic<bool> shutdownBegun{false};

void showWorkerMessage(const WorkerContext& context, std::string_view text,
                       std::string_view title) {
    if (!shutdownBegun) context.feedback.showMessage(text, title);
}

// True when the table was written. After shutdown has begun no save starts.
bool saveTable(const WorkerContext& context) {
    if (shutdownBegun) return false;
    std::error_code error;
    if (context.table.save(context.tableFile, &error)) return true;
    if (!shutdownBegun) context.feedback.saveFailed(context.tableFile, error);
    return false;
}

void pause(const WorkerContext& context) {
    if (shutdownBegun) return;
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
    if (!shutdownBegun) context.feedback.showStatus(text);
}

bool shutdownHasBegun() {
    return shutdownBegun;
}

std::optional<std::string> fetchCheckPage(const WorkerContext& context,
                                          const std::string& address) {
    FetchedPage page = fetchPage(address);
    if (!page.answered) {
        showWorkerStatus(context, text::joinTexts({checkTexts().noAnswerPrefix, address}));
        return std::nullopt;
    }
    return std::move(page.body);
}

bool updateRow(const WorkerContext& context, int row) {
    // Every check runs, whatever the one before it met.
    bool answered = true;
    const auto run = [&](auto check) {
        if (!shutdownBegun) answered = check() && answered;
    };
    run([&] { return runBacklinkCheck(context, row); });
    run([&] { return runCountCheck(context, CountCheck::BaiduIndex, row); });
    run([&] { return runSnapshotCheck(context, row); });
    run([&] { return runCountCheck(context, CountCheck::GoogleIndex, row); });
    run([&] { return runCountCheck(context, CountCheck::SosoIndex, row); });
    run([&] { return runCountCheck(context, CountCheck::YahooLinks, row); });
    return answered;
}

bool isUpdatable(const table::LinkTable& table, int row) {
    return text::textLength(table.cellText(row, table::col::Target)) > 2 ||
           text::textLength(table.cellText(row, table::col::Domain)) > 2;
}

UpdateOutcome updateSelected(const WorkerContext& context) {
    const CheckTexts& t = checkTexts();
    UpdateOutcome outcome;
    const int row = context.table.cursorRow();
    if (row <= 0)
        showWorkerMessage(context, t.noRowText, t.noRowTitle);
    else if (!isUpdatable(context.table, row))
        showWorkerMessage(context, t.incompleteRowText, t.incompleteRowTitle);
    else
        outcome.everyPageAnswered = updateRow(context, row);

    outcome.everySaveWritten = saveTable(context);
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
    for (int row = 1; row < rowCount; ++row) {
        if (shutdownBegun) return outcome;
        if (isUpdatable(context.table, row))
            outcome.everyPageAnswered = updateRow(context, row) && outcome.everyPageAnswered;
        else
            showWorkerMessage(context, t.blankRowText, t.blankRowTitle);
        if (shutdownBegun) return outcome;
        outcome.everySaveWritten = saveTable(context) && outcome.everySaveWritten;
        showWorkerStatus(context,
                         text::joinTexts({t.rowPrefix, text::numberToText(row), t.rowSuffix}));
        pause(context);
    }
    showWorkerStatus(context, t.allDone);
    return outcome;
}

bool startUpdateSelectedWorker(WorkerContext context) {
    return startDetached(std::move(context), [](const WorkerContext& c) { updateSelected(c); });
}

bool startUpdateAllWorker(WorkerContext context) {
    return startDetached(std::move(context), [](const WorkerContext& c) { updateAll(c); });
}

void beginShutdown(table::LinkTable& table) {
    shutdownBegun = true;
    table.stopSaving();
}

void endProcess(int exitCode) {
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

void shutDownAndExit(table::LinkTable& table, int exitCode) {
    beginShutdown(table);
    endProcess(exitCode);
}

} // namespace lm::checks
