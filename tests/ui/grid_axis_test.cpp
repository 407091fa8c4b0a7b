// The grid's geometry along one axis, without a window: the table view uses
// it once for rows and once for columns.
#include "ui/grid_axis.h"

#include <gtest/gtest.h>

namespace {

using lm::ui::GridAxis;

// A header of 20 pixels, then rows of 30, 0 (a negative size) and 40:
// edges at 0, 20, 50, 50, 90.
GridAxis sampleAxis() {
    GridAxis axis;
    axis.setSizes({20, 30, -5, 40});
    axis.setFixedCount(1);
    return axis;
}

TEST(GridAxis, HeadersStayInPlaceAndTheRestScrolls) {
    const GridAxis axis = sampleAxis();
    EXPECT_EQ(axis.count(), 4);
    EXPECT_EQ(axis.size(2), 0);
    EXPECT_EQ(axis.totalExtent(), 90);
    EXPECT_EQ(axis.fixedExtent(), 20);
    EXPECT_EQ(axis.fixedRange(), std::pair(0, 1));
    EXPECT_EQ(axis.position(0, 15), 0);
    EXPECT_EQ(axis.position(1, 15), 5);
    EXPECT_EQ(axis.position(3, 15), 35);
}

TEST(GridAxis, IndexAtLooksInTheHeaderBandThenInTheScrolledRows) {
    const GridAxis axis = sampleAxis();
    struct Case {
        int position, scroll, index;
    };
    for (const Case c : {Case{10, 40, 0}, Case{25, 0, 1}, Case{25, 40, 3}, Case{-1, 0, -1},
                         Case{89, 0, 3}, Case{90, 0, -1}, Case{60, 40, -1}}) {
        SCOPED_TRACE(testing::Message() << c.position << " scrolled " << c.scroll);
        EXPECT_EQ(axis.indexAt(c.position, c.scroll), c.index);
    }
}

TEST(GridAxis, VisibleRowsAreThoseThatReachIntoTheViewport) {
    const GridAxis axis = sampleAxis();
    EXPECT_EQ(axis.visible(0, 60), std::pair(1, 4));
    EXPECT_EQ(axis.visible(0, 40), std::pair(1, 2));
    EXPECT_EQ(axis.visible(35, 60), std::pair(3, 4));
    EXPECT_EQ(axis.visible(70, 60), std::pair(4, 4)); // scrolled past the end
}

TEST(GridAxis, HeaderCountBeyondTheRowsMakesEveryRowAHeader) {
    GridAxis axis = sampleAxis();
    axis.setFixedCount(10);
    EXPECT_EQ(axis.fixedExtent(), 90);
    EXPECT_EQ(axis.fixedRange(), std::pair(0, 4));
    EXPECT_EQ(axis.visible(0, 60), std::pair(4, 4));
    axis.setFixedCount(-3);
    EXPECT_EQ(axis.fixedCount(), 0);
    EXPECT_EQ(axis.fixedExtent(), 0);
}

TEST(GridAxis, ScrollToShowMovesTheLeast) {
    const GridAxis axis = sampleAxis();
    EXPECT_EQ(axis.scrollToShow(0, 25, 60), 25); // a header always shows
    EXPECT_EQ(axis.scrollToShow(1, 25, 60), 0);  // under the header band: up
    EXPECT_EQ(axis.scrollToShow(3, 0, 60), 30);  // below the viewport: down
    EXPECT_EQ(axis.scrollToShow(3, 30, 60), 30); // already whole
}

TEST(GridAxis, DividerNearPrefersTheLastEdgeInReach) {
    GridAxis axis;
    axis.setSizes({20, 30, 1, 40}); // edges at 20, 50, 51, 91
    axis.setFixedCount(1);
    EXPECT_EQ(axis.dividerNear(50, 0, 100, 3), 2);
    EXPECT_EQ(axis.dividerNear(19, 0, 100, 3), 0);
    EXPECT_EQ(axis.dividerNear(30, 0, 100, 3), -1);
    // Scrolled by 40: row 1's edge (at 10) hides under the header band.
    EXPECT_EQ(axis.dividerNear(10, 40, 100, 3), -1);
    EXPECT_EQ(axis.dividerNear(51, 40, 100, 3), 3);
}

} // namespace
