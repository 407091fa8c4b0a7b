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

// Result cells of a row (column, UTF-8 text), in the order of the columns.
using ResultCells = std::vector<std::pair<int, std::string>>;

// Partner number k: counts k001 (Baidu), k002 (Google), k003 (Soso) and
// k004 (Yahoo), snapshot date 2011-8-k, and a home page linking to
// mysite.example with the keyword, among three outbound links.
struct PartnerSite {
    std::string name; // path of the partner on the fake web: "p<k>"
    int k;

    explicit PartnerSite(int number) : name("p" + std::to_string(number)), k(number) {}
    PartnerSite(int number, std::string path) : name(std::move(path)), k(number) {}

    std::string count(int engine) const {
        return std::to_string(k) + "00" + std::to_string(engine);
    }

    static constexpr const char* HomePage = "<a href=\"http://other.example/\">其他</a>\n"
                                            "<a href=\"http://mysite.example/\">我的关键词</a>\n"
                                            "<a href=\"http://third.example/\">第三</a>";

    std::string baiduPage(const FakeWeb& web) const {
        return "<p>百度为您找到相关结果约" + count(1) + "个</p><span class=g>" + web.domain(name) +
               "/ 2011-8-" + std::to_string(k) + " </span>";
    }
    std::string googlePage() const { return "找到约 " + count(2) + " 条结果"; }
    std::string sosoPage() const { return "搜索到约" + count(3) + "项结果"; }
    std::string yahooPage() const { return "<strong>" + count(4) + "</strong>"; }

    // Request target and page (UTF-8) of every page of this partner.
    std::vector<std::pair<std::string, std::string>> pages(const FakeWeb& web) const {
        const std::string d = web.domain(name);
        return {{partnerTarget(name), HomePage},
                {baiduTarget(d), baiduPage(web)},
                {googleTarget(d), googlePage()},
                {sosoTarget(d), sosoPage()},
                {yahooTarget(d), yahooPage()}};
    }

    // `homePage` replaces the home page, e.g. by a bigger one.
    void serve(FakeWeb& web, const std::string& homePage = "") const {
        for (const auto& [target, page] : pages(web))
            web.serve(target, page);
        if (!homePage.empty()) web.serve(partnerTarget(name), homePage);
    }

    // One page (UTF-8) on which every check finds what it finds on its own
    // page: the results() of a row update that gets it for every request.
    std::string allInOnePage(const FakeWeb& web) const {
        return std::string(HomePage) + "\n" + googlePage() + "\n" + baiduPage(web) + "\n" +
               sosoPage() + "\n" + yahooPage();
    }

    // Answers every request of this partner's row update as `handler` says.
    void serveHandler(FakeWeb& web, const Handler& handler) const {
        for (const std::string& target : requests(web))
            web.serveHandler(target, handler);
    }

    // The cells the user types.
    void fillRow(table::LinkTable& table, int row, const FakeWeb& web) const {
        table.setCellText(row, table::col::Target, "mysite.example");
        table.setCellText(row, table::col::Keyword, text::gbk("我的关键词"));
        table.setCellText(row, table::col::SiteName, name);
        table.setCellText(row, table::col::Domain, web.domain(name));
    }

    // The result cells after the first update.
    ResultCells results() const {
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

    // The result cells of a row update whose pages brought nothing usable:
    // each check's default value.
    static ResultCells nothingFound() {
        namespace col = table::col;
        return {
            {col::Backlink, "没有链接"}, {col::BaiduIndex, "0"}, {col::BaiduSnapshot, "不在首页"},
            {col::GoogleIndex, "0"},     {col::SosoIndex, "0"},  {col::YahooLinks, "0"},
            {col::Quality, "无"}};
    }

    // The requests of one row update, in order.
    std::vector<std::string> requests(const FakeWeb& web) const {
        const std::string d = web.domain(name);
        return {partnerTarget(name), baiduTarget(d), baiduTarget(d),
                googleTarget(d),     sosoTarget(d),  yahooTarget(d)};
    }
};

// The result cells of a row, in the order of PartnerSite::results.
inline ResultCells resultCells(const table::LinkTable& table, int row) {
    ResultCells cells;
    for (int column : {5, 6, 7, 8, 9, 10, 11})
        cells.emplace_back(column, text::toUtf8(table.cellText(row, column)));
    return cells;
}

} // namespace lm::testsupport
