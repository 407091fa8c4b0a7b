// The check recorder: the seam through which a worker hands over the record
// of each row it updated. It carries the record and nothing else; what
// becomes of it (the link audit, the store) is the implementer's business.
#pragma once

#include "checks/row_record.h"

namespace lm::checks {

class CheckRecorder {
  public:
    virtual ~CheckRecorder() = default;
    // Takes a row's record for good, after the row's table save. Must not
    // throw; a recorder that fails keeps that to itself.
    virtual void record(RowRecord&& record) = 0;
    // Returns once every record handed over is kept. Workers call it before
    // their last status text, so that what they found is there to be read.
    virtual void flush() {}
};

} // namespace lm::checks
