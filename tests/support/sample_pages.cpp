/*
 * Builds the search patterns and matching snippets that the pattern tests use, and the pages they
 * search. Those pages are either the fixture files, read once from the test data directory and
 * repeated up to a size, or pages generated from a seeded Mersenne Twister. placeSnippet then puts
 * a snippet into either kind of page at a chosen place, so a test can look for each pattern at the
 * start, middle and end, and confirm it is not found when absent.
 */
#include "tests/support/sample_pages.h"

#include "checks/check_patterns.h"
#include "text/codec.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace lm::testsupport {

using lm::text::gbk;

std::vector<CheckPattern> checkPatterns(std::string_view target, std::string_view keyword,
                                        std::string_view domain) {
    using lm::checks::checkPattern;
    using lm::checks::CheckPatternKind;
    // The cells are built once and shared by every pattern kind; t, k and d are string copies so
    // they can be joined with +.
    const lm::checks::PatternCells cells{target, keyword, domain};
    const std::string t(target), k(keyword), d(domain);
    // One anchor, linking to the target with the keyword as both title and text, is the snippet
    // for all three anchor kinds.
    const std::string anchor =
        "<a href=\"http://" + t + "/\" target=\"_blank\" title=\"" + k + "\">" + k + "</a>";
    const auto with = [&](const char* name, CheckPatternKind kind, std::string snippet) {
        return CheckPattern{name, checkPattern(kind, cells), std::move(snippet)};
    };
    return {
        with("keyword-anchor", CheckPatternKind::KeywordAnchor, anchor),
        with("target-anchor", CheckPatternKind::TargetAnchor, anchor),
        with("outbound-anchor", CheckPatternKind::OutboundAnchor, anchor),
        with("baidu-count", CheckPatternKind::BaiduCount, gbk("找到相关结果约1,230,000个")),
        with("google-count", CheckPatternKind::GoogleCount, gbk("找到约 12,300 条结果")),
        with("soso-count", CheckPatternKind::SosoCount, gbk("搜索到约1,005项结果")),
        with("yahoo-count", CheckPatternKind::YahooCount, "<strong>4321</strong>"),
        with("snapshot", CheckPatternKind::Snapshot, "<span class=g>" + d + "/ 2011-8-5 </span>"),
    };
}

std::vector<CheckPattern> checkPatterns() {
    return checkPatterns("mysite.example", gbk("我的关键词"), "partner.example");
}

namespace {

// The pages under tests/data/pages, concatenated in name order; read once.
const std::string& fixturePages() {
    // A function-local static, so the directory is read only on the first call, and the language
    // runs that first initialization once even with concurrent callers.
    static const std::string pages = [] {
        namespace fs = std::filesystem;
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(fs::path(LM_TEST_DATA_DIR) / "pages"))
            if (entry.path().extension() == ".html") files.push_back(entry.path());
        // Sorting the paths fixes the name order, which directory_iterator does not promise.
        std::sort(files.begin(), files.end());
        std::string all;
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return all;
    }();
    return pages;
}

} // namespace

std::string fixtureHtml(std::size_t size) {
    const std::string& source = fixturePages();
    if (source.empty()) throw std::runtime_error("no HTML fixtures under " LM_TEST_DATA_DIR);
    std::string page;
    page.reserve(size);
    while (page.size() < size)
        page.append(source, 0, std::min(source.size(), size - page.size()));
    return page;
}

std::string syntheticHtml(std::size_t size, std::uint32_t seed) {
    // The standard fixes std::mt19937's sequence, so a seed gives the same page with any library;
    // changing the order or number of pick() calls changes everything after that point.
    std::mt19937 random(seed);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    static const std::string words[] = {"link",   "partner", "site",  "news", "http",
                                        "href",   "about",   "index", "www",  "example",
                                        "strong", "span",    "a",     "<",    ">"};
    static const std::string chinese[] = {gbk("友情链接"), gbk("新闻"), gbk("关于我们"),
                                          gbk("首页"),     gbk("结果"), gbk("找到")};
    std::string page = "<html><head><title>synthetic</title></head><body>\n";
    while (page.size() < size) {
        // Eight outcomes: 0 and 1 (a quarter) are absolute partner anchors, 2 is a relative
        // anchor, 3 is an anchor split by CRLF with single quotes, 4 is numbers, and 5 to 7 (three
        // eighths) are text paragraphs.
        switch (pick(8)) {
        case 0:
        case 1:
            page += "<a href=\"http://site" + std::to_string(pick(500)) + ".example/p" +
                    std::to_string(pick(100)) + "\">" + chinese[pick(6)] + "</a>\n";
            break;
        case 2:
            // pick(12) never reaches the last three words, a, < and >, so anchor texts never
            // contain them; paragraphs draw from all fifteen.
            page += "<a class=\"nav\" href=\"/local/" + std::to_string(pick(100)) + "\">" +
                    words[pick(12)] + "</a> ";
            break;
        case 3:
            page += "<a\r\nhref='http://cdn" + std::to_string(pick(9)) + ".example/x.js'>" +
                    words[pick(12)] + "</a>";
            break;
        case 4:
            page += "<span>" + std::to_string(pick(100000)) + "</span><strong>" + words[pick(12)] +
                    "</strong>";
            break;
        default: {
            page += "<p>";
            // Each paragraph has five to twenty-four words, about one in three of them a GBK word.
            for (std::size_t i = pick(20) + 5; i > 0; --i)
                page += (pick(3) == 0 ? chinese[pick(6)] : words[pick(15)]) + " ";
            page += "</p>\n";
        }
        }
    }
    // The last piece usually overshoots, and resize cuts the page to exactly `size` bytes, even
    // inside a tag or a word.
    page.resize(size);
    return page;
}

const char* placementName(Placement where) {
    switch (where) {
    case Placement::Start:
        return "start";
    case Placement::Middle:
        return "middle";
    case Placement::End:
        return "end";
    case Placement::Absent:
        return "absent";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

std::string placeSnippet(std::string page, std::string_view snippet, Placement where) {
    std::size_t at = 0;
    switch (where) {
    case Placement::Absent:
        return page;
    case Placement::Start:
        at = 0;
        break;
    case Placement::Middle:
        at = page.size() / 2;
        break;
    case Placement::End:
        at = page.size();
        break;
    }
    // Start and Middle move past the next '>' so the snippet lands after a tag closer. For a
    // 10-byte page with '>' at index 7, Middle starts at 5 and inserts at 8; if no '>' follows,
    // the snippet is appended. End is already at the end and skips the search.
    if (at < page.size()) {
        const auto close = page.find('>', at);
        at = close == std::string::npos ? page.size() : close + 1;
    }
    page.insert(at, snippet);
    return page;
}

} // namespace lm::testsupport
