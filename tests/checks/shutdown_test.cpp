// A program's shutdown, watched by its workers: one test shuts down while
// workers run in this process, and one whose child process shuts down and
// exits.
#include "checks/workers.h"
#include "support/fake_web.h"
#include "support/partner_sites.h"
#include "support/recording_feedback.h"
#include "support/temp_dir.h"
#include "table/file_io.h"
#include "table/link_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

namespace {

using namespace lm::testsupport;

// Two update-all workers over blank rows, each row a message answered at
// once and a save; the process ends while they are at it.
[[noreturn]] void saveBusilyThenExit(const std::filesystem::path& file) {
    lm::table::LinkTable table;
    for (int row = 1; row <= 5000; ++row)
        table.appendPartnerRow();
    RecordingFeedback feedback;
    lm::checks::Shutdown shutdown;
    const lm::checks::WorkerContext context{table,    file,    {}, [] { return 0; },
                                            feedback, nullptr, {}, &shutdown};
    if (!lm::checks::startUpdateAllWorker(context) || !lm::checks::startUpdateAllWorker(context))
        std::_Exit(4);
    if (!feedback.waitForStatus("更新第 20 行", 2)) std::_Exit(5);
    shutdown.begin(table);
    lm::checks::endProcess(3);
}

// Runs first (death tests do), while no thread runs, so the child can fork.
TEST(ShutdownDeathTest, ProcessEndsWhileWorkersSaveAndLeavesAWholeTableFile) {
    TempDir dir;
    const auto file = dir / "data.txt";
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(saveBusilyThenExit(file), testing::ExitedWithCode(3), "");
    EXPECT_TRUE(lm::table::LinkTable().load(file));
    EXPECT_FALSE(std::filesystem::exists(lm::table::temporaryPathFor(file)));
}

TEST(Shutdown, WorkersShowNothingAndSaveNothingOnceItHasBegun) {
    FakeWeb web;
    TempDir dir;
    lm::table::LinkTable table;
    table.appendPartnerRow(); // blank: the update-all worker stops at its message
    table.appendPartnerRow();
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
    lm::checks::Shutdown shutdown;
    const lm::checks::WorkerContext context{
        table, dir / "data.txt", web.engineHosts(), [&] { return ++pauses, 0; }, feedback, nullptr,
        {},    &shutdown};

    std::thread all([&] { lm::checks::updateAll(context); });
    table.setFocusCell(2, 1);
    std::thread selected([&] { lm::checks::updateSelected(context); });
    fetchArrived.get_future().wait();
    messageShown.get_future().wait();
    const auto shownBefore = feedback.statuses();

    shutdown.begin(table);
    EXPECT_TRUE(shutdown.begun());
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
