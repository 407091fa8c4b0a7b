/*
 * A one-dimensional layout of rows or columns built from running sums of their sizes. The leading
 * fixed items never scroll, and the others shift by the scroll offset. The class maps between
 * indexes and pixel positions, gives the visible range and the scroll needed to reveal an item,
 * and finds a divider near a point.
 */
#include "ui/grid_axis.h"

#include <algorithm>
#include <cstdlib>

namespace lm::ui {

void GridAxis::setSizes(const std::vector<int>& sizes) {
    // edges_[i] is where item i starts, and the last edge is the total size. Negative sizes count
    // as 0, so sizes {20,30} give edges {0,20,50}.
    edges_.assign(sizes.size() + 1, 0);
    for (std::size_t i = 0; i < sizes.size(); ++i)
        edges_[i + 1] = edges_[i] + std::max(0, sizes[i]);
}

void GridAxis::setFixedCount(int count) {
    fixed_ = std::max(0, count);
}

int GridAxis::fixedExtent() const {
    return edges_[std::min(fixed_, count())];
}

std::pair<int, int> GridAxis::fixedRange() const {
    return {0, std::min(fixed_, count())};
}

int GridAxis::position(int i, int scroll) const {
    return i < fixed_ ? edges_[i] : edges_[i] - scroll;
}

int GridAxis::indexFrom(int first, int position) const {
    if (first >= count() || position < edges_[first] || position >= edges_.back()) return -1;
    // upper_bound finds the first edge past the position, and the item is the one before it: with
    // edges {0,20,50}, position 20 gives item 1.
    const auto it = std::upper_bound(edges_.begin() + first, edges_.end(), position);
    return static_cast<int>(it - edges_.begin()) - 1;
}

int GridAxis::indexAt(int position, int scroll) const {
    if (position < 0) return -1;
    // A point inside the header is looked up unscrolled from item 0. Any other point adds the
    // scroll and searches only past the fixed items.
    return position < fixedExtent() ? indexFrom(0, position)
                                    : indexFrom(std::min(fixed_, count()), position + scroll);
}

std::pair<int, int> GridAxis::visible(int scroll, int extent) const {
    const int first = std::min(fixed_, count());
    const int found = indexFrom(first, fixedExtent() + scroll);
    const int begin = found < 0 ? count() : found; // scrolled past the end
    const int far = scroll + extent;
    int end = begin;
    while (end < count() && edges_[end] < far)
        ++end;
    return {begin, end};
}

int GridAxis::scrollToShow(int i, int scroll, int extent) const {
    if (i < fixed_) return scroll;
    const int head = fixedExtent();
    const int near = position(i, scroll);
    const int far = near + size(i); // one past the last pixel
    // When the item starts under the header, it is aligned with the header's bottom. Only
    // otherwise is its end aligned with the view's end, so an item taller than the view shows its
    // top.
    if (near < head) return scroll - (head - near);
    if (far > extent) return scroll + (far - extent);
    return scroll;
}

int GridAxis::dividerNear(int position, int scroll, int extent, int reach) const {
    const auto [first, end] = visible(scroll, extent);
    const int head = fixedExtent();
    for (int i = end - 1; i >= 0; --i) {
        // From the visible rows (columns) straight down to the headers.
        if (i >= fixed_ && i < first) i = std::min(fixed_, first) - 1;
        if (i < 0) break;
        const int edge = this->position(i, scroll) + size(i);
        // Skips a scrolled item whose end lies hidden under the header.
        if (i >= fixed_ && edge < head) continue;
        if (std::abs(position - edge) <= reach) return i;
    }
    return -1;
}

} // namespace lm::ui
