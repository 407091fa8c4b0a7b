// Row updates and the two background workers that drive them.
#pragma once

#include "checks/engine_hosts.h"
#include "checks/user_feedback.h"
#include "table/link_table.h"

#include <cstdint>
#include <filesystem>
#include <functional>

namespace lm::checks {

// What a worker works with. The table and the feedback must outlive every
// worker: the program keeps them until the process ends.
struct WorkerContext {
    table::LinkTable& table;
    std::filesystem::path tableFile;
    EngineHosts hosts;
    std::function<std::int32_t()> delay; // milliseconds, read at every pause
    UserFeedback& feedback;
};

// The six checks on one row, in order; no save, no completeness test.
void updateRow(const WorkerContext& context, int row);

// The two procedures, on the calling thread.
void updateSelected(const WorkerContext& context);
void updateAll(const WorkerContext& context);

// Start the procedures on new detached threads and return at once.
void startUpdateSelectedWorker(WorkerContext context);
void startUpdateAllWorker(WorkerContext context);

// From now on workers show nothing more and start no new save; returns once
// a save under way has completed. Called once when the program ends.
void beginShutdown(table::LinkTable& table);

} // namespace lm::checks
