/*
 * Answers a worker's shutdown and stop questions; a null watcher means never.
 */
#include "checks/worker_context.h"

namespace lm::checks {

bool shutdownBegun(const WorkerContext& context) {
    return context.shutdown != nullptr && context.shutdown->begun();
}

bool stopRequested(const WorkerContext& context) {
    // Any request after the run's starting count makes the counts differ.
    return context.stop != nullptr && context.stop->requests() != context.stopsSeen;
}

void showWorkerStatus(const WorkerContext& context, std::string_view text) {
    if (!shutdownBegun(context)) context.feedback.showStatus(text);
}

} // namespace lm::checks
