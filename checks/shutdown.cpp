/*
 * Marks shutdown begun, halts table saving, and ends the process.
 */
#include "checks/shutdown.h"

#include <cstdio>
#include <cstdlib>

namespace lm::checks {

void Shutdown::begin(table::LinkTable& table) {
    begun_ = true;
    table.stopSaving();
}

void endProcess(int exitCode) {
    // _Exit flushes no stdio buffers itself.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

} // namespace lm::checks
