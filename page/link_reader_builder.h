// The inside of the link reading: the tree builder that reads the tokens
// (LinkReader::Builder), shared by the files that hold its parts:
// link_reader.cpp (links, text and the dispatch of tags), open_elements.cpp
// (the stack of open elements and its scopes), active_formatting.cpp (the
// list of active formatting elements and the adoption agency),
// table_modes.cpp (the table modes and foster parenting) and in_body.cpp
// (the body's rules for start and end tags).
#pragma once

#include "page/link_reader.h"
#include "page/reader_elements.h"
#include "text/ascii.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lm::page {

namespace detail {

inline bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

using text::ascii::equalsNoCase;
using text::ascii::isSpace;

// Text collapsed as it arrives: runs of white space (no-break spaces too)
// are one blank, none leads, and a trailing one waits for the next visible
// character. What is kept is bounded by the visible characters, so no run
// of white space can push a later word out.
struct CollapsedText {
    std::string text;
    bool blank = false;    // white space seen after the last visible character
    bool halfNbsp = false; // the piece before ended with the first byte of U+00A0
    std::size_t cap = 0;

    void append(std::string_view piece) {
        std::size_t i = 0;
        if (halfNbsp) {
            halfNbsp = false;
            if (!piece.empty() && static_cast<unsigned char>(piece[0]) == 0xA0) {
                blank = !text.empty();
                i = 1;
            } else {
                visible('\xC2');
            }
        }
        for (; i < piece.size() && text.size() < cap; ++i) {
            const char c = piece[i];
            if (static_cast<unsigned char>(c) == 0xC2) {
                if (i + 1 == piece.size()) {
                    halfNbsp = true;
                    return;
                }
                if (static_cast<unsigned char>(piece[i + 1]) == 0xA0) {
                    blank = !text.empty();
                    ++i;
                    continue;
                }
            }
            if (isSpace(c))
                blank = !text.empty();
            else
                visible(c);
        }
    }
    void visible(char c) {
        if (text.size() >= cap) return;
        if (blank) text += ' ';
        blank = false;
        text += c;
    }
    const std::string& finished() {
        if (halfNbsp) visible('\xC2');
        halfNbsp = false;
        return text;
    }
    void clear() {
        text.clear();
        blank = halfNbsp = false;
    }
};

// The insertion modes that matter here, as "reset the insertion mode
// appropriately" finds them on the stack.
enum class Mode : std::uint8_t { Body, Table, TableBody, Row, Cell, Caption, ColumnGroup };

enum class Scope : std::uint8_t { Default, ListItem, Button, Table };

// Formatting elements of the same name and attributes: Noah's Ark keeps
// three of them.
inline std::uint64_t attributesHash(const Tag& tag) {
    std::uint64_t sum = tag.attributes.size();
    for (const Attribute& a : tag.attributes) {
        std::uint64_t h = 1469598103934665603ull;
        for (const char c : a.name)
            h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        h = (h ^ 0xFF) * 1099511628211ull;
        for (const char c : a.value)
            h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        sum += h;
    }
    return sum;
}

} // namespace detail

class LinkReader::Builder final : public TokenHandler {
  public:
    using El = detail::El;
    using Mode = detail::Mode;
    using Scope = detail::Scope;
    using CollapsedText = detail::CollapsedText;

    explicit Builder(LinkHandler& handler) : handler_(handler), tokenizer_(*this) {
        // The document's root and body: everything read is in the body.
        push(El::Html);
        push(El::Body);
        current_.text.cap = current_.alt.cap = MaxLinkText + 4;
    }

    void feed(std::string_view chunk) { tokenizer_.feed(chunk); }
    void finish() {
        tokenizer_.finish();
        closeCurrent();
    }
    const std::string& title() const { return title_; }

    ContentModel startTag(const Tag& tag) override;
    void endTag(std::string_view name) override;
    void text(std::string_view text) override;
    bool inForeignContent() const override { return !foreign_.empty(); }
    void doctype(std::string_view text) override;

  private:
    // Links may open past MaxDepth, a few of them.
    static constexpr std::size_t LinkReserve = 8;
    // Entries after the last marker: beyond this many the earliest goes, as
    // Noah's Ark drops the fourth of a kind.
    static constexpr std::size_t MaxFormattingEntries = 32;
    // Areas held back until the link around them ends; an image map of more
    // has its first ones reported at once.
    static constexpr std::size_t MaxHeldAreas = 64;

    enum class Namespace { Svg, MathMl };
    struct ForeignElement {
        std::string name;
        Namespace ns;
        bool htmlIntegrationPoint;
        bool textIntegrationPoint; // MathML mi, mo, mn, ms, mtext
    };

    // Where the reading was when an element opened: the open link and the
    // length of its text, so that the content of an element moved out of
    // a link (adoption agency, foster parenting) takes its text along.
    struct Mark {
        std::uint64_t link = 0;
        std::size_t text = 0;
        std::size_t alt = 0;
        std::size_t areas = 0;
    };

    // What a link element is made from, kept for its clones.
    // A clone's start tag, for the snippet, holds only the href and rel.
    struct LinkOrigin {
        bool hasHref = false;
        std::string href;
        std::string rel;
        mutable Tag tag;
        const Tag& cloneTag() const {
            if (tag.name.empty()) {
                tag.name = "a";
                if (hasHref) tag.attributes.push_back({"href", href});
                if (!rel.empty()) tag.attributes.push_back({"rel", rel});
            }
            return tag;
        }
    };

    struct Open {
        El el;
        std::string name; // of Other elements
        std::uint32_t id;
        std::uint64_t link = 0; // the open link this element is, if any
        Mark mark;
        bool listed = false; // has an entry on the list of active formatting elements
        bool pInButtonScope; // a p in button scope, this element included
        Mode mode;
    };

    struct Entry {
        std::uint32_t element = 0; // 0: a marker
        El el = El::Other;
        std::uint64_t attributes = 0;
        bool onStack = false;
        std::shared_ptr<const LinkOrigin> origin; // of <a>
        const Tag* tag = nullptr;                 // the start tag while it is read
    };

    struct CurrentLink {
        bool open = false;
        PageLink link;
        CollapsedText text;
        CollapsedText alt;
    };

    Mode mode() const { return stack_.back().mode; }
    bool fosterParenting() const {
        return mode() != Mode::Body && detail::has(stack_.back().el, detail::TableSection);
    }
    Mark markHere() const {
        return current_.open ? Mark{current_.link.id, current_.text.text.size(),
                                    current_.alt.text.size(), areas_.size()}
                             : Mark{};
    }
    bool inDocument() const { return templates_ == 0; }

    bool htmlRulesFor(const Tag& tag) const;
    ContentModel htmlStartTag(const Tag& tag);
    ContentModel bodyStartTag(const Tag& tag, El el);
    bool tableStartTag(const Tag& tag, El el, ContentModel& model);
    void foreignStartTag(const Tag& tag);
    void htmlEndTag(std::string_view name);
    void bodyEndTag(std::string_view name, El el);
    bool tableEndTag(std::string_view name, El el);
    void popForeign();

    bool push(El el, std::string_view name = {});
    void pop();
    void popUntil(El el);
    void popUntilAny(std::uint16_t flag);
    void removeFromStack(std::size_t index);
    bool insertA(const std::shared_ptr<const LinkOrigin>& origin, const Tag* tag);
    void insertFormatting(const Tag& tag, El el);
    void addEntry(Entry entry);
    void eraseEntry(std::size_t index);
    void clearToLastMarker();
    void reconstruct();
    bool adoptionAgency(El subject);
    void anyOtherEndTag(std::string_view name, El el);
    bool inScope(El el, Scope scope) const;
    bool elementInScope(std::size_t index) const;
    void generateImpliedEndTags(El except = El::Count);
    void closeP();
    void closeCell();
    void clearBackTo(std::initializer_list<El> els);
    std::ptrdiff_t stackIndexOf(std::uint32_t id) const;
    std::ptrdiff_t entryIndexOf(std::uint32_t id) const;

    std::uint64_t openLink(const std::shared_ptr<const LinkOrigin>& origin, const Tag* tag);
    void closeCurrent();
    void closeAreas(std::size_t count);
    void emitEmptyLink(const LinkOrigin& origin);
    void splitCurrent(const Mark& at, const std::shared_ptr<const LinkOrigin>& into,
                      std::uint64_t& newLink);

    LinkHandler& handler_;
    Tokenizer tokenizer_;
    std::vector<Open> stack_;
    std::vector<Entry> formatting_;
    std::array<int, static_cast<std::size_t>(El::Count)> counts_{};  // open elements by name
    std::array<int, static_cast<std::size_t>(El::Count)> entries_{}; // list entries by name
    std::uint32_t nextElement_ = 0;
    std::uint64_t nextLink_ = 0;
    CurrentLink current_;
    std::vector<PageLink> areas_; // met inside the open link, reported when it ends
    std::shared_ptr<LinkOrigin> spareOrigin_;
    std::uint64_t svgLink_ = 0; // the open link when it is an SVG <a>
    std::size_t svgLinkDepth_ = 0;
    bool quirks_ = true; // no DOCTYPE: a table does not close an open p
    bool documentStarted_ = false;
    std::vector<ForeignElement> foreign_;
    std::unordered_map<std::string, int> foreignNames_; // how often each name is on the stack
    int templates_ = 0;                                 // <template> elements open
    std::string rawElement_;                            // the element whose raw text is being read
    bool hiddenText_ = false;                           // script, style, title and the like
    bool inTitle_ = false;
    bool titleSeen_ = false;
    bool baseSeen_ = false;
    std::string title_;
};

// The stack's small questions and pops, asked by every insertion mode's
// file once or more a tag: defined here so that each of them inlines them.

inline void LinkReader::Builder::pop() {
    if (stack_.size() <= 2) return; // html and body stay
    removeFromStack(stack_.size() - 1);
}

inline void LinkReader::Builder::popUntil(El el) {
    while (stack_.size() > 2) {
        const bool last = stack_.back().el == el;
        pop();
        if (last) return;
    }
}

inline std::ptrdiff_t LinkReader::Builder::stackIndexOf(std::uint32_t id) const {
    for (std::size_t i = stack_.size(); i-- > 0;)
        if (stack_[i].id == id) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

inline std::ptrdiff_t LinkReader::Builder::entryIndexOf(std::uint32_t id) const {
    for (std::size_t i = formatting_.size(); i-- > 0;)
        if (formatting_[i].element == id) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

inline bool LinkReader::Builder::inScope(El el, Scope scope) const {
    if (counts_[static_cast<std::size_t>(el)] == 0) return false;
    for (std::size_t i = stack_.size(); i-- > 0;) {
        const El here = stack_[i].el;
        if (here == el) return true;
        switch (scope) {
        case Scope::Table:
            if (here == El::Html || here == El::Table || here == El::Template) return false;
            break;
        case Scope::ListItem:
            if (here == El::Ol || here == El::Ul) return false;
            [[fallthrough]];
        case Scope::Default:
            if (detail::has(here, detail::ScopeBoundary)) return false;
            break;
        case Scope::Button:
            if (here == El::Button || detail::has(here, detail::ScopeBoundary)) return false;
            break;
        }
    }
    return false;
}

inline bool LinkReader::Builder::elementInScope(std::size_t index) const {
    for (std::size_t i = stack_.size(); i-- > index + 1;)
        if (detail::has(stack_[i].el, detail::ScopeBoundary)) return false;
    return true;
}

inline void LinkReader::Builder::generateImpliedEndTags(El except) {
    while (stack_.size() > 2 && stack_.back().el != except &&
           detail::has(stack_.back().el, detail::ImpliedEnd))
        pop();
}

} // namespace lm::page
