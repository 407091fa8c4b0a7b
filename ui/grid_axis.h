// One axis of the table's grid, rows or columns, without any toolkit: where
// each row (column) starts, which of them stay in place as headers, and what
// a scroll offset and a viewport of a given extent make of them. The table
// view holds one for its rows and one for its columns.
#pragma once

#include <utility>
#include <vector>

namespace lm::ui {

class GridAxis {
  public:
    // Sizes of the rows (columns) in order, in pixels; negative ones count as 0.
    void setSizes(const std::vector<int>& sizes);
    // The first `count` rows (columns) are headers and do not scroll.
    void setFixedCount(int count);

    int count() const { return static_cast<int>(edges_.size()) - 1; }
    int fixedCount() const { return fixed_; }
    // Start and size of row (column) `i` in the whole grid.
    int start(int i) const { return edges_[i]; }
    int size(int i) const { return edges_[i + 1] - edges_[i]; }
    // Extent of the whole grid, and of the header band.
    int totalExtent() const { return edges_.back(); }
    int fixedExtent() const;
    // [0, end) of the header rows (columns) that exist.
    std::pair<int, int> fixedRange() const;

    // Where row (column) `i` starts in the viewport: headers stay in place,
    // the others move by `scroll`.
    int position(int i, int scroll) const;
    // The row (column) under a viewport position, or -1: the header band
    // first, then the scrolled rows (columns) after it.
    int indexAt(int position, int scroll) const;
    // [first, last) of the scrolling rows (columns) that show in a viewport
    // of `extent` pixels.
    std::pair<int, int> visible(int scroll, int extent) const;
    // The scroll offset that shows the whole of row (column) `i` moving the
    // least, or `scroll` when it shows already or is a header.
    int scrollToShow(int i, int scroll, int extent) const;
    // The row (column) whose far edge lies within `reach` of a viewport
    // position, among the headers and the visible ones, or -1. The last one
    // within reach wins, so that one dragged down to its smallest size can
    // be widened again; an edge hidden under the header band is out of reach.
    int dividerNear(int position, int scroll, int extent, int reach) const;

  private:
    // The index i with edges_[i] <= position < edges_[i + 1] among
    // [first, count()), or -1.
    int indexFrom(int first, int position) const;

    std::vector<int> edges_{0}; // edges_[i]: start of i; one more than the count
    int fixed_ = 1;
};

} // namespace lm::ui
