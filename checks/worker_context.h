// What a worker works with: the table and its file, the engines, the delay,
// the two seams (the user feedback and the check recorder), the fetch limits
// and what ends its run early. The checks, the row update and the
// procedures all take it; it knows none of them.
#pragma once

#include "checks/check_recorder.h"
#include "checks/engine_hosts.h"
#include "checks/shutdown.h"
#include "checks/user_feedback.h"
#include "net/fetch.h"
#include "table/link_table.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace lm::checks {

// The table, the feedback and the shutdown must outlive every worker: the
// program keeps them until the process ends.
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
    // Held by the worker's copy of its context until its thread ends: a
    // program that keeps a weak copy learns when its last worker has gone.
    std::shared_ptr<const void> lifetime{};
};

bool shutdownBegun(const WorkerContext& context);
// The user asked the run to stop since it started.
bool stopRequested(const WorkerContext& context);

// The status line, unless shutdown has begun.
void showWorkerStatus(const WorkerContext& context, std::string_view text);

} // namespace lm::checks
