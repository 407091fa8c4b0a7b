// The reading's stack of open elements: pushing (capped in depth) and
// removing, closing a p or a cell, clearing back to a table context. Popping,
// "has an element in scope" in its four kinds and generating implied end
// tags are inline in link_reader_builder.h.
#include "page/link_reader_builder.h"

namespace lm::page {

using namespace detail;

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

void LinkReader::Builder::popUntilAny(std::uint16_t flag) {
    while (stack_.size() > 2) {
        const bool last = has(stack_.back().el, flag);
        pop();
        if (last) return;
    }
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

} // namespace lm::page
