// What a row update leaves besides its cells: for each of the six checks the
// cells it wrote and the facts of its fetch, and the link audit of the
// partner page, first as the page to read, then as the audit's reading. Plain
// data: a worker hands it to the recorder after the row's table save, and
// the history keeps it.
#pragma once

#include "checks/check_kinds.h"
#include "net/fetch.h"
#include "page/link_audit.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lm::checks {

// What one check of a row found; each check returns its own.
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
    // its columns (CheckKindInfo::columns): those it wrote, or those it left
    // alone when the page gave no answer.
    std::vector<std::string> cells{};
    net::FetchFacts facts{}; // of the check's one fetch
    // Counts and the snapshot, when the page answered: whether the engine's
    // pattern was found on it. Empty for the backlink check.
    std::optional<bool> patternFound{};
    // Counts: the number the engine's page showed, read as a number, or
    // nothing when it showed none.
    std::optional<std::int64_t> count{};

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

// The backlink check's page as it was fetched (empty when it gave no
// answer), waiting for the link audit to read it.
struct PageToAudit {
    std::string body;
};

// The link audit of a row: none while the backlink check has not run (or
// when no memory was left to read the page), the page while the audit has
// not read it, and the audit's reading once it has. The audit only reads:
// it changes no cell.
using RowAudit = std::variant<std::monostate, PageToAudit, page::LinkAudit>;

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
    RowAudit audit;

    const CheckRecord& check(CheckKind kind) const {
        return checks[static_cast<std::size_t>(kind)];
    }
    CheckRecord& check(CheckKind kind) { return checks[static_cast<std::size_t>(kind)]; }
    // The audit's reading, once the audit has read the page; none before.
    const page::LinkAudit* auditResult() const { return std::get_if<page::LinkAudit>(&audit); }
    page::LinkAudit* auditResult() { return std::get_if<page::LinkAudit>(&audit); }
    // The page the audit has yet to read; none once it has (or without one).
    const PageToAudit* pageToAudit() const { return std::get_if<PageToAudit>(&audit); }
};

// A new number for an update run, never 0, unique within the process: the
// records of one run carry it, so that a store tells runs apart by it
// rather than by the clock.
std::uint64_t updateRunNumber();

} // namespace lm::checks
