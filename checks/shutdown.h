// The ways the workers' runs end early: the program's shutdown, the user's
// stop, and the end of the process itself.
#pragma once

#include "table/link_table.h"

#include <atomic>
#include <cstdint>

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

// Every way out of a program whose workers or window may still run goes
// through here: flush the C streams and end the process at once with
// `exitCode`, running no destructor and no exit handler.
[[noreturn]] void endProcess(int exitCode);

} // namespace lm::checks
