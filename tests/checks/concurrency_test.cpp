// Two update-all workers and an editing user at once, on one table and one
// table file. Built for ThreadSanitizer too (make test-tsan).
#include "checks/workers.h"
#include "support/fake_web.h"
#include "support/partner_sites.h"
#include "support/recording_feedback.h"
#include "support/temp_dir.h"
#include "table/file_io.h"
#include "table/link_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

using namespace lm::testsupport;

TEST(Concurrency, TwoUpdateAllWorkersAndAnEditingUserLeaveALoadableFile) {
    constexpr int Partners = 4;
    FakeWeb web;
    TempDir dir;
    const auto file = dir / "data.txt";
    lm::table::LinkTable table;
    for (int k = 1; k <= Partners; ++k) {
        table.appendRow(std::to_string(k));
        PartnerSite(k).serve(web);
        PartnerSite(k).fillRow(table, k, web);
    }

    // Every file a save leaves behind must load whole.
    std::atomic<int> loads{0}, failedLoads{0};
    const auto checkFileOnDisk = [&] {
        lm::table::LinkTable onDisk;
        ++loads;
        if (!onDisk.load(file)) ++failedLoads;
    };
    RecordingFeedback feedback;
    feedback.onStatus = [&](const std::string& status) {
        if (status.starts_with("更新第")) checkFileOnDisk();
    };
    std::atomic<int> delay{0};
    const lm::checks::WorkerContext context{table, file, web.engineHosts(),
                                            [&delay] { return delay.load(); }, feedback};

    ASSERT_TRUE(lm::checks::startUpdateAllWorker(context));
    ASSERT_TRUE(lm::checks::startUpdateAllWorker(context));

    // The user edits, adds and deletes rows and changes the delay, saving
    // after every change, until both workers are done.
    std::atomic<bool> done{false};
    std::thread user([&] {
        for (int i = 0; !done; ++i) {
            const int rows = table.rowCount();
            // Result cells and the site name; the addresses stay fetchable.
            const int column = i % 8 == 0 ? lm::table::col::SiteName : 5 + i % 7;
            table.editCellText(1 + i % (rows - 1), column, "edit " + std::to_string(i));
            if (i % 5 == 0) table.appendRow(std::to_string(rows));
            if (i % 5 == 2 && rows > Partners + 1) table.deleteRow(rows - 1);
            table.setFocusCell(1 + i % (rows - 1), 2);
            delay = i % 3 - 1;
            EXPECT_TRUE(table.save(file));
            checkFileOnDisk();
            std::this_thread::yield();
        }
    });
    const bool finished = feedback.waitForStatus("全部更新完成", 2);
    done = true;
    user.join();
    ASSERT_TRUE(finished) << "the workers did not finish";

    EXPECT_GT(loads, 0);
    EXPECT_EQ(failedLoads, 0);
    EXPECT_TRUE(lm::table::LinkTable().load(file));
    EXPECT_FALSE(std::filesystem::exists(lm::table::temporaryPathFor(file)));
}

} // namespace
