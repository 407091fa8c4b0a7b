// The update-selected and update-all procedures and the detached worker
// threads that run them.
#pragma once

#include "checks/worker_context.h"

namespace lm::checks {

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

} // namespace lm::checks
