// The HTML elements the reading's tree builder treats apart, with what the
// standard says of each (special, formatting, scope boundaries, the start
// tags that close a p, ...), looked up by name; every other name is Other.
#pragma once

#include "page/tokenizer.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace lm::page::detail {

// The HTML elements the tree builder treats apart; every other name is Other.
enum class El : std::uint8_t {
    // The members' order is the order of ElNames, since both are indexed by an El's value; Other
    // is 0, so a value-initialised El reads as Other, and its name is the empty string.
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
    // Count stays last: its value is the number of entries and sizes ElNames, ElFlags and
    // NameIndex::order.
    Count
};

// Each El's name in lower case, in the enum's order; the lookup below compares these against tag
// names from the tokenizer, which are lower case too.
inline constexpr std::string_view ElNames[] = {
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
// Catches a name added to one list and not the other, but not two names swapped in order.
static_assert(std::size(ElNames) == static_cast<std::size_t>(El::Count));

// Bits of one uint16_t per element, so at most 16 flags fit.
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

// The flags of one element, found by a linear scan of each list; it runs while ElFlags is built at
// compile time, not once per tag. For example, P gets Special, ClosesP, ImpliedEnd and BreaksOut.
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
    // The elements whose start puts a marker on the list of active formatting elements; the table
    // modes add that marker themselves at the caption and cell start tags.
    if (in({Applet, Marquee, Object, Td, Th, Caption, Template})) flags |= Marker;
    if (in({Table, Tbody, Tfoot, Thead, Tr})) flags |= TableSection;
    // font is not listed: whether it breaks out depends on its attributes, which
    // breaksOutOfForeignContent checks.
    if (in({B,     Big,   Blockquote, Body,   Br,   Center, Code,  Dd, Div,  Dl,   Dt,
            Em,    Embed, H1,         H2,     H3,   H4,     H5,    H6, Head, Hr,   I,
            Img,   Li,    Listing,    Menu,   Meta, Nobr,   Ol,    P,  Pre,  Ruby, S,
            Small, Span,  Strong,     Strike, Sub,  Sup,    Table, Tt, U,    Ul,   Var}))
        flags |= BreaksOut;
    return flags;
}

// One entry per El, computed at compile time, so has() is a single array read.
inline constexpr auto ElFlags = [] {
    std::array<std::uint16_t, static_cast<std::size_t>(El::Count)> flags{};
    for (std::size_t i = 0; i < flags.size(); ++i)
        flags[i] = flagsOf(static_cast<El>(i));
    return flags;
}();

// The known names by their first letter, for a lookup that compares a few
// names at most.
struct NameIndex {
    // 27 entries: the 26 letters and, at index 26, the total, so that first[letter + 1] bounds the
    // range for 'z' as well.
    std::array<std::uint8_t, 27> first{}; // where each letter's names start in `order`
    // Every El but Other, grouped by first letter; the last slot keeps its initial value, since
    // Other has no name to index.
    std::array<El, static_cast<std::size_t>(El::Count)> order{};
};

// Built at compile time by one pass over ElNames per letter. For 'a', the six names from "a" to
// "aside" fill order[0..5], so first[0] = 0 and first[1] = 6.
inline constexpr NameIndex ElNameIndex = [] {
    NameIndex index;
    std::size_t at = 0;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        index.first[static_cast<std::size_t>(letter - 'a')] = static_cast<std::uint8_t>(at);
        // Starts at 1 to skip Other, whose empty name has no first letter to read.
        for (std::size_t i = 1; i < std::size(ElNames); ++i)
            if (ElNames[i][0] == letter) index.order[at++] = static_cast<El>(i);
    }
    // The sentinel: the count of all indexed names.
    index.first[26] = static_cast<std::uint8_t>(at);
    return index;
}();

// A name that is empty or does not start with a to z, an upper-case one included, is Other without
// any comparison.
inline El elOf(std::string_view name) {
    if (name.empty() || name[0] < 'a' || name[0] > 'z') return El::Other;
    const std::size_t letter = static_cast<std::size_t>(name[0] - 'a');
    // Only names sharing the first letter are compared: for "td", the twelve 't' names are scanned
    // from "table" and the scan stops at the third.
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
inline bool breaksOutOfForeignContent(const Tag& tag) {
    // Most elements break out by their name alone.
    if (has(elOf(tag.name), BreaksOut)) return true;
    // font breaks out only with a color, face or size attribute; a bare font does not.
    return tag.name == "font" &&
           (tag.attribute("color") != nullptr || tag.attribute("face") != nullptr ||
            tag.attribute("size") != nullptr);
}

} // namespace lm::page::detail
