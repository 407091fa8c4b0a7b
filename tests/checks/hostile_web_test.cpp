// Update-all against partner sites that misbehave: every request of the
// partner's row update meets the same hostile server. The run must end, each
// fetch with what arrived, and each check must write what its rules give for
// that: the default cell value when an answer brought nothing usable, and
// nothing at all when no answer came.
#include "checks/fetch.h"
#include "checks/workers.h"
#include "support/fake_web.h"
#include "support/partner_sites.h"
#include "support/recording_feedback.h"
#include "support/short_fetch_limits.h"
#include "support/temp_dir.h"
#include "table/link_table.h"
#include "text/codec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace lm::testsupport;
using namespace std::chrono_literals;
namespace col = lm::table::col;

using Cells = std::vector<std::pair<int, std::string>>;

// What the six checks write when their fetch brought nothing they could use.
const Cells DefaultResults = {
    {col::Backlink, "没有链接"}, {col::BaiduIndex, "0"}, {col::BaiduSnapshot, "不在首页"},
    {col::GoogleIndex, "0"},     {col::SosoIndex, "0"},  {col::YahooLinks, "0"},
    {col::Quality, "无"}};

// What the hostile servers could give away: the page on which every check
// finds its result (GBK), served over TLS with a self-signed certificate and
// lying in a local file.
struct Bait {
    std::string page;
    HttpTestServer tls{HttpTestServer::Transport::SelfSignedTls};
    TempDir dir;
    std::string file = (dir / "page.html").string();

    Bait(const PartnerSite& partner, const FakeWeb& web)
        : page(lm::text::gbk(partner.allInOnePage(web))) {
        tls.route("/", HttpReply::page(page));
        std::ofstream(file, std::ios::binary) << page;
    }
};

// What the row's result cells hold after the run.
enum class Outcome {
    Results,  // the page gets through after all: the real results
    Defaults, // an answer without anything usable: the default values
    Kept,     // no answer at all: the earlier results stay
};

struct HostileCase {
    std::string name;
    std::function<HttpReply(const Bait&, const HttpRequest&)> reply;
    Outcome outcome;
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

HttpReply withEnd(HttpReply reply, std::size_t bodyBytesSent, HttpReply::End end) {
    reply.bodyBytesSent = bodyBytesSent;
    reply.end = end;
    return reply;
}

const HostileCase Cases[] = {
    // The bait itself, served plainly: every check finds its result in it.
    {"PlainPage", [](const Bait& b, const HttpRequest&) { return HttpReply::page(b.page); },
     Outcome::Results},
    {"NeverAnswers", [](const Bait&, const HttpRequest&) { return HttpReply::silence(); },
     Outcome::Kept},
    {"ClosesWithoutAnswer", [](const Bait&, const HttpRequest&) { return HttpReply::rawBytes(""); },
     Outcome::Kept},
    {"DripsForever",
     [](const Bait& b, const HttpRequest&) {
         HttpReply drip = HttpReply::endlessBody(b.page, 50ms);
         drip.pieceSize = 1;
         return drip;
     },
     Outcome::Defaults},
    {"EndlessBody",
     [](const Bait&, const HttpRequest&) {
         return HttpReply::endlessBody(std::string(65'536, 'x'));
     },
     Outcome::Defaults},
    {"RedirectLoop",
     [](const Bait&, const HttpRequest& request) { return HttpReply::redirect(request.target); },
     Outcome::Defaults},
    {"RedirectToLocalFile",
     [](const Bait& b, const HttpRequest&) { return HttpReply::redirect("file://" + b.file); },
     Outcome::Defaults},
    {"RedirectToSelfSignedTls",
     [](const Bait& b, const HttpRequest&) { return HttpReply::redirect(b.tls.url("/")); },
     Outcome::Kept},
    {"MegabyteHeaderLine",
     [](const Bait&, const HttpRequest&) { return HttpReply::hugeHeaderLine(1 << 20); },
     Outcome::Defaults},
    {"ResetBeforeThePage",
     [](const Bait& b, const HttpRequest&) {
         return withEnd(HttpReply::page(b.page), 20, HttpReply::End::Reset);
     },
     Outcome::Defaults},
    // Content-Length promises more than the page; the reset comes after it.
    {"ResetAfterThePage",
     [](const Bait& b, const HttpRequest&) {
         return withEnd(HttpReply::page(b.page + std::string(10'000, ' ')), b.page.size(),
                        HttpReply::End::Reset);
     },
     Outcome::Results},
};

class HostilePartner : public testing::TestWithParam<HostileCase> {};

TEST_P(HostilePartner, UpdateAllEndsAndWritesWhatArrived) {
    const HostileCase& c = GetParam();
    FakeWeb web;
    const PartnerSite partner(1);
    const Bait bait(partner, web);
    partner.serveHandler(web, [&](const HttpRequest& request) { return c.reply(bait, request); });

    TempDir dir;
    const auto file = dir / "data.txt";
    lm::table::LinkTable table;
    table.appendRow("1");
    partner.fillRow(table, 1, web);
    // Results of an earlier run, which this one must replace.
    for (int column : {5, 6, 7, 8, 9, 10, 11})
        table.setCellText(1, column, "earlier");
    RecordingFeedback feedback;
    const lm::checks::WorkerContext context{table,    file,    web.engineHosts(), {},
                                            feedback, nullptr, shortFetchLimits()};

    const auto start = std::chrono::steady_clock::now();
    const auto outcome = lm::checks::updateAll(context);
    // Generous: a fetch held until the total time-out would cost 20 s each.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);

    EXPECT_TRUE(outcome.everySaveWritten);
    EXPECT_EQ(outcome.everyPageAnswered, c.outcome != Outcome::Kept);
    const Cells earlier = {{5, "earlier"}, {6, "earlier"},  {7, "earlier"}, {8, "earlier"},
                           {9, "earlier"}, {10, "earlier"}, {11, "earlier"}};
    EXPECT_EQ(resultCells(table, 1), c.outcome == Outcome::Results    ? partner.results()
                                     : c.outcome == Outcome::Defaults ? DefaultResults
                                                                      : earlier);
    EXPECT_EQ(feedback.statuses().back(), "全部更新完成");
    EXPECT_TRUE(feedback.messages().empty());
    lm::table::LinkTable onDisk;
    ASSERT_TRUE(onDisk.load(file));
    EXPECT_EQ(resultCells(onDisk, 1), resultCells(table, 1));
    EXPECT_EQ(bait.tls.requestCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostilePartner, testing::ValuesIn(Cases),
                         [](const auto& info) { return info.param.name; });

} // namespace
