/*
 * Checks the fast pattern search against plain Boost.Regex. plainSearchAll compiles the pattern in
 * Perl syntax with the classic locale and collects successive matches as group offsets from the
 * start of the text. compareWithPlain then lines a fast list up against that list. Where Boost
 * threw part way, it replays each extra fast match through isTrueMatch, an anchored search
 * starting where the previous fast match ended. Small helpers turn Boost results into checks Match
 * values, compare them group by group and print them for messages.
 */
#include "tests/support/plain_search.h"

#include <boost/regex.hpp>

#include <locale>
#include <sstream>

namespace lm::testsupport {

namespace {

using Iterator = std::string_view::const_iterator;

// Imbues the classic locale before assigning, so the pattern does not follow the process locale; a
// pattern Boost rejects returns false instead of throwing.
bool compile(boost::regex& expression, std::string_view pattern) {
    expression.imbue(std::locale::classic());
    try {
        expression.assign(pattern.data(), pattern.data() + pattern.size(),
                          boost::regex_constants::perl);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Offsets are measured from `begin`, the start of the whole text, not from where that search
// began, so matches from successive searches line up; an unmatched group keeps its default offset
// and length.
lm::checks::Match toMatch(const boost::match_results<Iterator>& results, Iterator begin) {
    lm::checks::Match match;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const auto& sub = results[static_cast<int>(i)];
        lm::checks::Match::Group group;
        group.matched = sub.matched;
        if (sub.matched) {
            group.offset = static_cast<std::size_t>(sub.first - begin);
            group.length = static_cast<std::size_t>(sub.second - sub.first);
        }
        match.groups.push_back(group);
    }
    return match;
}

// Each group prints as offset+length, with "!" before an unmatched one; a single whole match at 4
// of length 3 prints "{4+3 }".
std::string describe(const lm::checks::Match& match) {
    std::ostringstream out;
    out << "{";
    for (const auto& group : match.groups)
        out << (group.matched ? "" : "!") << group.offset << "+" << group.length << " ";
    out << "}";
    return out.str();
}

// An unmatched group counts only by its flag; its offset and length are ignored.
bool sameMatch(const lm::checks::Match& a, const lm::checks::Match& b) {
    if (a.groups.size() != b.groups.size()) return false;
    for (std::size_t i = 0; i < a.groups.size(); ++i) {
        const auto &x = a.groups[i], &y = b.groups[i];
        if (x.matched != y.matched || (x.matched && (x.offset != y.offset || x.length != y.length)))
            return false;
    }
    return true;
}

} // namespace

PlainResult plainSearchAll(std::string_view pattern, std::string_view text) {
    PlainResult result;
    boost::regex expression;
    result.compiled = compile(expression, pattern);
    // Empty text gives an empty list, even for a pattern that matches the empty string.
    if (!result.compiled || text.empty()) return result;
    boost::match_results<Iterator> results;
    std::size_t from = 0;
    try {
        // Each search starts where the previous whole match ended: a match at offset 2 of length 3
        // makes the next search begin at 5.
        while (boost::regex_search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                                   results, expression, boost::match_default)) {
            result.matches.push_back(toMatch(results, text.begin()));
            const auto& whole = result.matches.back().groups[0];
            // An empty match would give the same starting point again and could repeat forever, so
            // the list ends at the first empty match.
            if (whole.length == 0) break;
            from = whole.offset + whole.length;
        }
    } catch (const std::exception&) {
        // Matches found before Boost threw stay in the list; gaveUp tells compareWithPlain that
        // the list may be only a prefix.
        result.gaveUp = true;
    }
    return result;
}

bool isTrueMatch(std::string_view pattern, std::string_view text, std::size_t searchStart,
                 const lm::checks::Match& match) {
    boost::regex expression;
    if (!compile(expression, pattern) || match.groups.empty()) return false;
    const auto& whole = match.groups[0];
    // With base at searchStart, Boost sees a search whose range began there, as in plainSearchAll;
    // match_continuous makes the match start exactly at its recorded offset.
    const auto base = text.begin() + static_cast<std::ptrdiff_t>(searchStart);
    const auto start = text.begin() + static_cast<std::ptrdiff_t>(whole.offset);
    boost::match_results<Iterator> results;
    try {
        return boost::regex_search(start, text.end(), results, expression, boost::match_continuous,
                                   base) &&
               sameMatch(toMatch(results, text.begin()), match);
    } catch (const std::exception&) {
        return false;
    }
}

std::string compareWithPlain(std::string_view pattern, std::string_view text,
                             const lm::checks::MatchList& fast, const PlainResult& plain) {
    std::ostringstream out;
    // A count difference is reported only when Boost finished, since a list cut short by an
    // exception may rightly be shorter.
    if (!plain.gaveUp && fast.size() != plain.matches.size())
        out << "fast found " << fast.size() << " matches, plain " << plain.matches.size() << "; ";
    const std::size_t common = std::min(fast.size(), plain.matches.size());
    for (std::size_t i = 0; i < common; ++i)
        if (!sameMatch(fast[i], plain.matches[i])) {
            out << "match " << i << ": fast " << describe(fast[i]) << " plain "
                << describe(plain.matches[i]);
            return out.str();
        }
    if (plain.gaveUp) {
        if (fast.size() < plain.matches.size()) out << "fast lost matches plain found; ";
        for (std::size_t i = common; i < fast.size(); ++i) {
            // The previous fast match's end is where this search began: a previous match 10+4
            // gives searchStart 14; the first failure ends the check.
            const std::size_t searchStart =
                i == 0 ? 0 : fast[i - 1].groups[0].offset + fast[i - 1].groups[0].length;
            if (!isTrueMatch(pattern, text, searchStart, fast[i])) {
                out << "match " << i << " " << describe(fast[i]) << " is no true match";
                break;
            }
        }
    }
    return out.str();
}

} // namespace lm::testsupport
