// The link audit over real row updates against the loopback web, each record
// handed through the audit stage: for each partner page the cells the
// backlink check writes (which the audit must leave exactly as they are) and
// the audit's reading recorded with them. The audit's own tests are in
// tests/page.
#include "checks/check_recorder.h"
#include "checks/workers.h"
#include "history/audit_stage.h"
#include "support/audit_cases.h"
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

// Fixtures come from the "audit" folder under the test data directory that LM_TEST_DATA_DIR names
// at build time.
std::string pageFile(const std::string& name) {
    return readFile(std::filesystem::path(LM_TEST_DATA_DIR) / "audit" / name);
}

// Each search resumes just past the text put in, so a `to` that itself contains `from` is not
// replaced again. For example, replacing "{port}" with "8123" in "a{port}b{port}" gives
// "a8123b8123".
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// One partner row with its own loopback web, scratch folder, feedback and recorder. Each instance
// serves and records independently of any other Row.
struct Row {
    FakeWeb web;
    TempDir dir;
    lm::table::LinkTable table;
    RecordingFeedback feedback;
    Recorder recorder;
    // The stage is declared after the recorder, so members are built in that order and the
    // recorder exists before the stage takes it. Moving this line above `recorder` would hand the
    // stage an object not yet constructed.
    lm::history::AuditStage stage{recorder};

    // Row 1 is the only partner row. The keyword goes in as GBK bytes, which is the encoding the
    // table cells hold and `cell` converts back from.
    explicit Row(const std::string& domain) {
        table.appendPartnerRow();
        table.setCellText(1, col::Target, "mysite.example");
        table.setCellText(1, col::Keyword, lm::text::gbk("我的关键词"));
        table.setCellText(1, col::Domain, domain);
    }
    // Runs the full update with the audit stage as the recorder, so each record passes through the
    // audit before the Recorder keeps it, and the data file lands in the scratch folder. Exactly
    // one record is expected for the one row. When none arrives, an empty record is returned so
    // the later expectations fail rather than index an empty vector.
    RowRecord update() {
        const WorkerContext context{table, dir / "data.txt", web.engineHosts(),
                                    {},    feedback,         &stage};
        updateAll(context);
        const auto records = recorder.records();
        EXPECT_EQ(records.size(), 1u);
        return records.empty() ? RowRecord{} : records.front();
    }
    // Converts the stored GBK text of row 1 to UTF-8, so tests can compare it with UTF-8 literals.
    std::string cell(int column) const { return lm::text::toUtf8(table.cellText(1, column)); }
};

class LinkAuditPages : public testing::TestWithParam<AuditPageCase> {};

TEST_P(LinkAuditPages, CellsStayAsTheCheckWritesThemAndTheAuditReadsThePage) {
    const AuditPageCase& c = GetParam();
    Row row("");
    row.table.setCellText(1, col::Domain, row.web.domain("p"));
    HttpReply reply = HttpReply::page(c.page, c.status);
    // Clearing the headers leaves the case's content type as the only Content-Type. An empty
    // `contentType` means the reply carries none at all.
    reply.headers.clear();
    if (!c.contentType.empty()) reply.header("Content-Type", c.contentType);
    row.web.serveReply(partnerTarget("p"), reply);

    const RowRecord record = row.update();

    EXPECT_EQ(row.cell(col::Backlink), c.backlink);
    EXPECT_EQ(row.cell(col::Quality), c.quality);
    const CheckRecord& backlink = record.check(CheckKind::Backlink);
    // The record keeps the raw table texts (not the UTF-8 form `cell` returns), in the order
    // Backlink then Quality.
    EXPECT_EQ(backlink.cells, (std::vector<std::string>{row.table.cellText(1, col::Backlink),
                                                        row.table.cellText(1, col::Quality)}));
    EXPECT_EQ(backlink.facts.status, c.status);
    // The ASSERT stops the test before the result below is dereferenced when no audit was
    // recorded.
    ASSERT_TRUE(record.auditResult());
    lm::testsupport::expectAuditOfCase(*record.auditResult(), c);
}

// The fixture cases of the audit's own test (tests/page/audit_pages_test.cpp),
// here through a real row update with the cells the backlink check writes.
INSTANTIATE_TEST_SUITE_P(Files, LinkAuditPages,
                         testing::ValuesIn(auditPageCases(std::filesystem::path(LM_TEST_DATA_DIR) /
                                                          "audit")),
                         [](const auto& info) { return info.param.name; });

TEST(LinkAudit, BaseAndRedirectsDecideWhereLinksPoint) {
    Row row("");
    row.table.setCellText(1, col::Domain, row.web.domain("redir"));
    // The redirect target and the page's "{port}" placeholders both use the loopback server's real
    // port, so every address leads back to this server.
    const std::string port = std::to_string(row.web.server().port());
    const std::string moved = "http://localhost:" + port + "/moved";
    row.web.serveReply(partnerTarget("redir"), HttpReply::redirect(moved));
    row.web.serve("/moved", replaced(pageFile("after_redirect.html"), "{port}", port));

    const RowRecord record = row.update();

    EXPECT_EQ(row.cell(col::Backlink), "正常");
    EXPECT_EQ(row.cell(col::Quality), "4|限制");
    // The backlink check reports the address it ended at after following the redirect, not the one
    // it asked for.
    EXPECT_EQ(record.check(CheckKind::Backlink).facts.finalAddress, moved);
    ASSERT_TRUE(record.auditResult());
    EXPECT_STREQ(auditVerdictCode(record.auditResult()->verdict), "linked");
    // Links to the page's own host after the redirect are not outbound.
    EXPECT_EQ(record.auditResult()->outbound, 2);

    // A separate Row with its own web, so the base-href page is served and audited apart from the
    // redirect case above.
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
    // The page declares GBK and holds the keyword as GBK bytes, so the audit must both unpack and
    // decode it to find the link.
    const std::string page = "<meta charset=gbk><a href=\"http://mysite.example/\">" +
                             lm::text::gbk("我的关键词") + "</a>";
    z_stream stream{};
    // A window of 15 + 16 makes zlib write a gzip wrapper rather than a raw zlib stream; 9 is the
    // highest level and 8 the default memory level.
    ASSERT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // 256 bytes holds this short page once compressed. The Z_STREAM_END check below confirms that
    // all of it fit in one call.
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
    // Searching for "ccept-Encoding" without the first letter catches the header whether it starts
    // with "A" or "a".
    for (const HttpRequest& request : row.web.server().requests())
        EXPECT_EQ(request.raw.find("ccept-Encoding"), std::string::npos) << request.raw;
}

TEST(LinkAudit, UnreachablePartnerKeepsItsCellsAndIsNotFetched) {
    std::string closed;
    {
        // The server is destroyed at the end of this block, so its authority names a loopback port
        // nobody listens on, and a connection to it is refused.
        HttpTestServer gone;
        closed = gone.authority();
    }
    Row row(closed);
    // A preset value that the check must leave untouched when the page gives no answer. It is
    // compared as raw bytes below.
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
    // Baidu answers with a GBK verification page and status 429, while Google shows a count. The
    // Baidu cell still reads "0", and only the record tells that the page showed no count.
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
    // Every check runs even when one engine answers with a verification page.
    for (const CheckRecord& check : record.checks)
        EXPECT_TRUE(check.ran);
}

} // namespace

namespace {

// A recorder that fails changes nothing of the update: every row is updated
// and saved, and the status texts are those of a run without one.
TEST(CheckRecorderSeam, FailingRecorderNeitherStopsNorChangesTheUpdate) {
    // Counts each call and throws on every one.
    struct Failing : CheckRecorder {
        int calls = 0;
        void record(RowRecord&&) override {
            ++calls;
            throw std::runtime_error("disk full");
        }
    };
    // Builds two partner rows, where only "p" is served, runs the update with the given recorder
    // (null for none), and reloads the saved data file. It returns everything a recorder could
    // disturb: save and answer outcomes, status texts, saved row count and row 1's cells.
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
    // The recorder was called once per row, so each throw was swallowed and the update went on to
    // the second row.
    EXPECT_EQ(failing.calls, 2);
}

} // namespace
