// The audit's fixture pages as cases, one per page: tests/data/audit/NAME.html
// is the page and NAME.expect beside it says how it is served and what is
// expected of it, one "key: value" a line ("#" starts a comment line):
//
//   status: 200                  the answer's status
//   content-type: text/html      the Content-Type sent; empty: none
//   send-as: gbk                 the page's UTF-8 turned into GBK, or utf-8
//   backlink: 正常               what the backlink check writes in column 5
//   quality: 1|限制              and in column 11
//   verdict: linked              the audit's verdict code
//   reason:                      its reason code, or empty
//   anchor-text: 我的关键词      the best link's text; empty: no link
//   rel: nofollow ugc            the best link's rel words
//   outbound: 1                  links to other hosts
//   followable-outbound: 1       of them, those a search engine follows
//   noindex: no                  yes when the page asks not to be indexed
//
// Adding a case is adding the two files. A key this reader does not know, or
// a case without a verdict, fails the test that reads them.
#pragma once

#include "page/link_audit.h"
#include "text/codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace lm::testsupport {

struct AuditPageCase {
    std::string name; // NAME of NAME.html and NAME.expect
    std::string page; // the bytes served
    int status = 200;
    std::string contentType;
    std::string backlink, quality;
    std::string verdict, reason;
    std::string anchorText, rel;
    int outbound = 0, followableOutbound = 0;
    bool noindex = false;
};

inline void PrintTo(const AuditPageCase& c, std::ostream* os) {
    *os << c.name;
}

inline std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline AuditPageCase auditPageCase(const std::filesystem::path& expect) {
    AuditPageCase c;
    c.name = expect.stem().string();
    const std::string text = fileBytes(expect);
    bool gbk = false;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line.front() == '#') continue;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            throw std::runtime_error(expect.string() + ": no \"key: value\" in " + line);
        const std::string key = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        if (key == "status")
            c.status = std::stoi(value);
        else if (key == "content-type")
            c.contentType = value;
        else if (key == "send-as")
            gbk = value == "gbk";
        else if (key == "backlink")
            c.backlink = value;
        else if (key == "quality")
            c.quality = value;
        else if (key == "verdict")
            c.verdict = value;
        else if (key == "reason")
            c.reason = value;
        else if (key == "anchor-text")
            c.anchorText = value;
        else if (key == "rel")
            c.rel = value;
        else if (key == "outbound")
            c.outbound = std::stoi(value);
        else if (key == "followable-outbound")
            c.followableOutbound = std::stoi(value);
        else if (key == "noindex")
            c.noindex = value == "yes";
        else
            throw std::runtime_error(expect.string() + ": unknown key " + key);
    }
    if (c.verdict.empty()) throw std::runtime_error(expect.string() + ": no verdict");
    std::filesystem::path page = expect;
    c.page = fileBytes(page.replace_extension(".html"));
    if (gbk) c.page = text::gbk(c.page);
    return c;
}

// Every case of `folder`, by name.
inline std::vector<AuditPageCase> auditPageCases(const std::filesystem::path& folder) {
    std::vector<AuditPageCase> cases;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".expect") cases.push_back(auditPageCase(entry.path()));
    std::sort(cases.begin(), cases.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    return cases;
}

// Expects of `audit` what case `c` says of the page: the verdict, its reason,
// the outbound counts, noindex and the best link to the user.
inline void expectAuditOfCase(const page::LinkAudit& audit, const AuditPageCase& c) {
    EXPECT_EQ(page::auditVerdictCode(audit.verdict), c.verdict);
    EXPECT_EQ(audit.reason, c.reason);
    EXPECT_EQ(audit.outbound, c.outbound);
    EXPECT_EQ(audit.followableOutbound, c.followableOutbound);
    EXPECT_EQ(audit.noindex, c.noindex);
    if (c.anchorText.empty()) {
        EXPECT_EQ(audit.best, -1);
        return;
    }
    ASSERT_GE(audit.best, 0);
    const page::LinkToUser& best = audit.links[static_cast<std::size_t>(audit.best)];
    EXPECT_EQ(best.anchorText, c.anchorText);
    std::string rel;
    for (const auto& word : best.rel)
        rel += (rel.empty() ? "" : " ") + word;
    EXPECT_EQ(rel, c.rel);
    EXPECT_NE(best.snippet.find(best.href), std::string::npos) << best.snippet;
}

} // namespace lm::testsupport
