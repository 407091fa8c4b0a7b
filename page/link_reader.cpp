#include "page/link_reader.h"

#include "page/utf8_cut.h"

#include <algorithm>
#include <array>

namespace lm::page {

namespace {

// Raw text kept per link before it is collapsed: enough for MaxLinkText
// bytes after any sane run of white space.
constexpr std::size_t MaxRawLinkText = 4 * LinkReader::MaxLinkText;

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// HTML elements that end SVG and MathML content where they appear.
bool breaksOutOfForeignContent(const Tag& tag) {
    static constexpr std::array<std::string_view, 44> names = {
        "b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
        "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
        "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
        "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strong",
        "strike", "sub",  "sup",        "table", "tt",   "u",      "ul",      "var"};
    if (std::find(names.begin(), names.end(), tag.name) != names.end()) return true;
    return tag.name == "font" &&
           (tag.attribute("color") != nullptr || tag.attribute("face") != nullptr ||
            tag.attribute("size") != nullptr);
}

bool asciiEqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

} // namespace

std::string collapsedText(std::string_view text) {
    std::string out;
    bool blank = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool nbsp = static_cast<unsigned char>(c) == 0xC2 && i + 1 < text.size() &&
                          static_cast<unsigned char>(text[i + 1]) == 0xA0;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || nbsp) {
            if (nbsp) ++i;
            blank = !out.empty();
        } else {
            if (blank) out += ' ';
            blank = false;
            out += c;
        }
    }
    return out;
}

LinkReader::LinkReader(LinkHandler& handler) : handler_(handler), tokenizer_(*this) {}

void LinkReader::finish() {
    tokenizer_.finish();
    if (linkOpen_) closeLink();
}

bool LinkReader::inForeignContent() const {
    return !foreign_.empty();
}

// Whether a start tag is read by the HTML rules: outside SVG and MathML, at
// an integration point inside them, or as an element that ends them.
bool LinkReader::htmlRulesFor(const Tag& tag) const {
    if (foreign_.empty()) return true;
    const ForeignElement& current = foreign_.back();
    if (current.textIntegrationPoint && tag.name != "mglyph" && tag.name != "malignmark")
        return true;
    if (current.ns == Namespace::MathMl && current.name == "annotation-xml" && tag.name == "svg")
        return true;
    return current.htmlIntegrationPoint;
}

ContentModel LinkReader::startTag(const Tag& tag) {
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

void LinkReader::foreignStartTag(const Tag& tag) {
    const Namespace ns = foreign_.back().ns;
    if (ns == Namespace::Svg && tag.name == "a" && templates_ == 0) {
        const std::string* href = tag.attribute("href");
        if (href == nullptr) href = tag.attribute("xlink:href");
        if (linkOpen_) closeLink();
        if (href != nullptr) {
            openLink(tag, *href);
            linkDepth_ = foreign_.size() + 1;
            if (tag.selfClosing) closeLink();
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
                                       (asciiEqualNoCase(*encoding, "text/html") ||
                                        asciiEqualNoCase(*encoding, "application/xhtml+xml"));
    }
    ++foreignNames_[element.name];
    foreign_.push_back(std::move(element));
}

void LinkReader::popForeign() {
    auto found = foreignNames_.find(foreign_.back().name);
    if (found != foreignNames_.end() && --found->second == 0) foreignNames_.erase(found);
    foreign_.pop_back();
    if (linkOpen_ && linkDepth_ > foreign_.size()) closeLink();
}

ContentModel LinkReader::htmlStartTag(const Tag& tag) {
    const std::string& name = tag.name;
    if (name == "svg" || name == "math") {
        if (!tag.selfClosing && foreign_.size() < MaxForeignDepth) {
            ++foreignNames_[name];
            foreign_.push_back(
                {name, name == "svg" ? Namespace::Svg : Namespace::MathMl, false, false});
        }
        return ContentModel::Data;
    }
    if (name == "template") {
        ++templates_;
        return ContentModel::Data;
    }
    const bool inDocument = templates_ == 0;
    if (name == "a") {
        if (linkOpen_) closeLink();
        const std::string* href = tag.attribute("href");
        if (inDocument && href != nullptr) {
            openLink(tag, *href);
            linkDepth_ = 0;
        }
    } else if (name == "area") {
        const std::string* href = tag.attribute("href");
        if (inDocument && href != nullptr) {
            // An area is void: its alt is all its text.
            const bool outer = linkOpen_;
            PageLink saved;
            std::string savedRaw, savedAlt;
            if (outer) {
                saved = std::move(link_);
                savedRaw = std::move(linkRawText_);
                savedAlt = std::move(linkAlt_);
            }
            openLink(tag, *href);
            if (const std::string* alt = tag.attribute("alt")) linkRawText_ = *alt;
            closeLink();
            if (outer) {
                linkOpen_ = true;
                link_ = std::move(saved);
                linkRawText_ = std::move(savedRaw);
                linkAlt_ = std::move(savedAlt);
            }
        }
    } else if (name == "img" || name == "image") {
        const std::string* alt = tag.attribute("alt");
        if (linkOpen_ && alt != nullptr && linkAlt_.size() < MaxRawLinkText) {
            linkAlt_ += ' ';
            linkAlt_ += *alt;
        }
    } else if (name == "base") {
        const std::string* href = tag.attribute("href");
        if (inDocument && !baseSeen_ && href != nullptr) {
            baseSeen_ = true;
            handler_.base(*href);
        }
    } else if (name == "meta") {
        const std::string* metaName = tag.attribute("name");
        const std::string* content = tag.attribute("content");
        if (inDocument && metaName != nullptr && content != nullptr &&
            asciiEqualNoCase(collapsedText(*metaName), "robots"))
            handler_.robots(*content);
    } else if (name == "title" || name == "textarea") {
        rawElement_ = name;
        hiddenText_ = inTitle_ = name == "title";
        return ContentModel::Rcdata;
    } else if (isOneOf(name, {"style", "xmp", "iframe", "noembed", "noframes"})) {
        rawElement_ = name;
        hiddenText_ = name != "xmp";
        return ContentModel::Rawtext;
    } else if (name == "script") {
        rawElement_ = name;
        hiddenText_ = true;
        return ContentModel::ScriptData;
    } else if (name == "plaintext") {
        return ContentModel::Plaintext;
    }
    return ContentModel::Data;
}

void LinkReader::endTag(std::string_view name) {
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

void LinkReader::htmlEndTag(std::string_view name) {
    if (name == "a") {
        if (linkOpen_) closeLink();
    } else if (name == "template") {
        if (templates_ > 0) --templates_;
    }
}

void LinkReader::text(std::string_view text) {
    if (templates_ > 0) return;
    if (inTitle_ && !titleSeen_ && title_.size() < MaxTitle)
        title_.append(text.substr(0, MaxTitle - title_.size()));
    if (hiddenText_) return;
    if (linkOpen_ && linkRawText_.size() < MaxRawLinkText)
        linkRawText_.append(text.substr(0, MaxRawLinkText - linkRawText_.size()));
    handler_.text(text);
}

void LinkReader::openLink(const Tag& tag, const std::string& href) {
    linkOpen_ = true;
    link_.tag = &tag;
    link_.href = href;
    const std::string* rel = tag.attribute("rel");
    link_.rel = rel != nullptr ? *rel : std::string();
    link_.text.clear();
    linkRawText_.clear();
    linkAlt_.clear();
    handler_.linkOpened(link_);
    link_.tag = nullptr;
}

void LinkReader::closeLink() {
    linkOpen_ = false;
    std::string text = collapsedText(linkRawText_);
    if (text.empty()) text = collapsedText(linkAlt_);
    link_.text = std::string(utf8Head(text, MaxLinkText));
    handler_.linkClosed(link_);
}

} // namespace lm::page
