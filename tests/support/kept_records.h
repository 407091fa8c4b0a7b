// A check recorder that keeps every record it is handed, from any thread, and
// the fetch facts of a partner page that answered: for the tests of the
// recorder seam and of the audit.
#pragma once

#include "checks/check_recorder.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace lm::testsupport {

class Recorder : public checks::CheckRecorder {
  public:
    void record(checks::RowRecord&& record) override {
        std::lock_guard lock(mutex_);
        records_.push_back(std::move(record));
    }
    std::vector<checks::RowRecord> records() const {
        std::lock_guard lock(mutex_);
        return records_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<checks::RowRecord> records_;
};

// What a complete 200 answer from the partner's home page tells besides its body.
inline net::FetchFacts pageFacts(std::string contentType = "") {
    net::FetchFacts facts;
    facts.finalAddress = "http://partner.example/";
    facts.status = 200;
    facts.contentType = std::move(contentType);
    facts.end = net::FetchEnd::Complete;
    facts.noAnswer = net::NoAnswerReason::None;
    return facts;
}

} // namespace lm::testsupport
