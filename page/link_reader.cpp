/*
 * LinkReader is a thin front over a Builder that holds all reading state; the Builder turns
 * doctype, start tags, end tags and text into links opened and closed on the handler. At most one
 * link is current at a time, and areas read while it is open wait in areas_ and close before it.
 * Open SVG and MathML elements sit on foreign_, with a count per name in foreignNames_, and
 * popping one below an SVG link's depth ends that link. Every piece of text goes to the open link,
 * if any, and then to the handler.
 */
#include "page/link_reader.h"

#include "page/link_reader_builder.h"
#include "page/utf8_cut.h"

namespace lm::page {

using namespace detail;

std::string collapsedText(std::string_view text) {
    CollapsedText collapsed;
    // npos as the cap keeps the whole text, so the collapsed result is never cut short.
    collapsed.cap = std::string::npos;
    collapsed.append(text);
    return collapsed.finished();
}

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
    // A new link ends the current one first, which is how a link ends where the next one starts.
    closeCurrent();
    current_.open = true;
    // Ids start at 1, so 0 can stand for no link in svgLink_ and newLink.
    current_.link.id = ++nextLink_;
    // A link that is reopened or split has no start tag of its own and gets the origin's clone
    // tag.
    current_.link.tag = tag != nullptr ? tag : &origin->cloneTag();
    current_.link.href = origin->href;
    current_.link.rel = origin->rel;
    current_.link.text.clear();
    current_.text.clear();
    current_.alt.clear();
    handler_.linkOpened(current_.link);
    // The tag is only valid while the link opens, so it is cleared before the link is kept.
    current_.link.tag = nullptr;
    return current_.link.id;
}

void LinkReader::Builder::closeCurrent() {
    if (!current_.open) return;
    // Areas opened inside this link are closed before it, so each ends before the link around it.
    closeAreas(areas_.size());
    current_.open = false;
    svgLink_ = 0;
    // The alt text of images is used only when the link's collapsed text is empty.
    const std::string& text =
        current_.text.finished().empty() ? current_.alt.finished() : current_.text.text;
    current_.link.text.assign(utf8Head(text, MaxLinkText));
    handler_.linkClosed(current_.link);
}

void LinkReader::Builder::closeAreas(std::size_t count) {
    // Closes the first `count` areas in order; a count above the number held is clamped.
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
    // A mark taken in a link that has already closed moves nothing, and newLink stays 0.
    if (!current_.open || current_.link.id != at.link) return;
    std::string text = current_.text.text.substr(std::min(at.text, current_.text.text.size()));
    std::string alt = current_.alt.text.substr(std::min(at.alt, current_.alt.text.size()));
    // The blank flags are saved here and restored below only if the moved text is not empty.
    const bool blank = current_.text.blank, altBlank = current_.alt.blank;
    current_.text.text.resize(std::min(at.text, current_.text.text.size()));
    current_.alt.text.resize(std::min(at.alt, current_.alt.text.size()));
    current_.text.blank = current_.alt.blank = false;
    // Areas read before the mark stay with the old link and close with it; the later ones move to
    // the new link.
    closeAreas(at.areas);
    std::vector<PageLink> later = std::move(areas_);
    areas_.clear();
    closeCurrent();
    // With no new link to receive them, the later areas close at once and the moved text is
    // dropped.
    if (!into || !into->hasHref || !inDocument()) {
        for (const PageLink& area : later)
            handler_.linkClosed(area);
        return;
    }
    newLink = openLink(into, nullptr);
    areas_ = std::move(later);
    // The moved text may begin with the blank that separated it from the earlier text; a link's
    // text has no blank at its start.
    if (!text.empty() && text.front() == ' ') text.erase(0, 1);
    if (!alt.empty() && alt.front() == ' ') alt.erase(0, 1);
    current_.text.text = std::move(text);
    current_.text.blank = blank && !current_.text.text.empty();
    current_.alt.text = std::move(alt);
    current_.alt.blank = altBlank && !current_.alt.text.empty();
}

// --- tokens ---

void LinkReader::Builder::doctype(std::string_view text) {
    // Only a doctype read before any tag or other text sets the mode; later ones are ignored.
    if (documentStarted_) return;
    documentStarted_ = true;
    // No-quirks for "<!DOCTYPE html>" and the XHTML and HTML 4.01 ones with
    // a system identifier; quirks for the rest, as far as a table after an
    // open paragraph goes.
    std::string lower;
    // Only ASCII letters are lowered, so words like "public" match whatever their case.
    for (const char c : text)
        lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    const std::string words = collapsedText(lower);
    if (words == "html") {
        quirks_ = false;
    } else if (!words.starts_with("html ")) {
        quirks_ = true;
    } else if (words.find("xhtml") != std::string::npos) {
        quirks_ = false;
    } else if (words.find("html 4.01") != std::string::npos) {
        // Four quote marks mean that both a public and a system identifier are quoted; with fewer
        // the HTML 4.01 doctype gives quirks.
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
    // mglyph and malignmark at a text integration point stay MathML.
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
        // A tag that breaks out pops SVG and MathML elements down to an integration point or to
        // none, then is read as HTML.
        while (!foreign_.empty() && !foreign_.back().htmlIntegrationPoint &&
               !foreign_.back().textIntegrationPoint)
            popForeign();
    }
    return htmlStartTag(tag);
}

void LinkReader::Builder::foreignStartTag(const Tag& tag) {
    const Namespace ns = foreign_.back().ns;
    // Only an SVG <a> with href or xlink:href is a link.
    if (ns == Namespace::Svg && tag.name == "a" && inDocument()) {
        const std::string* href = tag.attribute("href");
        if (href == nullptr) href = tag.attribute("xlink:href");
        if (href != nullptr) {
            auto origin = std::make_shared<LinkOrigin>();
            origin->hasHref = true;
            origin->href = *href;
            if (const std::string* rel = tag.attribute("rel")) origin->rel = *rel;
            svgLink_ = openLink(origin, &tag);
            // The depth the element will have once pushed; popForeign ends the link when the stack
            // drops below it.
            svgLinkDepth_ = foreign_.size() + 1;
            if (tag.selfClosing) closeCurrent();
        }
    }
    // Self-closing elements, and any beyond MaxForeignDepth, are never pushed.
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
    // The count per name lets endTag check in one lookup whether an element of that name is open.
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
    // The table modes see the tag first; what they leave is read by the body rules.
    if (!tableStartTag(tag, el, model)) return bodyStartTag(tag, el);
    return model;
}

void LinkReader::Builder::endTag(std::string_view name) {
    documentStarted_ = true;
    if (!rawElement_.empty()) {
        // Only the element's own end tag leaves raw text.
        if (name == rawElement_) {
            // Marks the title as read, so text from a later <title> is not added.
            if (inTitle_) titleSeen_ = true;
            rawElement_.clear();
            hiddenText_ = inTitle_ = false;
        }
        return;
    }
    if (!foreign_.empty()) {
        // </br> and </p> in SVG or MathML first pop to an integration point, unless one is
        // current, and are then read as HTML.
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
            // The name count is above zero, so an element of this name is on foreign_ and the loop
            // stops.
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
        // The template count is lowered on any </template>, but elements are popped only when a
        // template is on the tracked stack.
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

void LinkReader::Builder::text(std::string_view text) {
    // Text inside a template is dropped before the title, the link and the handler see it.
    if (templates_ > 0) return;
    // substr keeps the title at MaxTitle bytes at most.
    if (inTitle_ && !titleSeen_ && title_.size() < MaxTitle)
        title_.append(text.substr(0, MaxTitle - title_.size()));
    if (hiddenText_) return;
    // White space before any token leaves the document unstarted, so a doctype after it still sets
    // the mode.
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
