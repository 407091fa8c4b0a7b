#include "page/link_reader.h"

#include "page/utf8_cut.h"
#include "text/ascii.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <unordered_map>
#include <vector>

namespace lm::page {

namespace {

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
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

// The HTML elements the tree builder treats apart; every other name is Other.
enum class El : std::uint8_t {
    Other,
    A,
    Address,
    Applet,
    Area,
    Article,
    Aside,
    B,
    Base,
    Basefont,
    Bgsound,
    Big,
    Blockquote,
    Body,
    Br,
    Button,
    Caption,
    Center,
    Code,
    Col,
    Colgroup,
    Command,
    Dd,
    Details,
    Dialog,
    Dir,
    Div,
    Dl,
    Dt,
    Em,
    Embed,
    Fieldset,
    Figcaption,
    Figure,
    Font,
    Footer,
    Form,
    Frame,
    Frameset,
    H1,
    H2,
    H3,
    H4,
    H5,
    H6,
    Head,
    Header,
    Hgroup,
    Hr,
    Html,
    I,
    Iframe,
    Image,
    Img,
    Input,
    Isindex,
    Keygen,
    Li,
    Link,
    Listing,
    Main,
    Marquee,
    Math,
    Menu,
    Meta,
    Nav,
    Nobr,
    Noembed,
    Noframes,
    Noscript,
    Object,
    Ol,
    Optgroup,
    Option,
    P,
    Param,
    Plaintext,
    Pre,
    Rb,
    Rp,
    Rt,
    Rtc,
    Ruby,
    S,
    Script,
    Search,
    Section,
    Select,
    Small,
    Source,
    Span,
    Strike,
    Strong,
    Style,
    Sub,
    Summary,
    Sup,
    Svg,
    Table,
    Tbody,
    Td,
    Template,
    Textarea,
    Tfoot,
    Th,
    Thead,
    Title,
    Tr,
    Track,
    Tt,
    U,
    Ul,
    Var,
    Wbr,
    Xmp,
    Count
};

constexpr std::string_view ElNames[] = {
    "",        "a",      "address",  "applet",   "area",       "article",    "aside",
    "b",       "base",   "basefont", "bgsound",  "big",        "blockquote", "body",
    "br",      "button", "caption",  "center",   "code",       "col",        "colgroup",
    "command", "dd",     "details",  "dialog",   "dir",        "div",        "dl",
    "dt",      "em",     "embed",    "fieldset", "figcaption", "figure",     "font",
    "footer",  "form",   "frame",    "frameset", "h1",         "h2",         "h3",
    "h4",      "h5",     "h6",       "head",     "header",     "hgroup",     "hr",
    "html",    "i",      "iframe",   "image",    "img",        "input",      "isindex",
    "keygen",  "li",     "link",     "listing",  "main",       "marquee",    "math",
    "menu",    "meta",   "nav",      "nobr",     "noembed",    "noframes",   "noscript",
    "object",  "ol",     "optgroup", "option",   "p",          "param",      "plaintext",
    "pre",     "rb",     "rp",       "rt",       "rtc",        "ruby",       "s",
    "script",  "search", "section",  "select",   "small",      "source",     "span",
    "strike",  "strong", "style",    "sub",      "summary",    "sup",        "svg",
    "table",   "tbody",  "td",       "template", "textarea",   "tfoot",      "th",
    "thead",   "title",  "tr",       "track",    "tt",         "u",          "ul",
    "var",     "wbr",    "xmp"};
static_assert(std::size(ElNames) == static_cast<std::size_t>(El::Count));

enum Flag : std::uint16_t {
    Special = 1 << 0,
    Formatting = 1 << 1,
    ScopeBoundary = 1 << 2, // "has an element in scope"
    ClosesP = 1 << 3,       // a start tag that closes an open p first
    BlockEnd = 1 << 4,      // an end tag that closes its element in scope
    ImpliedEnd = 1 << 5,    // closed by "generate implied end tags"
    Heading = 1 << 6,
    Marker = 1 << 7, // its start puts a marker on the list of active formatting elements
    // table, tbody, tfoot, thead, tr: text and misplaced content go before
    // the table
    TableSection = 1 << 8,
    BreaksOut = 1 << 9, // ends SVG and MathML content where it appears
};

constexpr std::uint16_t flagsOf(El el) {
    using enum El;
    const auto in = [el](std::initializer_list<El> els) {
        for (const El e : els)
            if (e == el) return true;
        return false;
    };
    std::uint16_t flags = 0;
    if (in({Address, Applet,  Area,     Article,  Aside,   Base,   Basefont, Bgsound,    Blockquote,
            Body,    Br,      Button,   Caption,  Center,  Col,    Colgroup, Command,    Dd,
            Details, Dir,     Div,      Dl,       Dt,      Embed,  Fieldset, Figcaption, Figure,
            Footer,  Form,    Frame,    Frameset, H1,      H2,     H3,       H4,         H5,
            H6,      Head,    Header,   Hgroup,   Hr,      Html,   Iframe,   Image,      Img,
            Input,   Isindex, Li,       Link,     Listing, Main,   Marquee,  Menu,       Meta,
            Nav,     Noembed, Noframes, Noscript, Object,  Ol,     P,        Param,      Plaintext,
            Pre,     Script,  Search,   Section,  Select,  Source, Style,    Summary,    Table,
            Tbody,   Td,      Template, Textarea, Tfoot,   Th,     Thead,    Title,      Tr,
            Track,   Ul,      Wbr,      Xmp}))
        flags |= Special;
    if (in({A, B, Big, Code, Em, Font, I, Nobr, S, Small, Strike, Strong, Tt, U}))
        flags |= Formatting;
    if (in({Applet, Caption, Html, Table, Td, Th, Marquee, Object, Template}))
        flags |= ScopeBoundary;
    if (in({Address, Article,  Aside,      Blockquote, Center,  Details, Dialog, Dir,  Div,
            Dl,      Fieldset, Figcaption, Figure,     Footer,  Header,  Hgroup, Main, Menu,
            Nav,     Ol,       P,          Search,     Section, Summary, Ul}))
        flags |= ClosesP;
    if (in({Address, Article, Aside,    Blockquote, Button, Center, Details, Dialog,  Dir,
            Div,     Dl,      Fieldset, Figcaption, Figure, Footer, Header,  Hgroup,  Listing,
            Main,    Menu,    Nav,      Ol,         Pre,    Search, Section, Summary, Ul}))
        flags |= BlockEnd;
    if (in({Dd, Dt, Li, Optgroup, Option, P, Rb, Rp, Rt, Rtc})) flags |= ImpliedEnd;
    if (in({H1, H2, H3, H4, H5, H6})) flags |= Heading;
    if (in({Applet, Marquee, Object, Td, Th, Caption, Template})) flags |= Marker;
    if (in({Table, Tbody, Tfoot, Thead, Tr})) flags |= TableSection;
    if (in({B,     Big,   Blockquote, Body,   Br,   Center, Code,  Dd, Div,  Dl,   Dt,
            Em,    Embed, H1,         H2,     H3,   H4,     H5,    H6, Head, Hr,   I,
            Img,   Li,    Listing,    Menu,   Meta, Nobr,   Ol,    P,  Pre,  Ruby, S,
            Small, Span,  Strong,     Strike, Sub,  Sup,    Table, Tt, U,    Ul,   Var}))
        flags |= BreaksOut;
    return flags;
}

constexpr auto ElFlags = [] {
    std::array<std::uint16_t, static_cast<std::size_t>(El::Count)> flags{};
    for (std::size_t i = 0; i < flags.size(); ++i)
        flags[i] = flagsOf(static_cast<El>(i));
    return flags;
}();

// The known names by their first letter, for a lookup that compares a few
// names at most.
struct NameIndex {
    std::array<std::uint8_t, 27> first{}; // where each letter's names start in `order`
    std::array<El, static_cast<std::size_t>(El::Count)> order{};
};

constexpr NameIndex ElNameIndex = [] {
    NameIndex index;
    std::size_t at = 0;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        index.first[static_cast<std::size_t>(letter - 'a')] = static_cast<std::uint8_t>(at);
        for (std::size_t i = 1; i < std::size(ElNames); ++i)
            if (ElNames[i][0] == letter) index.order[at++] = static_cast<El>(i);
    }
    index.first[26] = static_cast<std::uint8_t>(at);
    return index;
}();

El elOf(std::string_view name) {
    if (name.empty() || name[0] < 'a' || name[0] > 'z') return El::Other;
    const std::size_t letter = static_cast<std::size_t>(name[0] - 'a');
    for (std::size_t i = ElNameIndex.first[letter]; i < ElNameIndex.first[letter + 1]; ++i) {
        const El el = ElNameIndex.order[i];
        if (ElNames[static_cast<std::size_t>(el)] == name) return el;
    }
    return El::Other;
}

constexpr bool has(El el, std::uint16_t flag) {
    return (ElFlags[static_cast<std::size_t>(el)] & flag) != 0;
}

// HTML elements that end SVG and MathML content where they appear.
bool breaksOutOfForeignContent(const Tag& tag) {
    if (has(elOf(tag.name), BreaksOut)) return true;
    return tag.name == "font" &&
           (tag.attribute("color") != nullptr || tag.attribute("face") != nullptr ||
            tag.attribute("size") != nullptr);
}

// The insertion modes that matter here, as "reset the insertion mode
// appropriately" finds them on the stack.
enum class Mode : std::uint8_t { Body, Table, TableBody, Row, Cell, Caption, ColumnGroup };

enum class Scope : std::uint8_t { Default, ListItem, Button, Table };

// Formatting elements of the same name and attributes: Noah's Ark keeps
// three of them.
std::uint64_t attributesHash(const Tag& tag) {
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

} // namespace

std::string collapsedText(std::string_view text) {
    CollapsedText collapsed;
    collapsed.cap = std::string::npos;
    collapsed.append(text);
    return collapsed.finished();
}

class LinkReader::Builder final : public TokenHandler {
  public:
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
        return mode() != Mode::Body && has(stack_.back().el, TableSection);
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

LinkReader::LinkReader(LinkHandler& handler) : builder_(std::make_unique<Builder>(handler)) {}
LinkReader::~LinkReader() = default;
void LinkReader::feed(std::string_view chunk) {
    builder_->feed(chunk);
}
void LinkReader::finish() {
    builder_->finish();
}
const std::string& LinkReader::title() const {
    return builder_->title();
}

// --- links ---

std::uint64_t LinkReader::Builder::openLink(const std::shared_ptr<const LinkOrigin>& origin,
                                            const Tag* tag) {
    closeCurrent();
    current_.open = true;
    current_.link.id = ++nextLink_;
    current_.link.tag = tag != nullptr ? tag : &origin->cloneTag();
    current_.link.href = origin->href;
    current_.link.rel = origin->rel;
    current_.link.text.clear();
    current_.text.clear();
    current_.alt.clear();
    handler_.linkOpened(current_.link);
    current_.link.tag = nullptr;
    return current_.link.id;
}

void LinkReader::Builder::closeCurrent() {
    if (!current_.open) return;
    closeAreas(areas_.size());
    current_.open = false;
    svgLink_ = 0;
    const std::string& text =
        current_.text.finished().empty() ? current_.alt.finished() : current_.text.text;
    current_.link.text.assign(utf8Head(text, MaxLinkText));
    handler_.linkClosed(current_.link);
}

void LinkReader::Builder::closeAreas(std::size_t count) {
    for (std::size_t i = 0; i < count && i < areas_.size(); ++i)
        handler_.linkClosed(areas_[i]);
    areas_.erase(areas_.begin(),
                 areas_.begin() + static_cast<std::ptrdiff_t>(std::min(count, areas_.size())));
}

// A link element that a browser makes while another link is being read
// (a clone the adoption agency makes around content already read): it is
// reported, with no text, and the open link stays open.
void LinkReader::Builder::emitEmptyLink(const LinkOrigin& origin) {
    PageLink link;
    link.id = ++nextLink_;
    link.tag = &origin.cloneTag();
    link.href = origin.href;
    link.rel = origin.rel;
    handler_.linkOpened(link);
    link.tag = nullptr;
    handler_.linkClosed(link);
}

// The open link's text from `at` on belongs to the element content that a
// browser moves out of it: to a new link made from `into`, or to none.
void LinkReader::Builder::splitCurrent(const Mark& at,
                                       const std::shared_ptr<const LinkOrigin>& into,
                                       std::uint64_t& newLink) {
    newLink = 0;
    if (!current_.open || current_.link.id != at.link) return;
    std::string text = current_.text.text.substr(std::min(at.text, current_.text.text.size()));
    std::string alt = current_.alt.text.substr(std::min(at.alt, current_.alt.text.size()));
    const bool blank = current_.text.blank, altBlank = current_.alt.blank;
    current_.text.text.resize(std::min(at.text, current_.text.text.size()));
    current_.alt.text.resize(std::min(at.alt, current_.alt.text.size()));
    current_.text.blank = current_.alt.blank = false;
    closeAreas(at.areas);
    std::vector<PageLink> later = std::move(areas_);
    areas_.clear();
    closeCurrent();
    if (!into || !into->hasHref || !inDocument()) {
        for (const PageLink& area : later)
            handler_.linkClosed(area);
        return;
    }
    newLink = openLink(into, nullptr);
    areas_ = std::move(later);
    if (!text.empty() && text.front() == ' ') text.erase(0, 1);
    if (!alt.empty() && alt.front() == ' ') alt.erase(0, 1);
    current_.text.text = std::move(text);
    current_.text.blank = blank && !current_.text.text.empty();
    current_.alt.text = std::move(alt);
    current_.alt.blank = altBlank && !current_.alt.text.empty();
}

// --- the stack of open elements ---

bool LinkReader::Builder::push(El el, std::string_view name) {
    if (stack_.size() >= MaxDepth + (el == El::A ? LinkReserve : 0)) return false;
    Open open{el,
              std::string(el == El::Other ? name : std::string_view()),
              ++nextElement_,
              0,
              markHere(),
              false,
              false,
              Mode::Body};
    const Open* below = stack_.empty() ? nullptr : &stack_.back();
    open.pInButtonScope = el == El::P || (below != nullptr && below->pInButtonScope &&
                                          !has(el, ScopeBoundary) && el != El::Button);
    switch (el) {
    case El::Td:
    case El::Th:
        open.mode = Mode::Cell;
        break;
    case El::Tr:
        open.mode = Mode::Row;
        break;
    case El::Tbody:
    case El::Thead:
    case El::Tfoot:
        open.mode = Mode::TableBody;
        break;
    case El::Caption:
        open.mode = Mode::Caption;
        break;
    case El::Colgroup:
        open.mode = Mode::ColumnGroup;
        break;
    case El::Table:
        open.mode = Mode::Table;
        break;
    case El::Template:
    case El::Html:
    case El::Body:
        open.mode = Mode::Body;
        break;
    default:
        open.mode = below != nullptr ? below->mode : Mode::Body;
        break;
    }
    stack_.push_back(std::move(open));
    ++counts_[static_cast<std::size_t>(el)];
    return true;
}

void LinkReader::Builder::removeFromStack(std::size_t index) {
    Open& open = stack_[index];
    if (open.link != 0 && current_.open && current_.link.id == open.link) closeCurrent();
    if (open.listed) {
        const std::ptrdiff_t entry = entryIndexOf(open.id);
        if (entry >= 0) formatting_[static_cast<std::size_t>(entry)].onStack = false;
    }
    --counts_[static_cast<std::size_t>(open.el)];
    if (index + 1 == stack_.size())
        stack_.pop_back();
    else
        stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(index));
    // What later elements cached about the ones below them still holds: only
    // formatting and ordinary elements leave the middle of the stack.
}

void LinkReader::Builder::pop() {
    if (stack_.size() <= 2) return; // html and body stay
    removeFromStack(stack_.size() - 1);
}

void LinkReader::Builder::popUntil(El el) {
    while (stack_.size() > 2) {
        const bool last = stack_.back().el == el;
        pop();
        if (last) return;
    }
}

void LinkReader::Builder::popUntilAny(std::uint16_t flag) {
    while (stack_.size() > 2) {
        const bool last = has(stack_.back().el, flag);
        pop();
        if (last) return;
    }
}

std::ptrdiff_t LinkReader::Builder::stackIndexOf(std::uint32_t id) const {
    for (std::size_t i = stack_.size(); i-- > 0;)
        if (stack_[i].id == id) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

std::ptrdiff_t LinkReader::Builder::entryIndexOf(std::uint32_t id) const {
    for (std::size_t i = formatting_.size(); i-- > 0;)
        if (formatting_[i].element == id) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

bool LinkReader::Builder::inScope(El el, Scope scope) const {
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
            if (has(here, ScopeBoundary)) return false;
            break;
        case Scope::Button:
            if (here == El::Button || has(here, ScopeBoundary)) return false;
            break;
        }
    }
    return false;
}

bool LinkReader::Builder::elementInScope(std::size_t index) const {
    for (std::size_t i = stack_.size(); i-- > index + 1;)
        if (has(stack_[i].el, ScopeBoundary)) return false;
    return true;
}

void LinkReader::Builder::generateImpliedEndTags(El except) {
    while (stack_.size() > 2 && stack_.back().el != except && has(stack_.back().el, ImpliedEnd))
        pop();
}

void LinkReader::Builder::closeP() {
    generateImpliedEndTags(El::P);
    popUntil(El::P);
}

void LinkReader::Builder::closeCell() {
    generateImpliedEndTags();
    while (stack_.size() > 2) {
        const El el = stack_.back().el;
        pop();
        if (el == El::Td || el == El::Th) break;
    }
    clearToLastMarker();
}

void LinkReader::Builder::clearBackTo(std::initializer_list<El> els) {
    while (stack_.size() > 2 && std::find(els.begin(), els.end(), stack_.back().el) == els.end())
        pop();
}

// --- the list of active formatting elements ---

void LinkReader::Builder::addEntry(Entry entry) {
    std::size_t first = formatting_.size();
    while (first > 0 && formatting_[first - 1].element != 0)
        --first;
    int same = 0;
    std::size_t earliest = 0;
    for (std::size_t i = formatting_.size(); i-- > first;) {
        if (formatting_[i].el == entry.el && formatting_[i].attributes == entry.attributes) {
            ++same;
            earliest = i;
        }
    }
    if (same >= 3)
        eraseEntry(earliest);
    else if (formatting_.size() - first >= MaxFormattingEntries)
        eraseEntry(first);
    if (entry.element != 0) ++entries_[static_cast<std::size_t>(entry.el)];
    formatting_.push_back(std::move(entry));
}

void LinkReader::Builder::eraseEntry(std::size_t index) {
    const Entry& entry = formatting_[index];
    if (entry.element != 0 && entry.onStack) {
        const std::ptrdiff_t open = stackIndexOf(entry.element);
        if (open >= 0) stack_[static_cast<std::size_t>(open)].listed = false;
    }
    if (entry.element != 0) --entries_[static_cast<std::size_t>(entry.el)];
    formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(index));
}

void LinkReader::Builder::clearToLastMarker() {
    while (!formatting_.empty()) {
        const bool marker = formatting_.back().element == 0;
        eraseEntry(formatting_.size() - 1);
        if (marker) return;
    }
}

// An <a> element inserted where the reading is: a link when it has an href,
// and in any case the end of the link being read.
bool LinkReader::Builder::insertA(const std::shared_ptr<const LinkOrigin>& origin, const Tag* tag) {
    // Content put before an open table precedes what the table holds: the
    // link open when the table opened does not hold the table's text.
    if (fosterParenting() && current_.open) {
        for (std::size_t i = stack_.size(); i-- > 2;) {
            if (stack_[i].el != El::Table) continue;
            const Mark& mark = stack_[i].mark;
            if (mark.link == current_.link.id) {
                std::uint64_t none = 0;
                splitCurrent(mark, nullptr, none);
            }
            break;
        }
    }
    if (!push(El::A)) return false;
    if (!inDocument()) return true;
    if (origin->hasHref)
        stack_.back().link = openLink(origin, tag);
    else
        closeCurrent();
    return true;
}

void LinkReader::Builder::insertFormatting(const Tag& tag, El el) {
    Entry entry;
    entry.el = el;
    if (el == El::A) {
        // Most links end as they were opened and leave their origin unshared.
        if (!spareOrigin_ || spareOrigin_.use_count() != 1)
            spareOrigin_ = std::make_shared<LinkOrigin>();
        LinkOrigin& made = *spareOrigin_;
        made.tag.name.clear();
        made.tag.attributes.clear();
        const std::string* href = nullptr;
        const std::string* rel = nullptr;
        for (const Attribute& a : tag.attributes) {
            if (href == nullptr && a.name == "href") href = &a.value;
            if (rel == nullptr && a.name == "rel") rel = &a.value;
        }
        made.hasHref = href != nullptr;
        made.href.assign(href != nullptr ? std::string_view(*href) : std::string_view());
        made.rel.assign(rel != nullptr ? std::string_view(*rel) : std::string_view());
        std::shared_ptr<const LinkOrigin> origin = spareOrigin_;
        if (!insertA(origin, &tag)) return;
        entry.origin = std::move(origin);
    } else if (!push(el)) {
        return;
    } else {
        // For Noah's Ark; an <a> needs none, as at most one follows the
        // last marker.
        entry.attributes = attributesHash(tag);
    }
    stack_.back().listed = true;
    entry.element = stack_.back().id;
    entry.onStack = true;
    addEntry(std::move(entry));
}

void LinkReader::Builder::reconstruct() {
    if (formatting_.empty()) return;
    std::size_t i = formatting_.size() - 1;
    if (formatting_[i].element == 0 || formatting_[i].onStack) return;
    while (i > 0 && formatting_[i - 1].element != 0 && !formatting_[i - 1].onStack)
        --i;
    for (; i < formatting_.size(); ++i) {
        Entry& entry = formatting_[i];
        if (entry.el == El::A) {
            if (!insertA(entry.origin, nullptr)) return;
        } else if (!push(entry.el)) {
            return;
        }
        stack_.back().listed = true;
        entry.element = stack_.back().id;
        entry.onStack = true;
    }
}

// The adoption agency algorithm, with its limits of eight outer and three
// inner rounds. False when the end tag is to be read as any other.
bool LinkReader::Builder::adoptionAgency(El subject) {
    const Open& currentNode = stack_.back();
    if (currentNode.el == subject && !currentNode.listed) {
        pop();
        return true;
    }
    for (int outer = 0; outer < 8; ++outer) {
        if (entries_[static_cast<std::size_t>(subject)] == 0) return false;
        std::ptrdiff_t found = -1;
        for (std::size_t i = formatting_.size(); i-- > 0;) {
            if (formatting_[i].element == 0) break;
            if (formatting_[i].el == subject) {
                found = static_cast<std::ptrdiff_t>(i);
                break;
            }
        }
        if (found < 0) return false;
        std::size_t entryIndex = static_cast<std::size_t>(found);
        const std::ptrdiff_t at = stackIndexOf(formatting_[entryIndex].element);
        if (at < 0) {
            eraseEntry(entryIndex);
            return true;
        }
        std::size_t fe = static_cast<std::size_t>(at);
        if (!elementInScope(fe)) return true;
        std::size_t fb = fe + 1;
        while (fb < stack_.size() && !has(stack_[fb].el, Special))
            ++fb;
        if (fb == stack_.size()) {
            while (stack_.size() > fe)
                pop();
            const std::ptrdiff_t entry = entryIndexOf(formatting_[entryIndex].element);
            if (entry >= 0) eraseEntry(static_cast<std::size_t>(entry));
            return true;
        }
        const Mark fbMark = stack_[fb].mark;
        const std::shared_ptr<const LinkOrigin> feOrigin = formatting_[entryIndex].origin;
        const Entry feEntry = formatting_[entryIndex];
        std::size_t bookmark = entryIndex + 1; // the slot just after the formatting element
        // The inner loop: the elements between the formatting element and
        // the furthest block are cloned (three at most) or dropped.
        std::size_t lastNode = fb;
        std::size_t index = fb;
        bool ownerDropped = false;                   // the link the block's content was in is gone
        std::shared_ptr<const LinkOrigin> innerLink; // the innermost cloned <a>
        bool innerLinkSet = false;
        for (int inner = 1;; ++inner) {
            --index;
            if (index == fe) break;
            std::ptrdiff_t entry = stack_[index].listed ? entryIndexOf(stack_[index].id) : -1;
            if (inner > 3 && entry >= 0) {
                if (static_cast<std::size_t>(entry) < bookmark) --bookmark;
                if (static_cast<std::size_t>(entry) < entryIndex) --entryIndex;
                stack_[index].listed = false;
                --entries_[static_cast<std::size_t>(
                    formatting_[static_cast<std::size_t>(entry)].el)];
                formatting_.erase(formatting_.begin() + entry);
                entry = -1;
            }
            if (entry < 0) {
                if (stack_[index].link != 0 && stack_[index].link == fbMark.link)
                    ownerDropped = true;
                // Its end is where its content stops now, before the block.
                Open& gone = stack_[index];
                gone.link = 0;
                removeFromStack(index);
                --fb;
                --lastNode;
                continue;
            }
            Entry& e = formatting_[static_cast<std::size_t>(entry)];
            Open& node = stack_[index];
            const bool wasOwner = node.link != 0 && node.link == fbMark.link;
            if (node.el == El::A && !innerLinkSet) {
                innerLinkSet = true;
                innerLink = e.origin;
                if (!wasOwner && e.origin && e.origin->hasHref && inDocument())
                    emitEmptyLink(*e.origin);
            }
            node.id = ++nextElement_;
            node.link = 0;
            e.element = node.id;
            if (lastNode == fb) bookmark = static_cast<std::size_t>(entry) + 1;
            lastNode = index;
        }
        // The formatting element ends before the block; its clone takes the
        // block's content.
        Open clone = stack_[fe];
        clone.id = ++nextElement_;
        clone.link = 0;
        clone.mark = fbMark;
        const bool feIsA = stack_[fe].el == El::A;
        {
            Open& gone = stack_[fe];
            gone.link = 0;
            gone.listed = false;
        }
        // The link the block's content was in, and the one it is in now.
        std::uint64_t newLink = 0;
        const bool ownerOpen = current_.open && current_.link.id == fbMark.link;
        if (feIsA) {
            if (ownerOpen)
                splitCurrent(fbMark, feOrigin, newLink);
            else if (feOrigin && feOrigin->hasHref && inDocument())
                emitEmptyLink(*feOrigin);
        } else if (innerLinkSet) {
            if (ownerOpen) splitCurrent(fbMark, innerLink, newLink);
        } else if (ownerDropped && ownerOpen) {
            splitCurrent(fbMark, nullptr, newLink);
        }
        clone.link = feIsA ? newLink : 0;
        // The list: the formatting element's entry goes, its clone's comes
        // at the bookmark.
        Entry cloneEntry = feEntry;
        cloneEntry.element = clone.id;
        cloneEntry.onStack = true;
        formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(entryIndex));
        if (entryIndex < bookmark) --bookmark;
        formatting_.insert(formatting_.begin() +
                               static_cast<std::ptrdiff_t>(std::min(bookmark, formatting_.size())),
                           std::move(cloneEntry));
        clone.listed = true;
        // The stack: the formatting element goes, its clone comes just
        // above the furthest block.
        --counts_[static_cast<std::size_t>(stack_[fe].el)];
        stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(fe));
        --fb;
        clone.pInButtonScope = stack_[fb].pInButtonScope;
        clone.mode = stack_[fb].mode;
        ++counts_[static_cast<std::size_t>(clone.el)];
        stack_.insert(stack_.begin() + static_cast<std::ptrdiff_t>(fb + 1), std::move(clone));
        if (!feIsA && innerLinkSet && newLink != 0) {
            // The innermost cloned <a> now holds the block's content.
            for (std::size_t i = fb; i-- > 0;)
                if (stack_[i].el == El::A) {
                    stack_[i].link = newLink;
                    break;
                }
        }
        // Elements opened inside the block remember where the reading was
        // in the link they were in.
        if (fbMark.link != 0)
            for (std::size_t i = fb; i < stack_.size(); ++i) {
                Mark& mark = stack_[i].mark;
                if (mark.link != fbMark.link || i == fb) continue;
                mark.link = newLink;
                mark.text = mark.text >= fbMark.text ? mark.text - fbMark.text : 0;
                mark.alt = mark.alt >= fbMark.alt ? mark.alt - fbMark.alt : 0;
                mark.areas = mark.areas >= fbMark.areas ? mark.areas - fbMark.areas : 0;
            }
    }
    return true;
}

void LinkReader::Builder::anyOtherEndTag(std::string_view name, El el) {
    if (counts_[static_cast<std::size_t>(el)] == 0) return;
    for (std::size_t i = stack_.size(); i-- > 2;) {
        const Open& node = stack_[i];
        if (node.el == el && (el != El::Other || node.name == name)) {
            generateImpliedEndTags(el);
            while (stack_.size() > i)
                pop();
            return;
        }
        if (has(node.el, Special)) return;
    }
}

// --- tokens ---

void LinkReader::Builder::doctype(std::string_view text) {
    if (documentStarted_) return;
    documentStarted_ = true;
    // No-quirks for "<!DOCTYPE html>" and the XHTML and HTML 4.01 ones with
    // a system identifier; quirks for the rest, as far as a table after an
    // open paragraph goes.
    std::string lower;
    for (const char c : text)
        lower += text::ascii::lower(c);
    const std::string words = collapsedText(lower);
    if (words == "html") {
        quirks_ = false;
    } else if (!words.starts_with("html ")) {
        quirks_ = true;
    } else if (words.find("xhtml") != std::string::npos) {
        quirks_ = false;
    } else if (words.find("html 4.01") != std::string::npos) {
        quirks_ = std::count(words.begin(), words.end(), '"') +
                      std::count(words.begin(), words.end(), '\'') <
                  4;
    } else {
        quirks_ = words.find("public") != std::string::npos;
    }
}

// Whether a start tag is read by the HTML rules: outside SVG and MathML, at
// an integration point inside them, or as an element that ends them.
bool LinkReader::Builder::htmlRulesFor(const Tag& tag) const {
    if (foreign_.empty()) return true;
    const ForeignElement& current = foreign_.back();
    if (current.textIntegrationPoint && tag.name != "mglyph" && tag.name != "malignmark")
        return true;
    if (current.ns == Namespace::MathMl && current.name == "annotation-xml" && tag.name == "svg")
        return true;
    return current.htmlIntegrationPoint;
}

ContentModel LinkReader::Builder::startTag(const Tag& tag) {
    documentStarted_ = true;
    if (!htmlRulesFor(tag)) {
        if (!breaksOutOfForeignContent(tag)) {
            foreignStartTag(tag);
            return ContentModel::Data;
        }
        while (!foreign_.empty() && !foreign_.back().htmlIntegrationPoint &&
               !foreign_.back().textIntegrationPoint)
            popForeign();
    }
    return htmlStartTag(tag);
}

void LinkReader::Builder::foreignStartTag(const Tag& tag) {
    const Namespace ns = foreign_.back().ns;
    if (ns == Namespace::Svg && tag.name == "a" && inDocument()) {
        const std::string* href = tag.attribute("href");
        if (href == nullptr) href = tag.attribute("xlink:href");
        if (href != nullptr) {
            auto origin = std::make_shared<LinkOrigin>();
            origin->hasHref = true;
            origin->href = *href;
            if (const std::string* rel = tag.attribute("rel")) origin->rel = *rel;
            svgLink_ = openLink(origin, &tag);
            svgLinkDepth_ = foreign_.size() + 1;
            if (tag.selfClosing) closeCurrent();
        }
    }
    if (tag.selfClosing || foreign_.size() >= MaxForeignDepth) return;
    ForeignElement element{tag.name, ns, false, false};
    if (ns == Namespace::Svg) {
        element.htmlIntegrationPoint = isOneOf(tag.name, {"foreignobject", "desc", "title"});
    } else {
        element.textIntegrationPoint = isOneOf(tag.name, {"mi", "mo", "mn", "ms", "mtext"});
        const std::string* encoding = tag.attribute("encoding");
        element.htmlIntegrationPoint = tag.name == "annotation-xml" && encoding != nullptr &&
                                       (equalsNoCase(*encoding, "text/html") ||
                                        equalsNoCase(*encoding, "application/xhtml+xml"));
    }
    ++foreignNames_[element.name];
    foreign_.push_back(std::move(element));
}

void LinkReader::Builder::popForeign() {
    auto found = foreignNames_.find(foreign_.back().name);
    if (found != foreignNames_.end() && --found->second == 0) foreignNames_.erase(found);
    foreign_.pop_back();
    if (svgLink_ != 0 && svgLinkDepth_ > foreign_.size()) {
        if (current_.open && current_.link.id == svgLink_) closeCurrent();
        svgLink_ = 0;
    }
}

ContentModel LinkReader::Builder::htmlStartTag(const Tag& tag) {
    const El el = elOf(tag.name);
    ContentModel model = ContentModel::Data;
    if (!tableStartTag(tag, el, model)) return bodyStartTag(tag, el);
    return model;
}

// The table modes' start tags; false for those read by the body's rules
// (with foster parenting where the current node is a table's).
bool LinkReader::Builder::tableStartTag(const Tag& tag, El el, ContentModel& model) {
    using enum El;
    for (int round = 0; round < 6; ++round) {
        switch (mode()) {
        case Mode::Body:
            return false;
        case Mode::Cell:
        case Mode::Caption: {
            const bool tablePart = el == Caption || el == Col || el == Colgroup || el == Tbody ||
                                   el == Td || el == Tfoot || el == Th || el == Thead || el == Tr;
            if (!tablePart) return false;
            if (mode() == Mode::Cell) {
                if (!inScope(Td, Scope::Table) && !inScope(Th, Scope::Table)) return true;
                closeCell();
            } else {
                if (!inScope(Caption, Scope::Table)) return true;
                generateImpliedEndTags();
                popUntil(Caption);
                clearToLastMarker();
            }
            continue;
        }
        case Mode::ColumnGroup:
            if (el == Col || el == Html) return true;
            if (el == Template) return false;
            if (stack_.back().el != Colgroup) return true;
            pop();
            continue;
        case Mode::Row:
            if (el == Th || el == Td) {
                clearBackTo({Tr, Template, Html});
                if (push(el)) {
                    Entry marker;
                    addEntry(marker);
                }
                return true;
            }
            if (el == Caption || el == Col || el == Colgroup || el == Tbody || el == Tfoot ||
                el == Thead || el == Tr) {
                if (!inScope(Tr, Scope::Table)) return true;
                clearBackTo({Tr, Template, Html});
                pop();
                continue;
            }
            break;
        case Mode::TableBody:
            if (el == Tr) {
                clearBackTo({Tbody, Tfoot, Thead, Template, Html});
                push(Tr);
                return true;
            }
            if (el == Th || el == Td) {
                clearBackTo({Tbody, Tfoot, Thead, Template, Html});
                push(Tr);
                continue;
            }
            if (el == Caption || el == Col || el == Colgroup || el == Tbody || el == Tfoot ||
                el == Thead) {
                if (!inScope(Tbody, Scope::Table) && !inScope(Thead, Scope::Table) &&
                    !inScope(Tfoot, Scope::Table))
                    return true;
                clearBackTo({Tbody, Tfoot, Thead, Template, Html});
                pop();
                continue;
            }
            break;
        case Mode::Table:
            break;
        }
        // In table.
        switch (el) {
        case Caption:
            clearBackTo({Table, Template, Html});
            if (push(Caption)) addEntry(Entry{});
            return true;
        case Colgroup:
            clearBackTo({Table, Template, Html});
            push(Colgroup);
            return true;
        case Col:
            clearBackTo({Table, Template, Html});
            push(Colgroup);
            continue;
        case Tbody:
        case Tfoot:
        case Thead:
            clearBackTo({Table, Template, Html});
            push(el);
            return true;
        case Td:
        case Th:
        case Tr:
            clearBackTo({Table, Template, Html});
            push(Tbody);
            continue;
        case Table:
            if (!inScope(Table, Scope::Table)) return true;
            popUntil(Table);
            continue;
        case Style:
        case Script:
        case Template:
            return false; // read as in the head: where they go does not matter
        case Input: {
            const std::string* type = tag.attribute("type");
            if (type != nullptr && equalsNoCase(*type, "hidden")) return true;
            return false;
        }
        case Form:
            return true;
        default:
            return false; // foster parented, by the body's rules
        }
    }
    (void)model;
    return true;
}

ContentModel LinkReader::Builder::bodyStartTag(const Tag& tag, El el) {
    using enum El;
    const std::string& name = tag.name;
    if (has(el, ClosesP)) {
        if (stack_.back().pInButtonScope) closeP();
        push(el);
        return ContentModel::Data;
    }
    if (has(el, Heading)) {
        if (stack_.back().pInButtonScope) closeP();
        if (has(stack_.back().el, Heading)) pop();
        push(el);
        return ContentModel::Data;
    }
    if (has(el, Formatting)) {
        if (el == A) {
            std::ptrdiff_t found = -1;
            for (std::size_t i = formatting_.size(); i-- > 0;) {
                if (formatting_[i].element == 0) break;
                if (formatting_[i].el == A) {
                    found = static_cast<std::ptrdiff_t>(i);
                    break;
                }
            }
            if (found >= 0) {
                const std::uint32_t open = formatting_[static_cast<std::size_t>(found)].element;
                if (!adoptionAgency(A)) anyOtherEndTag("a", A);
                const std::ptrdiff_t entry = entryIndexOf(open);
                if (entry >= 0) eraseEntry(static_cast<std::size_t>(entry));
                const std::ptrdiff_t at = stackIndexOf(open);
                if (at >= 0) removeFromStack(static_cast<std::size_t>(at));
            }
        }
        reconstruct();
        if (el == Nobr && inScope(Nobr, Scope::Default)) {
            if (!adoptionAgency(Nobr)) anyOtherEndTag("nobr", Nobr);
            reconstruct();
        }
        insertFormatting(tag, el);
        return ContentModel::Data;
    }
    switch (el) {
    case Html:
    case Body:
    case Frameset:
    case Head:
    case Caption:
    case Col:
    case Colgroup:
    case Frame:
    case Tbody:
    case Td:
    case Tfoot:
    case Th:
    case Thead:
    case Tr:
        return ContentModel::Data;
    case Template:
        ++templates_;
        if (push(Template)) addEntry(Entry{});
        return ContentModel::Data;
    case Pre:
    case Listing:
    case Form:
        if (stack_.back().pInButtonScope) closeP();
        push(el);
        return ContentModel::Data;
    case Li:
    case Dd:
    case Dt: {
        for (std::size_t i = stack_.size(); i-- > 2;) {
            const El here = stack_[i].el;
            if (el == Li ? here == Li : (here == Dd || here == Dt)) {
                generateImpliedEndTags(here);
                popUntil(here);
                break;
            }
            if (has(here, Special) && here != Address && here != Div && here != P) break;
        }
        if (stack_.back().pInButtonScope) closeP();
        push(el);
        return ContentModel::Data;
    }
    case Plaintext:
        if (stack_.back().pInButtonScope) closeP();
        push(el);
        return ContentModel::Plaintext;
    case Button:
        if (inScope(Button, Scope::Default)) {
            generateImpliedEndTags();
            popUntil(Button);
        }
        reconstruct();
        push(el);
        return ContentModel::Data;
    case Applet:
    case Marquee:
    case Object:
        reconstruct();
        if (push(el)) addEntry(Entry{});
        return ContentModel::Data;
    case Table:
        if (!quirks_ && stack_.back().pInButtonScope) closeP();
        push(el);
        return ContentModel::Data;
    case Hr:
        if (stack_.back().pInButtonScope) closeP();
        return ContentModel::Data;
    case Area:
        reconstruct();
        if (const std::string* href = tag.attribute("href"); href != nullptr && inDocument()) {
            // An area is void and a link of its own: its alt is all its text,
            // and the link around it goes on.
            PageLink link;
            link.id = ++nextLink_;
            link.tag = &tag;
            link.href = *href;
            if (const std::string* rel = tag.attribute("rel")) link.rel = *rel;
            handler_.linkOpened(link);
            link.tag = nullptr;
            if (const std::string* alt = tag.attribute("alt"))
                link.text = std::string(utf8Head(collapsedText(*alt), MaxLinkText));
            // A walk of the tree meets the area before the link around it
            // ends: it is reported first, when that link ends (or when the
            // part of the link before it ends, should a browser split it).
            if (current_.open) {
                if (areas_.size() >= MaxHeldAreas) closeAreas(1);
                areas_.push_back(std::move(link));
            } else {
                handler_.linkClosed(link);
            }
        }
        return ContentModel::Data;
    case Img:
    case Image:
        reconstruct();
        if (const std::string* alt = tag.attribute("alt"); alt != nullptr && current_.open) {
            current_.alt.append(" ");
            current_.alt.append(*alt);
        }
        return ContentModel::Data;
    case Br:
    case Embed:
    case Keygen:
    case Wbr:
    case Input:
        reconstruct();
        return ContentModel::Data;
    case Base:
        if (const std::string* href = tag.attribute("href");
            inDocument() && !baseSeen_ && href != nullptr) {
            baseSeen_ = true;
            handler_.base(*href);
        }
        return ContentModel::Data;
    case Meta: {
        const std::string* metaName = tag.attribute("name");
        const std::string* content = tag.attribute("content");
        if (inDocument() && metaName != nullptr && content != nullptr &&
            equalsNoCase(collapsedText(*metaName), "robots"))
            handler_.robots(*content);
        return ContentModel::Data;
    }
    case Title:
    case Textarea:
        rawElement_ = name;
        hiddenText_ = inTitle_ = el == Title;
        return ContentModel::Rcdata;
    case Xmp:
        if (stack_.back().pInButtonScope) closeP();
        reconstruct();
        rawElement_ = name;
        hiddenText_ = false;
        return ContentModel::Rawtext;
    case Style:
    case Iframe:
    case Noembed:
    case Noframes:
        rawElement_ = name;
        hiddenText_ = true;
        return ContentModel::Rawtext;
    case Script:
        rawElement_ = name;
        hiddenText_ = true;
        return ContentModel::ScriptData;
    case Svg:
    case Math:
        reconstruct();
        if (!tag.selfClosing && foreign_.size() < MaxForeignDepth) {
            ++foreignNames_[name];
            foreign_.push_back(
                {name, el == Svg ? Namespace::Svg : Namespace::MathMl, false, false});
        }
        return ContentModel::Data;
    case Param:
    case Source:
    case Track:
    case Link:
    case Basefont:
    case Bgsound:
    case Command:
        return ContentModel::Data;
    case Optgroup:
    case Option:
        if (stack_.back().el == Option) pop();
        reconstruct();
        push(el);
        return ContentModel::Data;
    default:
        reconstruct();
        push(el, name);
        return ContentModel::Data;
    }
}

void LinkReader::Builder::endTag(std::string_view name) {
    documentStarted_ = true;
    if (!rawElement_.empty()) {
        // Only the element's own end tag leaves raw text.
        if (name == rawElement_) {
            if (inTitle_) titleSeen_ = true;
            rawElement_.clear();
            hiddenText_ = inTitle_ = false;
        }
        return;
    }
    if (!foreign_.empty()) {
        if (name == "br" || name == "p") {
            if (!foreign_.back().htmlIntegrationPoint && !foreign_.back().textIntegrationPoint)
                while (!foreign_.empty() && !foreign_.back().htmlIntegrationPoint &&
                       !foreign_.back().textIntegrationPoint)
                    popForeign();
            htmlEndTag(name);
            return;
        }
        // The nearest open SVG or MathML element of that name closes, with
        // everything opened inside it; without one the end tag is HTML's.
        if (foreignNames_.count(std::string(name)) != 0) {
            while (foreign_.back().name != name)
                popForeign();
            popForeign();
            return;
        }
    }
    htmlEndTag(name);
}

void LinkReader::Builder::htmlEndTag(std::string_view name) {
    const El el = elOf(name);
    if (el == El::Template) {
        if (templates_ > 0) --templates_;
        if (counts_[static_cast<std::size_t>(El::Template)] > 0) {
            generateImpliedEndTags();
            popUntil(El::Template);
            clearToLastMarker();
        }
        return;
    }
    if (tableEndTag(name, el)) return;
    bodyEndTag(name, el);
}

// The table modes' end tags; false for those read by the body's rules.
bool LinkReader::Builder::tableEndTag(std::string_view name, El el) {
    using enum El;
    (void)name;
    for (int round = 0; round < 6; ++round) {
        switch (mode()) {
        case Mode::Body:
            return false;
        case Mode::Cell:
            if (el == Td || el == Th) {
                if (!inScope(el, Scope::Table)) return true;
                generateImpliedEndTags();
                popUntil(el);
                clearToLastMarker();
                return true;
            }
            if (el == Body || el == Caption || el == Col || el == Colgroup || el == Html)
                return true;
            if (el == Table || el == Tbody || el == Tfoot || el == Thead || el == Tr) {
                if (!inScope(el, Scope::Table)) return true;
                closeCell();
                continue;
            }
            return false;
        case Mode::Caption:
            if (el == Caption || el == Table) {
                if (!inScope(Caption, Scope::Table)) return true;
                generateImpliedEndTags();
                popUntil(Caption);
                clearToLastMarker();
                if (el == Caption) return true;
                continue;
            }
            if (el == Body || el == Col || el == Colgroup || el == Html || el == Tbody ||
                el == Td || el == Tfoot || el == Th || el == Thead || el == Tr)
                return true;
            return false;
        case Mode::ColumnGroup:
            if (el == Colgroup) {
                if (stack_.back().el == Colgroup) pop();
                return true;
            }
            if (el == Col) return true;
            if (stack_.back().el != Colgroup) return true;
            pop();
            continue;
        case Mode::Row:
            if (el == Tr) {
                if (!inScope(Tr, Scope::Table)) return true;
                clearBackTo({Tr, Template, Html});
                pop();
                return true;
            }
            if (el == Table ||
                ((el == Tbody || el == Tfoot || el == Thead) && inScope(el, Scope::Table))) {
                if (!inScope(Tr, Scope::Table)) return true;
                clearBackTo({Tr, Template, Html});
                pop();
                continue;
            }
            if (el == Tbody || el == Tfoot || el == Thead) return true;
            if (el == Body || el == Caption || el == Col || el == Colgroup || el == Html ||
                el == Td || el == Th)
                return true;
            break;
        case Mode::TableBody:
            if (el == Tbody || el == Tfoot || el == Thead) {
                if (!inScope(el, Scope::Table)) return true;
                clearBackTo({Tbody, Tfoot, Thead, Template, Html});
                pop();
                return true;
            }
            if (el == Table) {
                if (!inScope(Tbody, Scope::Table) && !inScope(Thead, Scope::Table) &&
                    !inScope(Tfoot, Scope::Table))
                    return true;
                clearBackTo({Tbody, Tfoot, Thead, Template, Html});
                pop();
                continue;
            }
            if (el == Body || el == Caption || el == Col || el == Colgroup || el == Html ||
                el == Td || el == Th || el == Tr)
                return true;
            break;
        case Mode::Table:
            break;
        }
        // In table.
        if (el == Table) {
            if (!inScope(Table, Scope::Table)) return true;
            popUntil(Table);
            return true;
        }
        if (el == Body || el == Caption || el == Col || el == Colgroup || el == Html ||
            el == Tbody || el == Td || el == Tfoot || el == Th || el == Thead || el == Tr)
            return true;
        return false; // foster parented, by the body's rules
    }
    return true;
}

void LinkReader::Builder::bodyEndTag(std::string_view name, El el) {
    using enum El;
    if (has(el, Formatting)) {
        if (!adoptionAgency(el)) anyOtherEndTag(name, el);
        return;
    }
    if (has(el, BlockEnd) || el == Form) {
        if (!inScope(el, Scope::Default)) return;
        generateImpliedEndTags();
        popUntil(el);
        return;
    }
    if (has(el, Heading)) {
        bool any = false;
        for (const El h : {H1, H2, H3, H4, H5, H6})
            any = any || inScope(h, Scope::Default);
        if (!any) return;
        generateImpliedEndTags();
        popUntilAny(Heading);
        return;
    }
    switch (el) {
    case P:
        if (!stack_.back().pInButtonScope) push(P);
        closeP();
        return;
    case Li:
    case Dd:
    case Dt:
        if (!inScope(el, el == Li ? Scope::ListItem : Scope::Default)) return;
        generateImpliedEndTags(el);
        popUntil(el);
        return;
    case Applet:
    case Marquee:
    case Object:
        if (!inScope(el, Scope::Default)) return;
        generateImpliedEndTags();
        popUntil(el);
        clearToLastMarker();
        return;
    case Br:
        reconstruct();
        return;
    case Body:
    case Html:
        return;
    default:
        anyOtherEndTag(name, el);
        return;
    }
}

void LinkReader::Builder::text(std::string_view text) {
    if (templates_ > 0) return;
    if (inTitle_ && !titleSeen_ && title_.size() < MaxTitle)
        title_.append(text.substr(0, MaxTitle - title_.size()));
    if (hiddenText_) return;
    if (!documentStarted_ && std::all_of(text.begin(), text.end(), isSpace)) return;
    documentStarted_ = true;
    const bool foreign = !foreign_.empty() && !foreign_.back().htmlIntegrationPoint &&
                         !foreign_.back().textIntegrationPoint;
    if (rawElement_.empty() && !foreign) {
        // Table text goes before the table when it holds more than white
        // space; white space stays where it is.
        if (!fosterParenting() || !std::all_of(text.begin(), text.end(), isSpace)) reconstruct();
    }
    if (current_.open) current_.text.append(text);
    handler_.text(text);
}

} // namespace lm::page
