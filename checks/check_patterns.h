// The patterns the six checks search pages with, built in one place so that
// the checks, the pattern tests and the pattern benchmark search with the same
// expressions.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace lm::checks {

enum class CheckPatternKind {
    KeywordAnchor,  // an anchor to the target holding the keyword (backlink check)
    TargetAnchor,   // the start of an anchor to the target (backlink check, no keyword found)
    OutboundAnchor, // any absolute anchor (backlink check, outbound count)
    BaiduCount,
    GoogleCount,
    SosoCount,
    YahooCount,
    Snapshot, // the domain followed by the snapshot date (snapshot check)
};

inline constexpr std::array allCheckPatternKinds = {
    CheckPatternKind::KeywordAnchor,  CheckPatternKind::TargetAnchor,
    CheckPatternKind::OutboundAnchor, CheckPatternKind::BaiduCount,
    CheckPatternKind::GoogleCount,    CheckPatternKind::SosoCount,
    CheckPatternKind::YahooCount,     CheckPatternKind::Snapshot};

// The cells of a row a pattern is built from (GBK, as the user typed them).
// They go into the pattern unescaped: a dot in the target matches any byte.
struct PatternCells {
    std::string_view target = {};
    std::string_view keyword = {};
    std::string_view domain = {};
};

// The pattern text of one kind; each cell is taken up to its first NUL.
std::string checkPattern(CheckPatternKind kind, const PatternCells& cells = {});

} // namespace lm::checks
