// The window's day update: started by the window itself at the daily time,
// or on opening once that time has passed, never without one; its requests
// reach the loopback fake web, and what a box would say goes to the status
// line. The clock is the test's: nothing waits for the time of day.
#include "support/fake_web.h"
#include "support/partner_sites.h"
#include "ui/window_schedule.h"
#include "ui_support.h"

#include <QApplication>
#include <QLineEdit>
#include <QStringList>
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

namespace {

using namespace lm::testsupport;

// Today at hh:mm, local time, in milliseconds since 1970.
std::int64_t todayAt(int hours, int minutes) {
    const std::time_t now = std::time(nullptr);
    std::tm local = *std::localtime(&now);
    local.tm_hour = hours;
    local.tm_min = minutes;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local)) * 1000;
}

struct WindowScheduleTest : ::testing::Test, WindowTest {
    FakeWeb web;
    PartnerSite first{1}, second{2};
    std::int64_t now = 0;
    QStringList shown; // every text of the status line
    QObject receiver;

    // Two partners and a blank row (whose box a run asked for shows) in the
    // table file, monitor.ini as given, the time `now`.
    void openWith(const std::string& monitorFile, std::int64_t at) {
        web.writeEnginesFile(dir / "data");
        std::ofstream(dataFile("mirtal.txt")) << "0";
        first.serve(web);
        second.serve(web);
        lm::table::LinkTable file;
        for (int i = 0; i < 3; ++i)
            file.appendPartnerRow();
        first.fillRow(file, 1, web);
        second.fillRow(file, 2, web);
        ASSERT_TRUE(file.save(dataFile("data.txt")));
        if (!monitorFile.empty()) {
            std::ofstream(dataFile("monitor.ini")) << monitorFile;
            std::filesystem::permissions(dataFile("monitor.ini"),
                                         std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_write);
        }
        now = at;
        clock = [this] { return now; };
        open();
        QObject::connect(&window->statusLine(), &QLineEdit::textChanged, &receiver,
                         [this](const QString& text) { shown << text; });
    }
    bool partnerAsked() const {
        for (const std::string& target : web.targets())
            if (target.find("/p1") != std::string::npos) return true;
        return false;
    }
    bool updatedAll() {
        return eventually([&] { return status() == utf8("全部更新完成"); });
    }
};

TEST_F(WindowScheduleTest, DailyTimePassedOnOpeningRunsTheUpdateWithoutABox) {
    openWith("daily_at = 07:00\n", todayAt(7, 1));
    ASSERT_TRUE(updatedAll()) << shown.join('|').toStdString();
    EXPECT_TRUE(partnerAsked());
    EXPECT_EQ(resultCells(table, 1), first.results());
    // The blank row's box went to the status line: nobody waits for it.
    EXPECT_TRUE(shown.contains(utf8("有空白行，请删除无用的空白行！")))
        << shown.join('|').toStdString();
    EXPECT_EQ(shownBox(), nullptr);
}

TEST_F(WindowScheduleTest, AtTheDailyTimeTheWindowStartsTheUpdate) {
    openWith("daily_at = 07:00\n", todayAt(6, 59));
    QTest::qWait(200);
    EXPECT_TRUE(web.targets().empty()) << "before its time the window fetches nothing";
    lm::ui::WindowSchedule& schedule = window->schedule();
    EXPECT_EQ(schedule.nextRunMs(), todayAt(7, 0));
    ASSERT_TRUE(schedule.timer().isActive());
    EXPECT_EQ(schedule.timer().interval(), 60 * 1000);
    // The time comes: the timer wakes the schedule.
    now = todayAt(7, 0);
    schedule.timer().start(0);
    ASSERT_TRUE(updatedAll()) << shown.join('|').toStdString();
    EXPECT_TRUE(partnerAsked());
}

// Without a daily time a window never fetches unasked, whatever the hour.
TEST_F(WindowScheduleTest, WithoutDailyTimeTheWindowFetchesNothingUnasked) {
    for (const char* file : {"", "desktop = yes\n", "daily_at =\n"}) {
        SCOPED_TRACE(file);
        openWith(file, todayAt(23, 59));
        QTest::qWait(200);
        EXPECT_TRUE(web.targets().empty());
        EXPECT_FALSE(window->schedule().timer().isActive());
        EXPECT_EQ(window->schedule().nextRunMs(), std::nullopt);
        window.reset();
    }
}

} // namespace
