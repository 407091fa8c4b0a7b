// The link audit over real row updates against the loopback web, each record
// handed through the audit stage: for each partner page the cells the
// backlink check writes (which the audit must leave exactly as they are) and
// the audit's own reading of the page.
#include "checks/check_recorder.h"
#include "checks/workers.h"
#include "history/audit_stage.h"
#include "support/fake_web.h"
#include "support/files.h"
#include "support/kept_records.h"
#include "support/recording_feedback.h"
#include "support/temp_dir.h"
#include "table/link_table.h"
#include "text/codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace lm::testsupport;
using namespace lm::checks;
using namespace lm::net;
using namespace lm::page;
namespace col = lm::table::col;

std::string pageFile(const std::string& name) {
    return readFile(std::filesystem::path(LM_TEST_DATA_DIR) / "audit" / name);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

struct AuditCase {
    std::string file; // under tests/data/audit, UTF-8 text
    bool sendAsGbk;   // convert to GBK before serving
    int status;
    std::string contentType; // empty: none sent
    // What the backlink check writes into columns 5 and 11, worked out from
    // the check's own rules.
    std::string backlink, quality;
    std::string verdict, reason;
    std::string anchorText; // of the best link
    std::string rel;
    int outbound, followable;
    bool noindex;
};

void PrintTo(const AuditCase& c, std::ostream* os) {
    *os << c.file;
}

const AuditCase Cases[] = {
    // UTF-8 and https: the check sees no link at all; a browser sees it.
    {"utf8_https_keyword.html", false, 200, "text/html; charset=utf-8", "没有链接", "无", "linked",
     "", "我的关键词", "", 2, 2, false},
    {"protocol_relative.html", true, 200, "text/html", "没有链接", "无", "linked", "", "我的关键词",
     "", 1, 1, false},
    {"rel_nofollow_ugc.html", true, 200, "text/html", "正常", "1|1", "linked_not_followable", "",
     "我的关键词", "nofollow ugc", 1, 0, false},
    {"rel_sponsored.html", true, 200, "text/html", "正常", "1|限制", "linked_not_followable", "",
     "我的关键词", "sponsored", 1, 0, false},
    {"robots_nofollow.html", true, 200, "text/html", "正常", "2|限制", "linked_not_followable", "",
     "我的关键词", "", 2, 0, true},
    {"keyword_in_img_alt.html", true, 200, "text/html", "正常", "1|限制", "linked", "",
     "我的关键词", "", 1, 1, false},
    {"keyword_as_entities.html", true, 200, "text/html", "U8码或可疑", "U8码或可疑", "linked", "",
     "我的关键词", "", 1, 1, false},
    // No charset anywhere: the detector finds GBK.
    {"gbk_undeclared.html", true, 200, "", "正常", "1|限制", "linked", "", "我的关键词", "", 1, 1,
     false},
    // A link a reader never sees counts for the check, not for the audit.
    {"link_in_comment.html", true, 200, "text/html", "正常", "1|限制", "not_linked", "", "", "", 0,
     0, false},
    {"link_in_script.html", true, 200, "text/html", "正常", "1|限制", "not_linked", "", "", "", 0,
     0, false},
    {"base_href.html", true, 200, "text/html", "没有链接", "无", "linked", "", "我的关键词", "", 1,
     1, false},
    // The followable link without the keyword ranks before the nofollow one with it.
    {"other_anchor_text.html", true, 200, "text/html", "正常", "2|1", "linked_other_text", "",
     "别的文字", "", 2, 1, false},
    {"challenge_403.html", false, 403, "text/html", "没有链接", "无", "blocked", "http_status", "",
     "", 0, 0, false},
    {"challenge_200.html", true, 200, "text/html", "没有链接", "无", "blocked", "challenge", "", "",
     0, 0, false},
    {"link_in_comment.html", true, 500, "text/html", "正常", "1|限制", "not_fetched", "http_status",
     "", "", 0, 0, false},
    {"utf8_https_keyword.html", false, 200, "image/png", "没有链接", "无", "not_html", "", "", "",
     0, 0, false},
};

struct Row {
    FakeWeb web;
    TempDir dir;
    lm::table::LinkTable table;
    RecordingFeedback feedback;
    Recorder recorder;
    lm::history::AuditStage stage{recorder};

    explicit Row(const std::string& domain) {
        table.appendPartnerRow();
        table.setCellText(1, col::Target, "mysite.example");
        table.setCellText(1, col::Keyword, lm::text::gbk("我的关键词"));
        table.setCellText(1, col::Domain, domain);
    }
    RowRecord update() {
        const WorkerContext context{table, dir / "data.txt", web.engineHosts(),
                                    {},    feedback,         &stage};
        updateAll(context);
        const auto records = recorder.records();
        EXPECT_EQ(records.size(), 1u);
        return records.empty() ? RowRecord{} : records.front();
    }
    std::string cell(int column) const { return lm::text::toUtf8(table.cellText(1, column)); }
};

class LinkAuditPages : public testing::TestWithParam<AuditCase> {};

TEST_P(LinkAuditPages, CellsStayAsTheCheckWritesThemAndTheAuditReadsThePage) {
    const AuditCase& c = GetParam();
    Row row("");
    row.table.setCellText(1, col::Domain, row.web.domain("p"));
    std::string bytes = pageFile(c.file);
    if (c.sendAsGbk) bytes = lm::text::gbk(bytes);
    HttpReply reply = HttpReply::page(bytes, c.status);
    reply.headers.clear();
    if (!c.contentType.empty()) reply.header("Content-Type", c.contentType);
    row.web.serveReply(partnerTarget("p"), reply);

    const RowRecord record = row.update();

    EXPECT_EQ(row.cell(col::Backlink), c.backlink);
    EXPECT_EQ(row.cell(col::Quality), c.quality);
    const CheckRecord& backlink = record.check(CheckKind::Backlink);
    EXPECT_EQ(backlink.cells, (std::vector<std::string>{row.table.cellText(1, col::Backlink),
                                                        row.table.cellText(1, col::Quality)}));
    EXPECT_EQ(backlink.facts.status, c.status);
    ASSERT_TRUE(record.auditResult());
    const LinkAudit& audit = *record.auditResult();
    EXPECT_EQ(auditVerdictCode(audit.verdict), c.verdict);
    EXPECT_EQ(audit.reason, c.reason);
    EXPECT_EQ(audit.outbound, c.outbound);
    EXPECT_EQ(audit.followableOutbound, c.followable);
    EXPECT_EQ(audit.noindex, c.noindex);
    if (c.anchorText.empty()) {
        EXPECT_EQ(audit.best, -1);
        return;
    }
    ASSERT_GE(audit.best, 0);
    const LinkToUser& best = audit.links[static_cast<std::size_t>(audit.best)];
    EXPECT_EQ(best.anchorText, c.anchorText);
    std::string rel;
    for (const auto& word : best.rel)
        rel += (rel.empty() ? "" : " ") + word;
    EXPECT_EQ(rel, c.rel);
    EXPECT_NE(best.snippet.find(best.href), std::string::npos) << best.snippet;
}

INSTANTIATE_TEST_SUITE_P(Pages, LinkAuditPages, testing::ValuesIn(Cases), [](const auto& info) {
    std::string name = info.param.file.substr(0, info.param.file.find('.'));
    name += "_" + std::to_string(info.param.status);
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name + "_" + std::to_string(info.index);
});

TEST(LinkAudit, BaseAndRedirectsDecideWhereLinksPoint) {
    Row row("");
    row.table.setCellText(1, col::Domain, row.web.domain("redir"));
    const std::string port = std::to_string(row.web.server().port());
    const std::string moved = "http://localhost:" + port + "/moved";
    row.web.serveReply(partnerTarget("redir"), HttpReply::redirect(moved));
    row.web.serve("/moved", replaced(pageFile("after_redirect.html"), "{port}", port));

    const RowRecord record = row.update();

    EXPECT_EQ(row.cell(col::Backlink), "正常");
    EXPECT_EQ(row.cell(col::Quality), "4|限制");
    EXPECT_EQ(record.check(CheckKind::Backlink).facts.finalAddress, moved);
    ASSERT_TRUE(record.auditResult());
    EXPECT_STREQ(auditVerdictCode(record.auditResult()->verdict), "linked");
    // Links to the page's own host after the redirect are not outbound.
    EXPECT_EQ(record.auditResult()->outbound, 2);

    Row based("");
    based.table.setCellText(1, col::Domain, based.web.domain("p"));
    based.web.serve(partnerTarget("p"), pageFile("base_href.html"));
    const RowRecord withBase = based.update();
    ASSERT_TRUE(withBase.auditResult());
    ASSERT_EQ(withBase.auditResult()->links.size(), 1u);
    EXPECT_EQ(withBase.auditResult()->links[0].url, "http://mysite.example/blog/");
}

// Some servers compress without being asked: the audit reads the page the
// compressed bytes hold, and the request still asks for no compression.
TEST(LinkAudit, GzipAnswerNobodyAskedForIsRead) {
    Row row("");
    row.table.setCellText(1, col::Domain, row.web.domain("p"));
    const std::string page = "<meta charset=gbk><a href=\"http://mysite.example/\">" +
                             lm::text::gbk("我的关键词") + "</a>";
    z_stream stream{};
    ASSERT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string gzip(256, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(page.data()));
    stream.avail_in = static_cast<uInt>(page.size());
    stream.next_out = reinterpret_cast<Bytef*>(gzip.data());
    stream.avail_out = static_cast<uInt>(gzip.size());
    ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    gzip.resize(stream.total_out);
    deflateEnd(&stream);
    HttpReply reply = HttpReply::page(gzip);
    reply.header("Content-Encoding", "gzip");
    row.web.serveReply(partnerTarget("p"), reply);

    const RowRecord record = row.update();

    ASSERT_TRUE(record.auditResult());
    EXPECT_STREQ(auditVerdictCode(record.auditResult()->verdict), "linked");
    EXPECT_EQ(record.check(CheckKind::Backlink).facts.contentEncoding, "gzip");
    for (const HttpRequest& request : row.web.server().requests())
        EXPECT_EQ(request.raw.find("ccept-Encoding"), std::string::npos) << request.raw;
}

TEST(LinkAudit, UnreachablePartnerKeepsItsCellsAndIsNotFetched) {
    std::string closed;
    {
        HttpTestServer gone;
        closed = gone.authority();
    }
    Row row(closed);
    row.table.setCellText(1, col::Backlink, "旧");
    const RowRecord record = row.update();
    EXPECT_EQ(row.table.cellText(1, col::Backlink), "旧");
    EXPECT_FALSE(record.check(CheckKind::Backlink).answered);
    ASSERT_TRUE(record.auditResult());
    EXPECT_STREQ(auditVerdictCode(record.auditResult()->verdict), "not_fetched");
    EXPECT_EQ(record.auditResult()->reason, "refused");
}

TEST(LinkAudit, EngineVerificationPageIsNoCountNotAZero) {
    Row row("");
    row.table.setCellText(1, col::Domain, row.web.domain("p"));
    row.web.serve(partnerTarget("p"), "<a href=\"http://mysite.example/\">我的关键词</a>");
    row.web.serve(googleTarget(row.web.domain("p")), "找到约 1,234 条结果");
    row.web.serveReply(baiduTarget(row.web.domain("p")),
                       HttpReply::page(lm::text::gbk("<title>安全验证</title>请输入验证码"), 429));

    const RowRecord record = row.update();

    EXPECT_EQ(row.cell(col::BaiduIndex), "0");
    const CheckRecord& baidu = record.check(CheckKind::BaiduIndex);
    EXPECT_EQ(baidu.facts.status, 429);
    EXPECT_EQ(baidu.patternFound, false);
    EXPECT_TRUE(baidu.noCountOnEnginePage());
    const CheckRecord& google = record.check(CheckKind::GoogleIndex);
    EXPECT_EQ(google.patternFound, true);
    EXPECT_FALSE(google.noCountOnEnginePage());
    EXPECT_EQ(google.cells, std::vector<std::string>{row.table.cellText(1, col::GoogleIndex)});
    for (const CheckRecord& check : record.checks)
        EXPECT_TRUE(check.ran);
}

// Broken and hostile bytes give a verdict, never a crash or a hang.
TEST(LinkAudit, BrokenPagesGiveAVerdict) {
    const FetchFacts facts = pageFacts();
    const std::string nested(200000, '<');
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<div><a href=\"http://x.example/\">";
    const std::string pages[] = {
        "",
        std::string("\0\0\0<a href=\"http://mysite.example/\">k</a>", 40),
        nested,
        deep,
        "<a href=\"http://mysite.example/\"",
        "\xFF\xFE<\0a\0",
        "<meta charset=\"utf-16\"><a href=\"http://mysite.example/\">\xC3\x28</a>",
        "<a href=\"http://[::1\">x</a><a href=\"javascript:alert(1)\">x</a><a "
        "href=\"mailto:a@b\">x</a>",
        "<meta charset=gbk><a href=\"http://mysite.example/\">\xFF\xFF\x80\x81k</a>",
        "<meta charset=x-unknown-set><a href=\"http://mysite.example/\">k</a>",
    };
    for (const std::string& page : pages) {
        const LinkAudit audit = auditLinks(page, facts, "mysite.example", "k");
        EXPECT_GE(auditVerdictRank(audit.verdict), 0);
    }
    const LinkAudit truncated = auditLinks(
        "<p>cut",
        [&] {
            FetchFacts f = facts;
            f.end = FetchEnd::Cap;
            return f;
        }(),
        "mysite.example", "k");
    EXPECT_STREQ(auditVerdictCode(truncated.verdict), "not_fetched");
    EXPECT_EQ(truncated.reason, "cap");
}

} // namespace

namespace {

// A recorder that fails changes nothing of the update: every row is updated
// and saved, and the status texts are those of a run without one.
TEST(CheckRecorderSeam, FailingRecorderNeitherStopsNorChangesTheUpdate) {
    struct Failing : CheckRecorder {
        int calls = 0;
        void record(RowRecord&&) override {
            ++calls;
            throw std::runtime_error("disk full");
        }
    };
    const auto run = [](CheckRecorder* recorder) {
        Row row("");
        row.table.setCellText(1, col::Domain, row.web.domain("p"));
        row.table.appendPartnerRow();
        row.table.setCellText(2, col::Domain, row.web.domain("q"));
        row.web.serve(partnerTarget("p"), "<a href=\"http://mysite.example/\">我的关键词</a>");
        const WorkerContext context{row.table, row.dir / "data.txt", row.web.engineHosts(),
                                    {},        row.feedback,         recorder};
        const UpdateOutcome outcome = updateAll(context);
        lm::table::LinkTable saved;
        EXPECT_TRUE(saved.load(row.dir / "data.txt"));
        return std::make_tuple(outcome.everySaveWritten, outcome.everyPageAnswered,
                               row.feedback.statuses(), saved.snapshot().rowCount(),
                               row.cell(col::Backlink), row.cell(col::Quality));
    };
    Failing failing;
    EXPECT_EQ(run(&failing), run(nullptr));
    EXPECT_EQ(failing.calls, 2);
}

} // namespace

namespace {

// Anchor text as a reader sees it: white space between elements kept as one
// blank, runs of blanks and no-break spaces collapsed, entities decoded.
TEST(LinkAudit, AnchorTextIsWhatAReaderSees) {
    const FetchFacts facts = pageFacts("text/html; charset=utf-8");
    const LinkAudit audit = auditLinks(
        "<a href='http://WWW.MySite.example/blog/x'>\n  <b>my</b> <i>key</i>&nbsp;&amp;\tword "
        "</a><a href='http://mysite.example/other'>elsewhere</a>",
        facts, "mysite.example/blog/", "KEY");
    ASSERT_EQ(audit.links.size(), 1u); // the path must start with the target's
    EXPECT_EQ(audit.links[0].anchorText, "my key & word");
    EXPECT_TRUE(audit.links[0].hasKeyword); // letter case aside
    EXPECT_STREQ(auditVerdictCode(audit.verdict), "linked");
}

} // namespace

namespace {

// The audit turns a page into UTF-8 a piece at a time: a character that a
// piece's end cuts (a two-byte GBK or a four-byte GB18030 character) must
// read whole. The anchor text straddles every power of two from 4 KB to
// 64 KB, at every byte offset of its characters.
TEST(LinkAudit, CharactersCutBetweenPiecesReadWhole) {
    const std::string text = "中文😀"; // 2 + 2 + 4 bytes in GB18030
    std::string anchorText;
    for (int i = 0; i < 40; ++i)
        anchorText += text;
    const std::string head = "<meta charset=gb18030><p>";
    const std::string startTag = "<a href=\"http://mysite.example/\">";
    const std::string anchorBytes = lm::text::fromUtf8(anchorText);
    for (std::size_t cut = 4096; cut <= 65536; cut *= 2) {
        for (std::size_t shift = 0; shift < 8; ++shift) {
            // The cut falls `shift` bytes into the middle of the anchor text.
            const std::size_t before = cut - anchorBytes.size() / 2 - startTag.size() + shift;
            const std::string page =
                head + std::string(before - head.size(), 'x') + startTag + anchorBytes + "</a>";
            const LinkAudit audit = auditLinks(page, pageFacts(), "mysite.example", "k");
            ASSERT_EQ(audit.links.size(), 1u) << cut << " + " << shift;
            EXPECT_EQ(audit.links[0].anchorText, anchorText) << cut << " + " << shift;
        }
    }
}

} // namespace
