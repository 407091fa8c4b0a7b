// The reference for the pattern search: plain Boost.Regex, one search after
// another from where the previous match ended, no shortcuts. The fast search
// in checks/ must give the same list wherever this one does not give up.
#pragma once

#include "checks/pattern.h"

#include <string_view>

namespace lm::testsupport {

struct PlainResult {
    lm::checks::MatchList matches;
    bool gaveUp = false; // Boost ended a search with an exception
    bool compiled = false;
};

PlainResult plainSearchAll(std::string_view pattern, std::string_view text);

// True when `match` is a match of `pattern` in `text` for a search that
// started at `searchStart` (Boost run anchored at the match's start).
bool isTrueMatch(std::string_view pattern, std::string_view text, std::size_t searchStart,
                 const lm::checks::Match& match);

// Compares a fast list against the plain one: equal when plain Boost
// completed; otherwise the plain list must be a prefix of the fast one and
// every further fast match a true match. Empty when they agree, else a
// description of the first difference.
std::string compareWithPlain(std::string_view pattern, std::string_view text,
                             const lm::checks::MatchList& fast, const PlainResult& plain);

} // namespace lm::testsupport
