/*
 * Numbers update runs from one atomic counter; pre-increment makes the first number 1.
 */
#include "checks/row_record.h"

#include <atomic>

namespace lm::checks {

std::uint64_t updateRunNumber() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

} // namespace lm::checks
