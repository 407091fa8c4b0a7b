// The update-all and update-selected procedures over whole tables, against
// the fake web, with the table file written to a temporary folder.
#include "checks/row_update.h"
#include "checks/workers.h"
#include "support/fake_web.h"
#include "support/kept_records.h"
#include "support/partner_sites.h"
#include "support/recording_feedback.h"
#include "support/temp_dir.h"
#include "table/link_table.h"
#include "text/codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace lm::testsupport;
using lm::table::LinkTable;
using Message = RecordingFeedback::Message;

const std::vector<std::string> CheckStatuses = {"友情外链认证中", "百度收录更新中",
                                                "百度快照更新中", "谷歌收录更新中",
                                                "搜搜收录更新中", "雅虎外链更新中"};

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A table of partner rows; 0 stands for a blank row.
struct Fixture {
    FakeWeb web;
    TempDir dir;
    std::filesystem::path file = dir / "data.txt";
    LinkTable table;
    RecordingFeedback feedback;
    std::atomic<int> saves{0};
    std::atomic<int> pauses{0};

    explicit Fixture(std::initializer_list<int> partners) {
        for (int k : partners) {
            table.appendPartnerRow();
            if (k == 0) continue;
            PartnerSite(k).serve(web);
            PartnerSite(k).fillRow(table, table.rowCount() - 1, web);
        }
        // Nothing else moves the focus, so each focus change is a save.
        table.subscribe([this](const lm::table::TableChange& change) {
            if (change.kind == lm::table::TableChange::Kind::Focus) ++saves;
        });
    }

    lm::checks::WorkerContext context() {
        return {table, file, web.engineHosts(),
                [this] {
                    ++pauses;
                    return 0;
                },
                feedback};
    }

    // The table file as it is on disk now.
    std::unique_ptr<LinkTable> onDisk() const {
        auto t = std::make_unique<LinkTable>();
        EXPECT_TRUE(t->load(file));
        return t;
    }
};

TEST(UpdateAll, UpdatesCompleteRowsInOrderSavingAfterEveryRow) {
    Fixture f({1, 0, 3});
    // What the file holds when each row's status is shown.
    std::map<std::string, LinkTable> diskAtStatus;
    f.feedback.onStatus = [&](const std::string& status) {
        if (status.starts_with("更新第")) diskAtStatus[status].load(f.file);
    };

    EXPECT_TRUE(lm::checks::updateAll(f.context()).everySaveWritten);

    const PartnerSite p1(1), p3(3);
    EXPECT_EQ(f.web.targets(), concat({p1.requests(f.web), p3.requests(f.web)}));
    EXPECT_EQ(f.feedback.statuses(), concat({CheckStatuses,
                                             {"更新第 1 行", "更新第 2 行"},
                                             CheckStatuses,
                                             {"更新第 3 行", "全部更新完成"}}));
    EXPECT_EQ(f.feedback.messages(),
              (std::vector<Message>{{"空白行提示", "有空白行，请删除无用的空白行！"}}));
    EXPECT_EQ(f.saves, 3);
    EXPECT_EQ(f.pauses, 3);

    EXPECT_EQ(resultCells(f.table, 1), p1.results());
    EXPECT_EQ(resultCells(f.table, 3), p3.results());
    EXPECT_EQ(resultCells(diskAtStatus["更新第 1 行"], 1), p1.results());
    EXPECT_EQ(resultCells(diskAtStatus["更新第 2 行"], 3), resultCells(LinkTable(), 3));
    const auto disk = f.onDisk();
    EXPECT_EQ(resultCells(*disk, 1), p1.results());
    EXPECT_EQ(resultCells(*disk, 2), resultCells(LinkTable(), 2));
    EXPECT_EQ(resultCells(*disk, 3), p3.results());
}

// The caller learns of each row and of the end from the reports, never from
// status texts: one report for every row the run updated, with the checks
// whose page gave no answer, each before the end, which lists the same rows.
TEST(UpdateAll, ReportsEachRowDoneBeforeTheRunEnds) {
    Fixture f({1, 0, 3});
    // Row 1's partner page gives no answer.
    f.table.setCellText(1, lm::table::col::Domain, "127.0.0.1:1");

    lm::checks::updateAll(f.context());

    const auto done = f.feedback.rowsDone();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].row, f.table.rowId(1));
    EXPECT_EQ(done[0].index, 1);
    EXPECT_EQ(done[0].domain, "127.0.0.1:1");
    EXPECT_EQ(done[0].pagesNotAnswered, 1);
    ASSERT_EQ(done[0].notAnswered.size(), 1u);
    EXPECT_EQ(done[0].notAnswered[0].kind, lm::checks::CheckKind::Backlink);
    EXPECT_EQ(done[0].notAnswered[0].address, "http://127.0.0.1:1/");
    EXPECT_EQ(done[0].notAnswered[0].why, lm::net::NoAnswerReason::Refused);
    EXPECT_EQ(done[1].row, f.table.rowId(3));
    EXPECT_EQ(done[1].index, 3);
    EXPECT_EQ(done[1].pagesNotAnswered, 0);
    EXPECT_TRUE(done[1].notAnswered.empty());
    const auto ends = f.feedback.runEnds();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].run.rows, done);
    EXPECT_EQ(ends[0].rowsDoneBefore, done.size());
}

// A check that throws (here at the status seam, as a check out of memory
// would) ends as a failed check of its row: the worker goes on with the
// row's other checks and the next row, the status line says which check
// failed and why, the record keeps it as a check without answer for that
// reason, and the run reports every row and its end.
TEST(UpdateAll, CheckThatThrowsEndsAsAFailedCheckAndTheRunEnds) {
    Fixture f({1, 3});
    Recorder recorder;
    f.feedback.onStatus = [thrown = false](const std::string& status) mutable {
        if (status != "百度收录更新中" || thrown) return;
        thrown = true;
        throw std::runtime_error("no memory for the page");
    };
    lm::checks::WorkerContext context = f.context();
    context.recorder = &recorder;
    ASSERT_TRUE(lm::checks::startUpdateAllWorker(context));
    ASSERT_TRUE(f.feedback.waitForStatus("全部更新完成", 1, std::chrono::seconds(30)));

    const auto statuses = f.feedback.statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "检查出错 baidu：no memory for the page"),
              statuses.end())
        << ::testing::PrintToString(statuses);
    const auto ends = f.feedback.runEnds();
    ASSERT_EQ(ends.size(), 1u);
    ASSERT_EQ(ends[0].run.rows.size(), 2u);
    ASSERT_EQ(ends[0].run.rows[0].notAnswered.size(), 1u);
    EXPECT_EQ(ends[0].run.rows[0].notAnswered[0].kind, lm::checks::CheckKind::BaiduIndex);
    EXPECT_STREQ(lm::net::noAnswerCode(ends[0].run.rows[0].notAnswered[0].why), "check_failed");
    EXPECT_TRUE(ends[0].run.rows[1].notAnswered.empty());

    const auto records = recorder.records();
    ASSERT_EQ(records.size(), 2u);
    const auto& failed = records[0].check(lm::checks::CheckKind::BaiduIndex);
    EXPECT_TRUE(failed.ran);
    EXPECT_FALSE(failed.answered);
    EXPECT_STREQ(lm::net::noAnswerCode(failed.facts.noAnswer), "check_failed");
    EXPECT_TRUE(records[0].check(lm::checks::CheckKind::YahooLinks).answered);
    // The failed check left its cell as it was; the others wrote theirs.
    const PartnerSite p1(1), p3(3);
    auto expected = p1.results();
    expected[1].second = "";
    EXPECT_EQ(resultCells(f.table, 1), expected);
    EXPECT_EQ(resultCells(f.table, 2), p3.results());
}

// What throws outside the checks ends the worker, which says so on the
// status line rather than leaving the run under way without a word.
TEST(UpdateAll, ProcedureThatThrowsSaysSoOnTheStatusLine) {
    Fixture f({1, 3});
    f.feedback.onStatus = [](const std::string& status) {
        if (status == "更新第 1 行") throw std::runtime_error("no memory for the status");
    };
    ASSERT_TRUE(lm::checks::startUpdateAllWorker(f.context()));
    EXPECT_TRUE(f.feedback.waitForStatus("更新出错，已中止：no memory for the status", 1,
                                         std::chrono::seconds(30)))
        << ::testing::PrintToString(f.feedback.statuses());
}

TEST(UpdateAll, SecondRunRecordsTheChangeOfEachCount) {
    Fixture f({1});
    lm::checks::updateAll(f.context());
    f.web.serve(baiduTarget(f.web.domain("p1")), "找到相关结果约1,500个");
    lm::checks::updateAll(f.context());
    EXPECT_EQ(lm::text::toUtf8(f.onDisk()->cellText(1, lm::table::col::BaiduIndex)), "1500(499)");
    EXPECT_EQ(lm::text::toUtf8(f.onDisk()->cellText(1, lm::table::col::GoogleIndex)), " 1002 (0)");
}

TEST(UpdateAll, LeavesRowsAddedDuringTheRunForTheNextRun) {
    Fixture f({1});
    PartnerSite(9).serve(f.web);
    f.feedback.onStatus = [&](const std::string& status) {
        if (status != "更新第 1 行") return;
        f.table.appendPartnerRow();
        PartnerSite(9).fillRow(f.table, 2, f.web);
    };

    EXPECT_TRUE(lm::checks::updateAll(f.context()).everySaveWritten);

    EXPECT_EQ(f.web.targets(), PartnerSite(1).requests(f.web));
    EXPECT_EQ(f.feedback.statuses().back(), "全部更新完成");
    EXPECT_EQ(f.saves, 1);
}

// The run follows its rows, not their places: a row deleted before its turn
// is left out, and the row that moved into its place is updated once, as
// itself.
TEST(UpdateAll, RowDeletedDuringTheRunIsLeftOut) {
    Fixture f({1, 2, 3});
    f.feedback.onStatus = [&](const std::string& status) {
        if (status == "更新第 1 行") f.table.deleteRow(2);
    };

    EXPECT_TRUE(lm::checks::updateAll(f.context()).everySaveWritten);

    EXPECT_EQ(f.web.targets(),
              concat({PartnerSite(1).requests(f.web), PartnerSite(3).requests(f.web)}));
    EXPECT_TRUE(f.feedback.messages().empty()) << "no blank row";
    EXPECT_EQ(
        f.feedback.statuses(),
        concat({CheckStatuses, {"更新第 1 行"}, CheckStatuses, {"更新第 2 行", "全部更新完成"}}));
    EXPECT_EQ(f.saves, 2);
    EXPECT_EQ(f.onDisk()->rowCount(), 3);
    EXPECT_EQ(resultCells(*f.onDisk(), 2), PartnerSite(3).results());
}

TEST(UpdateAll, TableWithoutPartnersFinishesAtOnceWithoutSaving) {
    Fixture f({});
    EXPECT_TRUE(lm::checks::updateAll(f.context()).everySaveWritten);
    EXPECT_EQ(f.feedback.statuses(), std::vector<std::string>{"全部更新完成"});
    EXPECT_TRUE(f.feedback.messages().empty());
    EXPECT_FALSE(std::filesystem::exists(f.file));
    EXPECT_EQ(f.pauses, 0);
}

TEST(UpdateAll, ReportsASaveThatFailed) {
    Fixture f({0});
    std::filesystem::create_directory(f.file); // no file can replace a folder
    EXPECT_FALSE(lm::checks::updateAll(f.context()).everySaveWritten);
    EXPECT_EQ(f.feedback.statuses(), (std::vector<std::string>{"更新第 1 行", "全部更新完成"}));
}

struct SelectedCase {
    const char* name;
    int focusRow; // 0: no focus
    std::vector<std::string> statuses;
    std::vector<Message> messages;
    bool updated;
};

void PrintTo(const SelectedCase& c, std::ostream* os) {
    *os << c.name;
}

class UpdateSelected : public testing::TestWithParam<SelectedCase> {};

TEST_P(UpdateSelected, TellsTheUserAndSavesInEveryCase) {
    const SelectedCase& c = GetParam();
    Fixture f({1, 0});
    if (c.focusRow > 0) f.table.setFocusCell(c.focusRow, 2);
    const int savesBefore = f.saves;

    EXPECT_TRUE(lm::checks::updateSelected(f.context()).everySaveWritten);

    EXPECT_EQ(f.feedback.statuses(), c.statuses);
    EXPECT_EQ(f.feedback.messages(), c.messages);
    EXPECT_EQ(f.saves - savesBefore, 1);
    EXPECT_EQ(f.table.cursorRow(), -1); // the save cleared the focus
    EXPECT_EQ(f.pauses, 0);
    // A run without a row to update ends all the same.
    EXPECT_EQ(f.feedback.rowsDone().size(), c.updated ? 1u : 0u);
    ASSERT_EQ(f.feedback.runEnds().size(), 1u);
    EXPECT_EQ(f.feedback.runEnds()[0].run.rows, f.feedback.rowsDone());
    if (c.updated) {
        EXPECT_EQ(f.web.targets(), PartnerSite(1).requests(f.web));
        EXPECT_EQ(resultCells(*f.onDisk(), 1), PartnerSite(1).results());
    } else {
        EXPECT_TRUE(f.web.targets().empty());
        EXPECT_EQ(f.onDisk()->rowCount(), 3);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateSelected,
    testing::Values(
        SelectedCase{
            "NoCursorRow", 0, {"选中 -1 更新"}, {{"行未选中", "请先选中需要更新的行！"}}, false},
        SelectedCase{
            "IncompleteRow", 2, {"选中 2 更新"}, {{"选中行不正确", "选中的行无完整数据！"}}, false},
        SelectedCase{"CompleteRow", 1, concat({CheckStatuses, {"选中 1 更新"}}), {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Which rows the procedures update and which they report as blank or incomplete.
struct UpdatableCase {
    std::string target, domain;
    bool updatable;
};

class Completeness : public testing::TestWithParam<UpdatableCase> {};

TEST_P(Completeness, NeedsTargetOrDomainLongerThanTwoBytes) {
    LinkTable table;
    table.appendPartnerRow();
    table.setCellText(1, 1, GetParam().target);
    table.setCellText(1, 2, "keyword is not tested");
    table.setCellText(1, 4, GetParam().domain);
    EXPECT_EQ(lm::checks::isUpdatable(table, 1), GetParam().updatable);
    EXPECT_FALSE(lm::checks::isUpdatable(table, 9)); // outside the table
}

INSTANTIATE_TEST_SUITE_P(Cases, Completeness,
                         testing::Values(UpdatableCase{"ab", "", false},
                                         UpdatableCase{"abc", "", true},
                                         UpdatableCase{"", lm::text::gbk("网"), false},
                                         UpdatableCase{"", lm::text::gbk("网站"), true},
                                         UpdatableCase{"ab", "cd", false},
                                         UpdatableCase{"", "", false}));

} // namespace
