// Shutdown is once per process, so this program holds a single test.
#include "checks/workers.h"
#include "support/fake_web.h"
#include "support/partner_sites.h"
#include "support/recording_feedback.h"
#include "support/temp_dir.h"
#include "table/link_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

namespace {

using namespace lm::testsupport;

TEST(Shutdown, WorkersShowNothingAndSaveNothingOnceItHasBegun) {
    FakeWeb web;
    TempDir dir;
    lm::table::LinkTable table;
    table.appendRow("1"); // blank: the update-all worker stops at its message
    table.appendRow("2");
    const PartnerSite partner(2);
    partner.serve(web);
    partner.fillRow(table, 2, web);

    // The update-selected worker stops inside its first fetch.
    std::promise<void> fetchArrived, messageShown, release;
    std::shared_future<void> released = release.get_future().share();
    web.server().route(partnerTarget(partner.name), [&](const HttpRequest&) {
        fetchArrived.set_value();
        released.wait();
        return HttpReply::page(lm::text::gbk("<a href=\"http://mysite.example/\">我的关键词</a>"));
    });
    RecordingFeedback feedback;
    feedback.onMessage = [&](const RecordingFeedback::Message&) {
        messageShown.set_value();
        released.wait();
    };
    int pauses = 0;
    const lm::checks::WorkerContext context{table, dir / "data.txt", web.engineHosts(),
                                            [&] { return ++pauses, 0; }, feedback};

    std::thread all([&] { lm::checks::updateAll(context); });
    table.setFocusCell(2, 1);
    std::thread selected([&] { lm::checks::updateSelected(context); });
    fetchArrived.get_future().wait();
    messageShown.get_future().wait();
    const auto shownBefore = feedback.statuses();

    lm::checks::beginShutdown(table);
    EXPECT_TRUE(lm::checks::shutdownHasBegun());
    release.set_value();
    all.join();
    selected.join();

    EXPECT_EQ(feedback.statuses(), shownBefore);
    EXPECT_EQ(feedback.messages().size(), 1u);
    EXPECT_EQ(web.targets(), std::vector<std::string>{partnerTarget(partner.name)});
    EXPECT_FALSE(std::filesystem::exists(dir / "data.txt"));
    EXPECT_EQ(pauses, 0);
    EXPECT_FALSE(table.save(dir / "data.txt"));
}

} // namespace
