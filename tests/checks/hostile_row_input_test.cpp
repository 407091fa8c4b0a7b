// Row updates of rows whose cells hold what no partner address or keyword
// should: other schemes, enormous or broken addresses, pattern syntax. The
// checks use the cells as their rules say (addresses as written, target and
// keyword as pattern text), so each case ends with the cells those rules
// give, and nothing else is read or sent.
#include "checks/row_update.h"
#include "checks/workers.h"
#include "net/fetch.h"
#include "support/fake_web.h"
#include "support/partner_sites.h"
#include "support/recording_feedback.h"
#include "support/short_fetch_limits.h"
#include "support/temp_dir.h"
#include "table/link_table.h"
#include "text/codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace lm::testsupport;
namespace col = lm::table::col;

using Cells = ResultCells;

struct InputCase {
    std::string name;
    // Cells typed over partner 1's row (UTF-8). "{authority}" stands for the
    // fake web, "{bait}" for a local file holding a page on which every check
    // would find a result.
    Cells cells;
    // Changes to partner 1's results; with `nothingFound`, to the results of
    // a row update that found nothing.
    Cells expected;
    bool nothingFound = false;
    std::string partnerPath = "p1"; // where partner 1 lives on the fake web
    std::string homePage = "";      // replaces partner 1's home page (UTF-8)
};

void PrintTo(const InputCase& c, std::ostream* os) {
    *os << c.name;
}

Cells overridden(Cells cells, const Cells& changes) {
    for (const auto& [column, text] : changes)
        for (auto& cell : cells)
            if (cell.first == column) cell.second = text;
    return cells;
}

// A check whose address cannot be requested gets no answer and leaves its
// cells as they were: empty in these rows.
const Cells PartnerNotRequested = {{col::Backlink, ""}, {col::Quality, ""}};
const Cells NothingRequested = {
    {col::Backlink, ""},  {col::BaiduIndex, ""}, {col::BaiduSnapshot, ""}, {col::GoogleIndex, ""},
    {col::SosoIndex, ""}, {col::YahooLinks, ""}, {col::Quality, ""}};

const std::string Injection = "\r\nX-Injected: 1";
const Cells Suspicious = {{col::Backlink, "U8码或可疑"}, {col::Quality, "U8码或可疑"}};
const Cells NoLink = {{col::Backlink, "没有链接"}, {col::Quality, "无"}};
// The keyword anchor matched, but no match holds "http://" + target literally.
const Cells LinkWithoutMarker = {{col::Backlink, "正常"}, {col::Quality, "3|"}};

const InputCase Cases[] = {
    // Addresses. The partner's page is fetched from "http://" + domain + "/":
    // another scheme in the domain only makes a strange host name.
    {"PartnerAddressIsLocalFile", {{col::Domain, "file://{bait}"}}, PartnerNotRequested, true},
    {"PartnerAddressIsSystemFile",
     {{col::Domain, "file:///etc/passwd"}},
     PartnerNotRequested,
     true},
    {"HostOf100KB",
     {{col::Domain, std::string(100'000, 'a') + ".example"}},
     PartnerNotRequested,
     true},
    {"AddressOf100KBIsFetchedAsWritten", {}, {}, false, std::string(100'000, 'a')},
    // A line break would let the cell write headers of its own; such an
    // address is not sent at all, by any check.
    {"HostWithLineBreak", {{col::Domain, "{authority}" + Injection}}, NothingRequested, true},
    {"PathWithLineFeed", {{col::Domain, "{authority}/p1\nX-Injected: 1"}}, NothingRequested, true},
    // A cell ends at its first NUL: what follows is never part of the address.
    {"HostWithNul", {{col::Domain, std::string("{authority}/p1\0", 15) + Injection}}, {}},

    // Pattern syntax in keyword and target. A pattern that does not compile
    // finds nothing; one that does is used as written.
    {"KeywordWithOpenParenthesis", {{col::Keyword, "我的("}}, Suspicious},
    {"KeywordWithBackslash", {{col::Keyword, "我的\\"}}, Suspicious},
    {"KeywordWithOpenBracket", {{col::Keyword, "[我的"}}, Suspicious},
    {"KeywordWithStar", {{col::Keyword, "*"}}, {}},
    {"KeywordWithAlternative", {{col::Keyword, "a|"}}, {}},
    {"EmptyKeyword", {{col::Keyword, ""}}, {}},
    // "(?x)" makes the rest of the pattern a comment from "#" on: the keyword
    // anchor pattern then matches the empty text, here at the page's start.
    {"KeywordMakingPatternThatMatchesEmptyText",
     {{col::Keyword, "|(?x)#"}},
     LinkWithoutMarker,
     false,
     "p1",
     std::string("<p>友情链接</p>\n") + PartnerSite::HomePage},
    {"TargetWithOpenParenthesis", {{col::Target, "mysite(.example"}}, NoLink},
    {"TargetWithBackslash", {{col::Target, "mysite.example\\"}}, NoLink},
    {"TargetWithOpenBracket", {{col::Target, "[mysite.example"}}, NoLink},
    {"TargetWithStar", {{col::Target, "*"}}, LinkWithoutMarker},
    {"TargetWithAlternative", {{col::Target, "a|"}}, LinkWithoutMarker},
    // Nested repeats make the effort explode on this page; the engine gives
    // up, and a search that gave up before its first match found nothing.
    {"KeywordThatMakesTheEngineGiveUp",
     {{col::Keyword, "((.*?)*(.*?)*)*(.*?)*zz"}},
     Suspicious,
     false,
     "p1",
     std::string(PartnerSite::HomePage) + "\n<a href=\"http://mysite.example/\">" +
         std::string(3000, 'x') + "z</a>zz"},
};

class HostileRowInput : public testing::TestWithParam<InputCase> {};

TEST_P(HostileRowInput, RowUpdateGivesWhatTheRulesGive) {
    const InputCase& c = GetParam();
    FakeWeb web;
    const PartnerSite partner(1, c.partnerPath);
    partner.serve(web, c.homePage);
    TempDir dir;
    const std::string bait = (dir / "page.html").string();
    std::ofstream(bait, std::ios::binary) << lm::text::gbk(partner.allInOnePage(web));

    lm::table::LinkTable table;
    table.appendPartnerRow();
    partner.fillRow(table, 1, web);
    for (const auto& [column, text] : c.cells) {
        std::string cell = withAuthority(text, web.server());
        if (const auto at = cell.find("{bait}"); at != std::string::npos) cell.replace(at, 6, bait);
        table.setCellText(1, column, lm::text::gbk(cell));
    }
    RecordingFeedback feedback;
    const lm::checks::WorkerContext context{table,    {},      web.engineHosts(), {},
                                            feedback, nullptr, shortFetchLimits()};

    ASSERT_TRUE(lm::checks::isUpdatable(table, 1));
    const bool answered = lm::checks::updateRow(context, 1);

    const Cells expected =
        overridden(c.nothingFound ? PartnerSite::nothingFound() : partner.results(), c.expected);
    EXPECT_EQ(resultCells(table, 1), expected);
    // Only a check that got no answer leaves a result cell of these rows empty.
    EXPECT_EQ(answered, std::none_of(expected.begin(), expected.end(),
                                     [](const auto& cell) { return cell.second.empty(); }));
    for (const HttpRequest& request : web.server().requests())
        EXPECT_EQ(request.raw.find("X-Injected"), std::string::npos) << request.raw;
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileRowInput, testing::ValuesIn(Cases),
                         [](const auto& info) { return info.param.name; });

} // namespace
