// The body's rules for start and end tags: which elements close which,
// links, formatting elements, raw text elements, and what the reading takes
// from <base>, <meta name=robots> and <title>.
#include "page/link_reader_builder.h"
#include "page/utf8_cut.h"

namespace lm::page {

using namespace detail;

// Returns the content model for the text after the tag: Rcdata for title and textarea, Rawtext for
// xmp, style, iframe, noembed and noframes, ScriptData for script, Plaintext for plaintext, and
// Data for every other tag. Title, textarea and the raw text elements are not pushed onto the
// stack.
ContentModel LinkReader::Builder::bodyStartTag(const Tag& tag, El el) {
    using enum El;
    const std::string& name = tag.name;
    // An open p in button scope is closed before the new element is pushed, so the new element
    // becomes the p's sibling, not its child.
    if (has(el, ClosesP)) {
        if (stack_.back().pInButtonScope) closeP();
        push(el);
        return ContentModel::Data;
    }
    if (has(el, Heading)) {
        if (stack_.back().pInButtonScope) closeP();
        // A heading that is the current node ends there, so <h1><h2> gives two sibling headings,
        // not nested ones.
        if (has(stack_.back().el, Heading)) pop();
        push(el);
        return ContentModel::Data;
    }
    if (has(el, Formatting)) {
        // A second <a> while one follows the last marker ends the first, as an </a> would. The old
        // element's id is taken before those calls, and whatever entry or stack element still
        // carries it afterwards is removed.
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
        // An open nobr in scope is ended first, so nobr elements never nest.
        if (el == Nobr && inScope(Nobr, Scope::Default)) {
            if (!adoptionAgency(Nobr)) anyOtherEndTag("nobr", Nobr);
            reconstruct();
        }
        insertFormatting(tag, el);
        return ContentModel::Data;
    }
    switch (el) {
    // These tags change nothing in the body.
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
        // The empty Entry is a marker (element 0). Searches of the list stop at it, and
        // reconstruction does not reach past it.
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
        // Walks down from the current node, above the two bottom entries. A li ends an open li,
        // and a dd or dt ends either. The search stops at a special element other than address,
        // div and p.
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
        // A button inside an open button first ends the outer one.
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
        // The marker keeps formatting opened inside these elements from being reopened or adopted
        // outside them; bodyEndTag clears back to it.
        if (push(el)) addEntry(Entry{});
        return ContentModel::Data;
    case Table:
        // In quirks mode a table leaves an open p open.
        if (!quirks_ && stack_.back().pInButtonScope) closeP();
        push(el);
        return ContentModel::Data;
    case Hr:
        if (stack_.back().pInButtonScope) closeP();
        return ContentModel::Data;
    case Area:
        reconstruct();
        // An area with an href is reported as a link of its own, with a fresh id from nextLink_.
        if (const std::string* href = tag.attribute("href"); href != nullptr && inDocument()) {
            // An area is void and a link of its own: its alt is all its text,
            // and the link around it goes on.
            PageLink link;
            link.id = ++nextLink_;
            link.tag = &tag;
            link.href = *href;
            if (const std::string* rel = tag.attribute("rel")) link.rel = *rel;
            handler_.linkOpened(link);
            // The copy that may be held in areas_ keeps no pointer to the tag, which is the
            // caller's.
            link.tag = nullptr;
            if (const std::string* alt = tag.attribute("alt"))
                link.text = std::string(utf8Head(collapsedText(*alt), MaxLinkText));
            // A walk of the tree meets the area before the link around it
            // ends: it is reported first, when that link ends (or when the
            // part of the link before it ends, should a browser split it).
            if (current_.open) {
                // closeAreas(1) is called before the push, so areas_ never grows past
                // MaxHeldAreas.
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
        // The alt text joins the alt of the link being read, after a blank: images with alts "a"
        // and "b" add " a b".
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
        // Only the first base with an href counts; later ones are ignored.
        if (const std::string* href = tag.attribute("href");
            inDocument() && !baseSeen_ && href != nullptr) {
            baseSeen_ = true;
            handler_.base(*href);
        }
        return ContentModel::Data;
    case Meta: {
        const std::string* metaName = tag.attribute("name");
        const std::string* content = tag.attribute("content");
        // The name is compared after collapsing its white space and ignoring case, so name="
        // Robots " matches.
        if (inDocument() && metaName != nullptr && content != nullptr &&
            equalsNoCase(collapsedText(*metaName), "robots"))
            handler_.robots(*content);
        return ContentModel::Data;
    }
    case Title:
    case Textarea:
        // rawElement_ keeps the name whose end tag ends the raw text. A title's text is hidden and
        // marks inTitle_; a textarea's text is not hidden.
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
        // A self-closing tag, or one past MaxForeignDepth, is not tracked as open foreign content.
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
        // An option or optgroup ends an option that is the current node.
        if (stack_.back().el == Option) pop();
        reconstruct();
        push(el);
        return ContentModel::Data;
    default:
        reconstruct();
        // The name is kept so that anyOtherEndTag can match El::Other elements by name.
        push(el, name);
        return ContentModel::Data;
    }
}

void LinkReader::Builder::bodyEndTag(std::string_view name, El el) {
    using enum El;
    if (has(el, Formatting)) {
        // False means no entry of this element follows the last marker, and the tag is read as any
        // other end tag.
        if (!adoptionAgency(el)) anyOtherEndTag(name, el);
        return;
    }
    if (has(el, BlockEnd) || el == Form) {
        // An end tag with no matching element in scope is ignored.
        if (!inScope(el, Scope::Default)) return;
        generateImpliedEndTags();
        popUntil(el);
        return;
    }
    if (has(el, Heading)) {
        // Any heading end tag closes the innermost open heading of any level: </h2> ends an open
        // h3.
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
        // A </p> without an open p in button scope pushes an empty p and closes it, as if <p></p>
        // had been read.
        if (!stack_.back().pInButtonScope) push(P);
        closeP();
        return;
    case Li:
    case Dd:
    case Dt:
        // A li is looked for in list item scope, while dd and dt use the default scope.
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
        // This removes the entries back to and including the marker that the start tag added.
        clearToLastMarker();
        return;
    case Br:
        // An end tag </br> only reconstructs, as a <br> does.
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

} // namespace lm::page
