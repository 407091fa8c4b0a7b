// A check store to go with the showcase table: the last update of each
// partner with the facts of its checks and the link audit of its page, for
// the pictures of the window's tips and details.
#pragma once

#include "checks/check_recorder.h"
#include "history/check_store.h"
#include "page/link_audit.h"
#include "support/sample_table.h"
#include "text/codec.h"
#include "text/gbk_text.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

namespace lm::testsupport {

// Records sixty daily updates of every partner row of `table` (a showcase
// table) in `file`, the counts growing to what the table shows. The partner
// page of row 3, whose link cell says "没有链接", is UTF-8 and links with
// https: the audit finds the link the regular reading missed. Row 2's page
// lost its link in the last update.
inline bool writeSampleStore(const table::LinkTable& table, const std::filesystem::path& file) {
    auto opened = history::CheckStore::openForWriting(file);
    if (!opened.store) return false;
    constexpr int Days = 60;
    const auto firstDay = std::chrono::system_clock::now() - std::chrono::hours(24 * Days);
    for (int row = 1; row < table.rowCount(); ++row) {
        if (table.cellText(row, table::col::Backlink).empty()) continue;
        for (int day = 0; day < Days; ++day) {
            const bool last = day == Days - 1;
            checks::RowRecord record;
            record.row = row;
            record.domain = table.cellText(row, table::col::Domain);
            record.target = table.cellText(row, table::col::Target);
            record.keyword = table.cellText(row, table::col::Keyword);
            record.checkedAt = firstDay + std::chrono::hours(24 * day) + std::chrono::minutes(row);
            const std::string keyword = text::toUtf8(record.keyword);
            // Row 3's page is UTF-8 and links with https; row 2 dropped its
            // link in the last check.
            const std::string page =
                row == 3 ? "<html><head><meta charset=\"utf-8\"></head><body><p>友情链接：</p>"
                           "<a href=\"https://www.mysite.example/\" title=\"" +
                               keyword + "\">" + keyword +
                               "</a> <a href=\"http://www.other.example/\">其他</a></body></html>"
                : row == 2 && last
                    ? text::gbk("<html><body><a "
                                "href=\"http://www.other.example/\">其他</a></body></html>")
                    : text::gbk(
                          "<html><body><a href=\"http://www.mysite.example/\">" + keyword +
                          "</a> <a href=\"http://www.other.example/\">其他</a></body></html>");
            for (std::size_t i = 0; i < checks::CheckKinds; ++i) {
                checks::CheckRecord& check = record.checks[i];
                check.kind = static_cast<checks::CheckKind>(i);
                check.ran = check.answered = true;
                const bool backlink = check.kind == checks::CheckKind::Backlink;
                const bool snapshot = check.kind == checks::CheckKind::BaiduSnapshot;
                const int column = backlink ? table::col::Backlink : static_cast<int>(i) + 5;
                const std::string shown = table.cellText(row, column);
                if (last || backlink || snapshot) {
                    check.cells.push_back(shown);
                } else {
                    // Counts that grew to what the table shows.
                    const auto now = text::textToInteger(shown);
                    check.cells.push_back(std::to_string(now - (Days - 1 - day) * (now / 150)) +
                                          "(0)");
                }
                if (backlink) check.cells.push_back(table.cellText(row, table::col::Quality));
                check.facts.requestedAddress =
                    backlink ? "http://" + record.domain + "/"
                             : "http://www.engine.example/s?wd=site%3A" + record.domain;
                check.facts.finalAddress = check.facts.requestedAddress;
                check.facts.status = 200;
                check.facts.contentType =
                    backlink && row == 3 ? "text/html; charset=utf-8" : "text/html";
                check.facts.bytesReceived = backlink ? page.size() : 31'000 + 1'000 * i;
                check.facts.duration = std::chrono::milliseconds(180 + 40 * row + 10 * i);
                check.facts.end = net::FetchEnd::Complete;
                check.facts.noAnswer = net::NoAnswerReason::None;
                if (!backlink) check.patternFound = true;
                if (!backlink && !snapshot) check.count = text::textToCount(check.cells.front());
            }
            record.audit =
                page::auditLinks(page, record.checks[0].facts, record.target, record.keyword);
            opened.store->record(std::move(record));
        }
    }
    return true;
}

// Records `days` daily checks of one partner, the last one now: every page
// answered, check k's cell "<1000 + day * (k + 1)>(1)" (a count for the
// engines), no audit. Ten years of them time the history and its window.
inline void recordDailyChecks(history::CheckStore& store, const std::string& domain,
                              const std::string& target, const std::string& keyword, int days) {
    const auto start = std::chrono::system_clock::now() - std::chrono::hours(24 * days);
    for (int day = 0; day < days; ++day) {
        checks::RowRecord record;
        record.row = 1;
        record.domain = domain;
        record.target = target;
        record.keyword = keyword;
        record.checkedAt = start + std::chrono::hours(24 * day);
        for (std::size_t i = 0; i < checks::CheckKinds; ++i) {
            auto& check = record.checks[i];
            check.kind = static_cast<checks::CheckKind>(i);
            check.ran = check.answered = true;
            check.facts.status = 200;
            const int number = 1000 + day * static_cast<int>(i + 1);
            check.cells.push_back(std::to_string(number) + "(1)");
            if (i > 0) check.patternFound = true;
            if (check.kind != checks::CheckKind::Backlink &&
                check.kind != checks::CheckKind::BaiduSnapshot)
                check.count = number;
        }
        store.record(std::move(record));
    }
}

} // namespace lm::testsupport
