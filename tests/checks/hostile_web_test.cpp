// Update-all against partner sites that misbehave: every request of the
// partner's row update meets the same hostile server. The run must end, each
// fetch with what arrived, and each check must write what its rules give for
// that: the default cell value when an answer brought nothing usable, and
// nothing at all when no answer came.
#include "checks/workers.h"
#include "net/fetch.h"
#include "support/fake_web.h"
#include "support/hostile_sites.h"
#include "support/partner_sites.h"
#include "support/recording_feedback.h"
#include "support/short_fetch_limits.h"
#include "support/temp_dir.h"
#include "table/link_table.h"
#include "text/codec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace lm::testsupport;
using namespace std::chrono_literals;

class HostilePartner : public testing::TestWithParam<HostileBehaviour> {};

TEST_P(HostilePartner, UpdateAllEndsAndWritesWhatArrived) {
    const HostileBehaviour& c = GetParam();
    FakeWeb web;
    const PartnerSite partner(1);
    // The page on which every check finds its result.
    const Bait bait(lm::text::gbk(partner.allInOnePage(web)));
    partner.serveHandler(web, [&](const HttpRequest& request) { return c.reply(bait, request); });

    TempDir dir;
    const auto file = dir / "data.txt";
    lm::table::LinkTable table;
    table.appendPartnerRow();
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
    EXPECT_EQ(outcome.everyPageAnswered, c.outcome != HostileOutcome::Kept);
    const ResultCells earlier = {{5, "earlier"}, {6, "earlier"},  {7, "earlier"}, {8, "earlier"},
                                 {9, "earlier"}, {10, "earlier"}, {11, "earlier"}};
    EXPECT_EQ(resultCells(table, 1), c.outcome == HostileOutcome::Results ? partner.results()
                                     : c.outcome == HostileOutcome::Defaults
                                         ? PartnerSite::nothingFound()
                                         : earlier);
    EXPECT_EQ(feedback.statuses().back(), "全部更新完成");
    EXPECT_TRUE(feedback.messages().empty());
    lm::table::LinkTable onDisk;
    ASSERT_TRUE(onDisk.load(file));
    EXPECT_EQ(resultCells(onDisk, 1), resultCells(table, 1));
    EXPECT_EQ(bait.tls.requestCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Behaviours, HostilePartner, testing::ValuesIn(hostileBehaviours()),
                         [](const auto& info) { return info.param.name; });

} // namespace
