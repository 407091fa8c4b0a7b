// Row updates, the update-selected and update-all procedures, their detached
// worker threads, and the shutdown that keeps those threads away from the
// user and from the table file once the program is ending.
#include "checks/workers.h"

#include "checks/check_texts.h"
#include "checks/row_checks.h"
#include "text/gbk_text.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>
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
    return context.table.save(context.tableFile);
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
    } catch (const std::system_error&) {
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

void updateRow(const WorkerContext& context, int row) {
    constexpr void (*steps[])(const WorkerContext&, int) = {
        runBacklinkCheck,
        [](const WorkerContext& c, int r) { runCountCheck(c, CountCheck::BaiduIndex, r); },
        runSnapshotCheck,
        [](const WorkerContext& c, int r) { runCountCheck(c, CountCheck::GoogleIndex, r); },
        [](const WorkerContext& c, int r) { runCountCheck(c, CountCheck::SosoIndex, r); },
        [](const WorkerContext& c, int r) { runCountCheck(c, CountCheck::YahooLinks, r); },
    };
    for (auto step : steps) {
        if (shutdownBegun) return;
        step(context, row);
    }
}

bool updateSelected(const WorkerContext& context) {
    const CheckTexts& t = checkTexts();
    const int row = context.table.cursorRow();
    if (row <= 0)
        showWorkerMessage(context, t.noRowText, t.noRowTitle);
    else if (!context.table.isUpdatable(row))
        showWorkerMessage(context, t.incompleteRowText, t.incompleteRowTitle);
    else
        updateRow(context, row);

    const bool saved = saveTable(context);
    showWorkerStatus(
        context, text::joinTexts({t.selectedPrefix, text::numberToText(row), t.selectedSuffix}));
    return saved;
}

bool updateAll(const WorkerContext& context) {
    const CheckTexts& t = checkTexts();
    bool everySaveWritten = true;
    // Rows added or deleted during the run do not change how far it goes; a
    // deleted row reads as blank.
    const int rowCount = context.table.rowCount();
    for (int row = 1; row < rowCount; ++row) {
        if (shutdownBegun) return everySaveWritten;
        if (context.table.isUpdatable(row))
            updateRow(context, row);
        else
            showWorkerMessage(context, t.blankRowText, t.blankRowTitle);
        if (shutdownBegun) return everySaveWritten;
        everySaveWritten = saveTable(context) && everySaveWritten;
        showWorkerStatus(context,
                         text::joinTexts({t.rowPrefix, text::numberToText(row), t.rowSuffix}));
        pause(context);
    }
    showWorkerStatus(context, t.allDone);
    return everySaveWritten;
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

} // namespace lm::checks
