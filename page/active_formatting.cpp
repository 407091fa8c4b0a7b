// The reading's list of active formatting elements: entries and markers,
// Noah's Ark, an <a> inserted while one is open, the reconstruction before
// text and most start tags, the adoption agency algorithm for the end tags
// of formatting elements, and "any other end tag".
#include "page/link_reader_builder.h"

namespace lm::page {

using namespace detail;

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

} // namespace lm::page
