// Each check run for real over loopback HTTP against the fake web: the cells
// it reads, the request it sends, and the exact texts it writes.
#include "checks/row_checks.h"
#include "support/fake_web.h"
#include "support/recording_feedback.h"
#include "table/link_table.h"
#include "text/codec.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace lm::testsupport;
namespace col = lm::table::col;
using lm::checks::CountCheck;

// In the order of lm::checks::CheckKind.
enum class Check { Backlink, BaiduIndex, Snapshot, GoogleIndex, SosoIndex, YahooLinks };

using Cells = std::vector<std::pair<int, std::string>>; // column, UTF-8 text

// One check outcome: the row-1 cells to set, the single request the check must send, the answer to
// serve, and the exact cell texts that must result; name becomes the test's suffix.
struct CheckCase {
    std::string name;
    Check check;
    Cells cells;        // of row 1; "{authority}" stands for the fake web
    std::string target; // the one request the check must send
    std::string page;   // its answer, UTF-8 text sent as GBK; no page: 404
    Cells expected;
    bool utf8Page = false;   // send the page's UTF-8 bytes as they are
    // With engineDown, every engine host is replaced by a refused port, and the test expects a
    // second "cannot fetch" status.
    bool engineDown = false; // the engines' port refuses connections: no answer
};

// Makes gtest print a case by its name rather than by its raw member bytes.
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

// A partner page with three outbound "http://" anchors, one of them to the
// user's site; `linkAttributes` go into that one.
std::string partnerPage(std::string_view linkAttributes = "",
                        std::string_view target = "mysite.example") {
    return "<html><body><p>友情链接：</p>\n<a href=\"http://other.example/\">其他网站</a>\n<a " +
           std::string(linkAttributes) + "href=\"http://" + std::string(target) +
           "/\" target=_blank>我的关键词</a>\n<a href=\"http://third.example/a\">第三</a>\n"
           "<a href=\"/about\">关于</a></body></html>";
}

// Row cells for the backlink cases: the Domain cell names the fake web itself, so the partner page
// is requested at target "/".
const Cells Partner = {
    {col::Target, "mysite.example"}, {col::Keyword, "我的关键词"}, {col::Domain, "{authority}"}};

// Takes cells by value and appends more. Because the cells are set in order, a later pair for a
// column already present wins, as TargetInOtherCaseIsNoLink relies on.
Cells with(Cells cells, const Cells& more) {
    cells.insert(cells.end(), more.begin(), more.end());
    return cells;
}

// Both the Baidu count and the snapshot cases expect this one query, so they share it.
const std::string Baidu = baiduTarget("partner.example");
// The engine and snapshot cases set only Domain, from which the engine target is built.
const Cells PartnerDomain = {{col::Domain, "partner.example"}};

// A count is written as count(change), where change is the new count minus the number before the
// parenthesis in the old cell, or the whole count when the cell was empty. For example, 1230000 -
// 1229000 gives "1230000(1000)", and a capture without digits, abc, keeps its text with 0 -
// 1230000.
const CheckCase Cases[] = {
    // The engine counts.
    {"BaiduCountWithChangeSincePrevious",
     Check::BaiduIndex,
     with(PartnerDomain, {{col::BaiduIndex, "1229000(5)"}}),
     Baidu,
     "<p>百度为您找到相关结果约1,230,000个</p>",
     {{col::BaiduIndex, "1230000(1000)"}}},
    {"BaiduCountAfterEmptyCell",
     Check::BaiduIndex,
     PartnerDomain,
     Baidu,
     "找到相关结果约1,230,000个",
     {{col::BaiduIndex, "1230000(1230000)"}}},
    {"BaiduCountFallingGivesNegativeChange",
     Check::BaiduIndex,
     with(PartnerDomain, {{col::BaiduIndex, "1230015(3)"}}),
     Baidu,
     "找到相关结果数1,230,000个 找到相关结果9个",
     {{col::BaiduIndex, "1230000(-15)"}}},
    {"CaptureWithoutDigitsKeepsTextAndSubtractsOldCount",
     Check::BaiduIndex,
     with(PartnerDomain, {{col::BaiduIndex, "1230000(0)"}}),
     Baidu,
     "找到相关结果abc个",
     {{col::BaiduIndex, "abc(-1230000)"}}},
    {"GoogleCaptureKeepsItsBlanks",
     Check::GoogleIndex,
     PartnerDomain,
     googleTarget("partner.example"),
     "<div>找到约 12,300 条结果</div>",
     {{col::GoogleIndex, " 12300 (12300)"}}},
    {"SosoRemovesOnlyAboutAndCommas",
     Check::SosoIndex,
     with(PartnerDomain, {{col::SosoIndex, "7(7)"}}),
     sosoTarget("partner.example"),
     "搜索到数约1,005项结果",
     {{col::SosoIndex, "数1005(-7)"}}},
    {"YahooTakesFirstBoldRunOfPlainDigits",
     Check::YahooLinks,
     with(PartnerDomain, {{col::YahooLinks, "50(3)"}}),
     yahooTarget("partner.example"),
     "<strong>1,234</strong> links <strong>56</strong> <strong>78</strong>",
     {{col::YahooLinks, "56(6)"}}},
    {"PageWithoutCountWritesZero",
     Check::GoogleIndex,
     with(PartnerDomain, {{col::GoogleIndex, "12300(1)"}}),
     googleTarget("partner.example"),
     "<html>没有找到</html>",
     {{col::GoogleIndex, "0"}}},
    // No answer at all is no count: the previous one stays.
    {"RefusedEngineLeavesCountAsItWas",
     Check::SosoIndex,
     with(PartnerDomain, {{col::SosoIndex, "1005(2)"}}),
     sosoTarget("partner.example"),
     "",
     {{col::SosoIndex, "1005(2)"}},
     false,
     true},
    {"DomainIsSentAsTyped",
     Check::YahooLinks,
     {{col::Domain, "ab.例子"}},
     yahooTarget("ab." + lm::text::gbk("例子")),
     "<strong>3</strong>",
     {{col::YahooLinks, "3(3)"}}},

    // The snapshot date.
    {"SnapshotDateAfterDomain",
     Check::Snapshot,
     PartnerDomain,
     Baidu,
     "<span class=g>partner.example/ 2011-8-5 </span>",
     {{col::BaiduSnapshot, "2011-8-5"}}},
    {"SnapshotDomainInOtherCaseIsNotFound",
     Check::Snapshot,
     PartnerDomain,
     Baidu,
     "<span class=g>Partner.Example/ 2011-8-5 </span>",
     {{col::BaiduSnapshot, "不在首页"}}},
    {"SnapshotDomainDotsMatchAnyByte",
     Check::Snapshot,
     PartnerDomain,
     Baidu,
     "<span class=g>partnerXexample/a/ 2011-8-5 </span>",
     {{col::BaiduSnapshot, "a2011-8-5"}}},
    {"SnapshotDomainThatIsNoPatternIsNotFound",
     Check::Snapshot,
     {{col::Domain, "partner(.example"}},
     baiduTarget("partner(.example"),
     "<span class=g>partner(.example/ 2011-8-5 </span>",
     {{col::BaiduSnapshot, "不在首页"}}},
    {"SnapshotOfMissingPageIsNotFound",
     Check::Snapshot,
     PartnerDomain,
     Baidu,
     "",
     {{col::BaiduSnapshot, "不在首页"}}},

    // The backlink.
    {"BacklinkWithoutNofollow",
     Check::Backlink,
     Partner,
     "/",
     partnerPage(),
     {{col::Backlink, "正常"}, {col::Quality, "3|限制"}}},
    {"BacklinkWithNofollow",
     Check::Backlink,
     Partner,
     "/",
     partnerPage("rel=\"NoFollow\" "),
     {{col::Backlink, "正常"}, {col::Quality, "3|1"}}},
    {"MatchAfterExaminedOneIsSkipped",
     Check::Backlink,
     Partner,
     "/",
     "<a rel=nofollow href=\"http://mysite.example/\">我的关键词</a>\n"
     "<a href=\"http://mysite.example/\">我的关键词</a>",
     {{col::Backlink, "正常"}, {col::Quality, "2|2"}}},
    {"MatchWithoutLiteralTargetLeavesMarkerEmpty",
     Check::Backlink,
     Partner,
     "/",
     partnerPage("", "mysite-example"),
     {{col::Backlink, "正常"}, {col::Quality, "3|"}}},
    {"Utf8PageIsSuspicious",
     Check::Backlink,
     Partner,
     "/",
     partnerPage(),
     {{col::Backlink, "U8码或可疑"}, {col::Quality, "U8码或可疑"}},
     true},
    {"NoLinkToTarget",
     Check::Backlink,
     Partner,
     "/",
     partnerPage("", "elsewhere.example"),
     {{col::Backlink, "没有链接"}, {col::Quality, "无"}}},
    {"TargetInOtherCaseIsNoLink",
     Check::Backlink,
     with(Partner, {{col::Target, "MySite.example"}}),
     "/",
     partnerPage(),
     {{col::Backlink, "没有链接"}, {col::Quality, "无"}}},
    {"MissingPartnerPageIsNoLink",
     Check::Backlink,
     Partner,
     "/",
     "",
     {{col::Backlink, "没有链接"}, {col::Quality, "无"}}},
};

class RowCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(RowCheck, WritesExactCellTexts) {
    const CheckCase& c = GetParam();
    FakeWeb web;
    // Without a page no route exists, so the fake web answers 404. Pages go out GBK-encoded unless
    // utf8Page sends the UTF-8 bytes as they are.
    if (!c.page.empty()) web.serveBytes(c.target, c.utf8Page ? c.page : lm::text::gbk(c.page));

    lm::table::LinkTable table;
    // Row 1 is the first partner row; cell texts are GBK-encoded, as the table holds them.
    table.appendPartnerRow();
    for (const auto& [column, text] : c.cells)
        table.setCellText(1, column, lm::text::gbk(withAuthority(text, web.server())));

    RecordingFeedback feedback;
    lm::checks::EngineHosts hosts = web.engineHosts();
    // Port 1 on loopback refuses connections, so all four engines give no answer; the expected
    // status below names this host.
    if (c.engineDown) hosts = {"127.0.0.1:1", "127.0.0.1:1", "127.0.0.1:1", "127.0.0.1:1"};
    // The table file and pause slots stay empty, since a single check is run here, not a worker.
    const lm::checks::WorkerContext context{table, {}, hosts, {}, feedback};

    const lm::table::RowId row = table.rowId(1);
    std::string status;
    lm::checks::CheckRecord found;
    // Each check is paired with the status it must show first. runBacklinkCheck returns more than
    // a record, so only its check part is kept.
    switch (c.check) {
    case Check::Backlink:
        found = lm::checks::runBacklinkCheck(context, row).check;
        status = "友情外链认证中";
        break;
    case Check::BaiduIndex:
        found = lm::checks::runCountCheck(context, CountCheck::BaiduIndex, row);
        status = "百度收录更新中";
        break;
    case Check::Snapshot:
        found = lm::checks::runSnapshotCheck(context, row);
        status = "百度快照更新中";
        break;
    case Check::GoogleIndex:
        found = lm::checks::runCountCheck(context, CountCheck::GoogleIndex, row);
        status = "谷歌收录更新中";
        break;
    case Check::SosoIndex:
        found = lm::checks::runCountCheck(context, CountCheck::SosoIndex, row);
        status = "搜搜收录更新中";
        break;
    case Check::YahooLinks:
        found = lm::checks::runCountCheck(context, CountCheck::YahooLinks, row);
        status = "雅虎外链更新中";
        break;
    }

    for (const auto& [column, text] : c.expected)
        EXPECT_EQ(lm::text::toUtf8(table.cellText(1, column)), text) << "column " << column;
    std::vector<std::string> statuses{status};
    // When no answer comes, the check shows a second status naming the full address, host followed
    // by target.
    if (c.engineDown) statuses.push_back("无法获取网页 http://127.0.0.1:1" + c.target);
    EXPECT_EQ(feedback.statuses(), statuses);
    EXPECT_EQ(found.answered, !c.engineDown);
    // What the check returns is what the row's record keeps: its cells as
    // the table holds them, and whether the engine's pattern was there.
    const auto kind = static_cast<lm::checks::CheckKind>(c.check);
    EXPECT_EQ(found.kind, kind);
    EXPECT_TRUE(found.ran);
    std::vector<std::string> cells;
    // The cells are compared as raw table bytes, not UTF-8, because the record keeps them as the
    // table holds them.
    for (const int column : lm::checks::checkKindInfo(kind).columns)
        cells.push_back(table.cellText(1, column));
    EXPECT_EQ(found.cells, cells);
    // The backlink check never reports a pattern. An engine check reports one whenever the engine
    // answered, even when it writes a count of 0.
    EXPECT_EQ(found.patternFound.has_value(), !c.engineDown && c.check != Check::Backlink);
    EXPECT_TRUE(feedback.messages().empty());
    if (!c.engineDown) {
        // Exactly one request must reach the fake web. This is skipped when the engine is down,
        // because the fake web then receives nothing.
        EXPECT_EQ(web.targets(), std::vector<std::string>{c.target});
    }
}

// Test names come from CheckCase::name, so the names must stay unique and valid as gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, RowCheck, testing::ValuesIn(Cases),
                         [](const auto& info) { return info.param.name; });

} // namespace
