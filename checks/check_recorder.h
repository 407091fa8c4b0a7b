// What a row update leaves besides its cells: for each of the six checks the
// cells it wrote and the facts of its fetch, and the link audit of the
// partner page. A worker hands the record of a row to the recorder after the
// row's table save; the history store keeps it.
#pragma once

#include "checks/check_kinds.h"
#include "net/fetch.h"
#include "page/link_audit.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lm::checks {

// An engine's answer that refuses the request (403, 429): its page holds no
// result, whatever the cell shows.
inline bool engineRefused(long httpStatus) {
    return httpStatus == 403 || httpStatus == 429;
}

struct CheckRecord {
    CheckKind kind = CheckKind::Backlink;
    bool ran = false;      // false: shutdown began before it, or the row update stopped
    bool answered = false; // an HTTP answer came back; otherwise the cells stayed as they were
    // The check's cells (GBK) as they stand right after it, in the order of
    // its columns (CheckKindInfo::columns).
    std::vector<std::string> cells;
    net::FetchFacts facts;
    // Counts and the snapshot: whether the engine's pattern was found on the
    // page. Empty for the backlink check.
    std::optional<bool> patternFound;
    // Counts: the number the engine's page showed, read as a number, or
    // nothing when it showed none.
    std::optional<std::int64_t> count;

    // A count or snapshot the engine's page did not show: no answer, an
    // answer of 403 or 429, or a page without the pattern. The cell then
    // holds a default ("0", "不在首页"), never a real count.
    bool noCountOnEnginePage() const {
        return !answered || engineRefused(facts.status) || !patternFound.value_or(false);
    }
    // The count as a fact: nothing when the engine's page did not show one,
    // whatever the cell holds.
    std::optional<std::int64_t> knownCount() const {
        return noCountOnEnginePage() ? std::nullopt : count;
    }
};

struct RowRecord {
    int row = 0;
    // The update run the row update belongs to, a number this process gives
    // each run (updateRunNumber); 0: a run of its own.
    std::uint64_t run = 0;
    // The partner as the row named it when its update began (GBK, as typed).
    std::string domain;  // column 4
    std::string target;  // column 1
    std::string keyword; // column 2
    std::chrono::system_clock::time_point checkedAt;
    std::array<CheckRecord, CheckKinds> checks;
    std::optional<page::LinkAudit> audit; // when the backlink check's page was read
    // The backlink check's page, until the audit has read it; empty after.
    std::string backlinkPage;
    bool auditPending = false; // the backlink check ran: its page awaits the audit

    const CheckRecord& check(CheckKind kind) const {
        return checks[static_cast<std::size_t>(kind)];
    }
    CheckRecord& check(CheckKind kind) { return checks[static_cast<std::size_t>(kind)]; }
};

// Reads the link audit of the page a record keeps, then lets the page go.
// The audit only reads: it changes no cell. Throws nothing; without memory
// for it the record has no audit.
void auditRecordedPage(RowRecord& record);

// A new number for an update run, never 0, unique within the process: the
// records of one run carry it, so that a store tells runs apart by it
// rather than by the clock.
std::uint64_t updateRunNumber();

class CheckRecorder {
  public:
    virtual ~CheckRecorder() = default;
    // Keeps a record, its audit read. Must not throw; a recorder that fails
    // keeps that to itself.
    virtual void record(const RowRecord& record) = 0;
    // What a worker calls after the row's table save: hands the record over
    // for good. By default the audit is read and the record kept at once, on
    // the worker's thread.
    virtual void recordRow(RowRecord&& record) {
        auditRecordedPage(record);
        this->record(record);
    }
    // Returns once every record handed over is kept. Workers call it before
    // their last status text, so that what they found is there to be read.
    virtual void flush() {}
};

} // namespace lm::checks
