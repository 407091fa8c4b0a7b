// Partner sites on the fake web, each with its home page and the engines'
// result pages for its domain, and the row cells a row update writes for it.
#pragma once

#include "support/fake_web.h"
#include "table/link_table.h"
#include "text/codec.h"

#include <string>
#include <utility>
#include <vector>

namespace lm::testsupport {

// Partner number k: counts k001 (Baidu), k002 (Google), k003 (Soso) and
// k004 (Yahoo), snapshot date 2011-8-k, and a home page linking to
// mysite.example with the keyword, among three outbound links.
struct PartnerSite {
    std::string name; // path of the partner on the fake web: "p<k>"
    int k;

    explicit PartnerSite(int number) : name("p" + std::to_string(number)), k(number) {}

    std::string count(int engine) const {
        return std::to_string(k) + "00" + std::to_string(engine);
    }

    // `homePage` replaces the home page, e.g. by a bigger one.
    void serve(FakeWeb& web, const std::string& homePage = "") const {
        const std::string d = web.domain(name);
        web.serve(partnerTarget(name), homePage.empty()
                                           ? "<a href=\"http://other.example/\">其他</a>\n"
                                             "<a href=\"http://mysite.example/\">我的关键词</a>\n"
                                             "<a href=\"http://third.example/\">第三</a>"
                                           : homePage);
        web.serve(baiduTarget(d), "<p>百度为您找到相关结果约" + count(1) + "个</p><span class=g>" +
                                      d + "/ 2011-8-" + std::to_string(k) + " </span>");
        web.serve(googleTarget(d), "找到约 " + count(2) + " 条结果");
        web.serve(sosoTarget(d), "搜索到约" + count(3) + "项结果");
        web.serve(yahooTarget(d), "<strong>" + count(4) + "</strong>");
    }

    // The cells the user types.
    void fillRow(table::LinkTable& table, int row, const FakeWeb& web) const {
        table.setCellText(row, table::col::Target, "mysite.example");
        table.setCellText(row, table::col::Keyword, text::gbk("我的关键词"));
        table.setCellText(row, table::col::SiteName, name);
        table.setCellText(row, table::col::Domain, web.domain(name));
    }

    // The result cells (UTF-8) after the first update.
    std::vector<std::pair<int, std::string>> results() const {
        namespace col = table::col;
        const auto counted = [&](int engine) { return count(engine) + "(" + count(engine) + ")"; };
        return {{col::Backlink, "正常"},
                {col::BaiduIndex, counted(1)},
                {col::BaiduSnapshot, "2011-8-" + std::to_string(k)},
                {col::GoogleIndex, " " + count(2) + " (" + count(2) + ")"},
                {col::SosoIndex, counted(3)},
                {col::YahooLinks, counted(4)},
                {col::Quality, "3|限制"}};
    }

    // The requests of one row update, in order.
    std::vector<std::string> requests(const FakeWeb& web) const {
        const std::string d = web.domain(name);
        return {partnerTarget(name), baiduTarget(d), baiduTarget(d),
                googleTarget(d),     sosoTarget(d),  yahooTarget(d)};
    }
};

// The result cells of a row (UTF-8), in the order of PartnerSite::results.
inline std::vector<std::pair<int, std::string>> resultCells(const table::LinkTable& table,
                                                            int row) {
    std::vector<std::pair<int, std::string>> cells;
    for (int column : {5, 6, 7, 8, 9, 10, 11})
        cells.emplace_back(column, text::toUtf8(table.cellText(row, column)));
    return cells;
}

} // namespace lm::testsupport
