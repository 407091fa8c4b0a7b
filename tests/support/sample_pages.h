// Pages and patterns for the pattern tests and benchmarks: real HTML found on
// the machine, synthetic pages with many anchors, and the patterns the checks
// build from a row.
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

// `size` bytes of the HTML documentation installed under /usr/share/doc,
// concatenated in path order (repeated when there is too little); synthetic
// HTML when there is none.
std::string documentationHtml(std::size_t size);

// `size` bytes of generated HTML: paragraphs of ASCII and GBK text, and many
// anchors (absolute, relative, with and without attributes).
std::string syntheticHtml(std::size_t size, std::uint32_t seed);

enum class Placement { Start, Middle, End, Absent };
const char* placementName(Placement where);

// `page` with `snippet` inserted after the first ">" at or after the given
// place (at the very end for End; not at all for Absent).
std::string placeSnippet(std::string page, std::string_view snippet, Placement where);

} // namespace lm::testsupport
