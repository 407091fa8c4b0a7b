#include "checks/pattern.h"

#include "checks/required_literals.h"

#include <boost/regex.hpp>

#include <locale>
#include <optional>

namespace lm::checks {

namespace {

using Iterator = std::string_view::const_iterator;
using Results = boost::match_results<Iterator>;

// Group offsets of a Boost result, relative to the start of the searched text.
Match toMatch(const Results& results, Iterator textBegin) {
    Match match;
    match.groups.resize(results.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        const auto& sub = results[static_cast<int>(i)];
        auto& group = match.groups[i];
        group.matched = sub.matched;
        if (sub.matched) {
            group.offset = static_cast<std::size_t>(sub.first - textBegin);
            group.length = static_cast<std::size_t>(sub.second - sub.first);
        }
    }
    return match;
}

} // namespace

struct Pattern::Impl {
    boost::regex expression;
    bool held = false;
    // Literals every match must contain; absent when the pattern is too
    // complex to analyse, in which case every search is a plain one.
    std::optional<RequiredLiterals> literals;

    // The first match in [from, end) of a search whose text starts at `from`.
    // Throws what Boost throws when it gives up.
    bool searchFrom(std::string_view text, std::size_t from, std::size_t latestStart,
                    Results& results) const;
};

Pattern::Pattern() : impl_(std::make_unique<Impl>()) {}
Pattern::~Pattern() = default;
Pattern::Pattern(Pattern&&) noexcept = default;
Pattern& Pattern::operator=(Pattern&&) noexcept = default;

bool Pattern::compile(std::string_view text, bool caseSensitive) {
    boost::regex compiled;
    // The classic locale keeps bytes 0x80 and above plain literals (and makes
    // case folding ASCII-only) whatever locale the process runs in.
    compiled.imbue(std::locale::classic());
    boost::regex_constants::syntax_option_type flags = boost::regex_constants::perl;
    if (!caseSensitive) flags |= boost::regex_constants::icase;
    try {
        compiled.assign(text.data(), text.data() + text.size(), flags);
    } catch (const std::exception&) {
        return false;
    }
    impl_->expression = std::move(compiled);
    impl_->held = true;
    impl_->literals =
        caseSensitive ? RequiredLiterals::analyse(text) : std::optional<RequiredLiterals>{};
    return true;
}

bool Pattern::Impl::searchFrom(std::string_view text, std::size_t from, std::size_t latestStart,
                               Results& results) const {
    const Iterator begin = text.begin();
    const Iterator base = begin + static_cast<std::ptrdiff_t>(from);
    const auto plainSearch = [&] {
        return boost::regex_search(base, text.end(), results, expression, boost::match_default);
    };
    if (!literals) return plainSearch();
    if (latestStart == RequiredLiterals::npos || latestStart < from) return false;
    if (!literals->leadsMatch()) return plainSearch();

    // Every match starts with the first literal, no later than `latestStart`.
    // Try those starts in order, each as an anchored match; passing `base`
    // keeps the start of this search as the start of the text for "^" and
    // look-behind, exactly as in the plain search.
    for (std::size_t start = literals->findFirst(text, from);
         start != RequiredLiterals::npos && start <= latestStart;
         start = literals->findFirst(text, start + 1)) {
        if (!literals->mayStartAt(text, start)) continue;
        try {
            if (boost::regex_search(begin + static_cast<std::ptrdiff_t>(start), text.end(), results,
                                    expression, boost::match_continuous, base))
                return true;
        } catch (...) {
            // The anchored attempt has a smaller effort budget than the plain
            // search would have had; let the plain search decide.
            return plainSearch();
        }
    }
    return false;
}

MatchList Pattern::searchAll(std::string_view text) const {
    MatchList matches;
    if (text.empty() || !impl_->held) return matches;
    const std::size_t latestStart =
        impl_->literals ? impl_->literals->latestStart(text) : RequiredLiterals::npos;
    Results results;
    std::size_t from = 0;
    try {
        while (impl_->searchFrom(text, from, latestStart, results)) {
            matches.push_back(toMatch(results, text.begin()));
            const auto& whole = matches.back().groups[0];
            // An empty match would be found again by the next search: keep it
            // once and stop.
            if (whole.length == 0) break;
            from = whole.offset + whole.length;
        }
    } catch (...) {
        // Boost gave up (effort bound, stack or memory): keep what was found.
    }
    return matches;
}

std::string matchText(const Match& match, std::string_view searched) {
    return submatchText(match, searched, 0);
}

std::string submatchText(const Match& match, std::string_view searched, int k) {
    if (k < 0 || static_cast<std::size_t>(k) >= match.groups.size()) return {};
    const auto& group = match.groups[static_cast<std::size_t>(k)];
    if (!group.matched || group.offset > searched.size()) return {};
    return std::string(searched.substr(group.offset, group.length));
}

} // namespace lm::checks
