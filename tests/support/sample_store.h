// A check store to go with the showcase table: the last update of each
// partner with the facts of its checks and the link audit of its page, for
// the pictures of the window's tips and details.
#pragma once

#include "checks/check_recorder.h"
#include "checks/link_audit.h"
#include "history/check_store.h"
#include "support/sample_table.h"
#include "text/codec.h"

#include <filesystem>
#include <string>

namespace lm::testsupport {

// Records one update of every partner row of `table` (a showcase table) in
// `file`. The partner page of row 3, whose link cell says "没有链接", is UTF-8
// and links with https: the audit finds the link the regular reading missed.
inline bool writeSampleStore(const table::LinkTable& table, const std::filesystem::path& file) {
    auto opened = history::CheckStore::openForWriting(file);
    if (!opened.store) return false;
    const auto when = std::chrono::system_clock::now() - std::chrono::hours(2);
    for (int row = 1; row < table.rowCount(); ++row) {
        if (table.cellText(row, table::col::Backlink).empty()) continue;
        checks::RowRecord record;
        record.row = row;
        record.domain = table.cellText(row, table::col::Domain);
        record.target = table.cellText(row, table::col::Target);
        record.keyword = table.cellText(row, table::col::Keyword);
        record.checkedAt = when + std::chrono::minutes(row);
        const std::string keyword = text::toUtf8(record.keyword);
        const std::string page =
            row == 3
                ? "<html><head><meta charset=\"utf-8\"></head><body><p>友情链接：</p>"
                  "<a href=\"https://www.mysite.example/\" title=\"" +
                      keyword + "\">" + keyword +
                      "</a> <a href=\"http://www.other.example/\">其他</a></body></html>"
                : text::gbk("<html><body><a href=\"http://www.mysite.example/\">" + keyword +
                            "</a> <a href=\"http://www.other.example/\">其他</a></body></html>");
        for (std::size_t i = 0; i < checks::kCheckKinds; ++i) {
            checks::CheckRecord& check = record.checks[i];
            check.kind = static_cast<checks::CheckKind>(i);
            check.ran = check.answered = true;
            const bool backlink = check.kind == checks::CheckKind::Backlink;
            const int column = backlink ? table::col::Backlink : static_cast<int>(i) + 5;
            check.cells.push_back(table.cellText(row, column));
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
            check.facts.end = checks::FetchEnd::Complete;
            check.facts.noAnswer = checks::NoAnswerReason::None;
            if (!backlink) check.patternFound = true;
        }
        record.audit =
            checks::auditLinks(page, record.checks[0].facts, record.target, record.keyword);
        opened.store->record(record);
    }
    return true;
}

} // namespace lm::testsupport
