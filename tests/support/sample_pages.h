// Pages and patterns for the pattern tests and benchmarks: the HTML fixtures
// committed under tests/data/pages, generated link-farm pages with many
// anchors, and the patterns the checks build from a row. The same pages on
// every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lm::testsupport {

// One pattern the checks search pages with, and a snippet of page text that
// it matches (GBK bytes).
struct CheckPattern {
    std::string name;
    std::string pattern;
    std::string snippet;
};

// Every pattern of the checks (lm::checks::checkPattern) for the given cells,
// in the order of lm::checks::allCheckPatternKinds, each with a snippet it
// matches.
std::vector<CheckPattern> checkPatterns(std::string_view target, std::string_view keyword,
                                        std::string_view domain);
// The same with the sample row mysite.example / 我的关键词 / partner.example.
std::vector<CheckPattern> checkPatterns();

// `size` bytes of the fixture pages (GBK and UTF-8, with and without partner
// links) concatenated in name order, repeated when there is too little.
std::string fixtureHtml(std::size_t size);

// `size` bytes of a generated link-farm page: paragraphs of ASCII and GBK
// text, and many anchors (absolute, relative, with and without attributes).
// The same seed gives the same page everywhere.
std::string syntheticHtml(std::size_t size, std::uint32_t seed);

enum class Placement { Start, Middle, End, Absent };
const char* placementName(Placement where);

// `page` with `snippet` inserted after the first ">" at or after the given
// place (at the very end for End; not at all for Absent).
std::string placeSnippet(std::string page, std::string_view snippet, Placement where);

} // namespace lm::testsupport
