// Row updates and the two background workers that drive them.
#pragma once

#include "checks/check_recorder.h"
#include "checks/engine_hosts.h"
#include "checks/user_feedback.h"
#include "net/fetch.h"
#include "table/link_table.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace lm::checks {

// The end of a program's dealings with its workers, owned by the program and
// watched by every worker whose context names it.
class Shutdown {
  public:
    // From now on no worker watching this shutdown calls the feedback or the
    // delay and none starts a save; a save under way has been written when
    // this returns. A worker that was already inside a feedback call may
    // still be waiting there, and one inside a fetch goes on with its check
    // and may write cells, so the table, the feedback and whatever the delay
    // reads must stay alive: the program ends the process right after this
    // (endProcess), so that no destructor runs under a running worker.
    void begin(table::LinkTable& table);
    bool begun() const { return begun_; }

  private:
    std::atomic<bool> begun_{false};
};

// The user's stop of the updates under way: every run started before a
// request ends after the check under way. request() may be called from any
// thread and from a signal handler.
class UpdateStop {
  public:
    void request() { requests_.fetch_add(1); }
    std::uint32_t requests() const { return requests_.load(); }

  private:
    std::atomic<std::uint32_t> requests_{0};
    static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
};

// What a worker works with. The table, the feedback and the shutdown must
// outlive every worker: the program keeps them until the process ends.
struct WorkerContext {
    table::LinkTable& table;
    std::filesystem::path tableFile;
    EngineHosts hosts;
    std::function<std::int32_t()> delay; // milliseconds, read at every pause
    UserFeedback& feedback;
    // Gets the record of every updated row after its save; none: nothing is
    // recorded and the link audit does not run. Must outlive every worker.
    CheckRecorder* recorder = nullptr;
    // The bounds of every page fetch.
    net::FetchLimits limits{};
    // Watched before every step; none: the procedure runs to its end.
    const Shutdown* shutdown = nullptr;
    // Watched before every check; the run stops once it has had more
    // requests than `stopsSeen`, the count when the run was started.
    const UpdateStop* stop = nullptr;
    std::uint32_t stopsSeen = 0;
};

// A row may be updated when its target (column 1), or else its domain
// (column 4), is longer than two bytes.
bool isUpdatable(const table::LinkTable& table, int row);
bool isUpdatable(const table::LinkTable& table, table::RowId row);

// The status line, unless shutdown has begun.
void showWorkerStatus(const WorkerContext& context, std::string_view text);

// The six checks on one row, in order; no save, no completeness test. False
// when a check's page gave no answer (that check left its cells alone).
[[nodiscard]] bool updateRow(const WorkerContext& context, int row);

// How an update procedure went.
struct UpdateOutcome {
    bool everySaveWritten = true;  // also true when it made no save
    bool everyPageAnswered = true; // no check met a page that gave no answer
    bool stopped = false;          // the user stopped it (UpdateStop)
};

// The two procedures, on the calling thread. Update-selected updates the
// cursor row as it is when the procedure starts; update-all walks the rows
// 1 to the row count as they are at its start, pausing for the delay after
// every row. Both follow each row by its identity: a row moved by deletes or
// additions above it keeps its results, and a row deleted before or during
// its update is dropped from the run (nothing of it is saved or recorded).
// Both save after every row, also after a row they could not update, and tell
// the user through the feedback; they report each row updated, once it is
// saved and its record handed over (rowDone), and then the run's end
// (runEnded). A stop ends them after the check under way: the row keeps the
// cells of its finished checks and is saved and recorded, and the last
// status text is "已停止更新".
UpdateOutcome updateSelected(const WorkerContext& context);
UpdateOutcome updateAll(const WorkerContext& context);

// Start the procedures on new detached threads and return at once; false when
// no thread could be started. Nothing joins the threads: any number may run,
// and each ends with its procedure or with the process.
[[nodiscard]] bool startUpdateSelectedWorker(WorkerContext context);
[[nodiscard]] bool startUpdateAllWorker(WorkerContext context);

// Every way out of a program whose workers or window may still run goes
// through here: flush the C streams and end the process at once with
// `exitCode`, running no destructor and no exit handler.
[[noreturn]] void endProcess(int exitCode);

} // namespace lm::checks
