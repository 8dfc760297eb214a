/*
 * Checks ranges of cells given by two offsets, each a column and then a row, in either order.
 */
#include <gtest/gtest.h>

#include "terminal/core/buffer_range.h"

namespace vk::terminal {
namespace {

TEST(BufferRange, NormalizesAndMerges) {
    const BufferRangeLine back{{5, 3}, {2, 1}};
    EXPECT_FALSE(back.isNormalized());
    // Row decides before column, so (2, 1) comes before (5, 3); the columns are compared only
    // within the same row.
    EXPECT_EQ(back.normalized(), (BufferRangeLine{{2, 1}, {5, 3}}));
    const BufferRangeLine sameLine{{7, 2}, {3, 2}};
    EXPECT_EQ(sameLine.normalized(), (BufferRangeLine{{3, 2}, {7, 2}}));

    const BufferRangeLine a{{4, 0}, {7, 0}};
    const BufferRangeLine b{{1, 2}, {3, 2}};
    // The result runs from the earliest start to the latest end, whichever range is asked. Column
    // 4 in row 0 still precedes column 1 in row 2.
    EXPECT_EQ(a.merge(b), (BufferRangeLine{{4, 0}, {3, 2}}));
    EXPECT_EQ(b.merge(a), (BufferRangeLine{{4, 0}, {3, 2}}));
}

TEST(BufferRange, SplitsIntoSegmentsPerLine) {
    // The reversed range is put in order first, then cut into rows 1 to 4. Only the first and last
    // segments have a column limit.
    const auto segs = BufferRangeLine{{6, 4}, {2, 1}}.toSegments();
    ASSERT_EQ(segs.size(), 4u);
    EXPECT_EQ(segs[0].toString(), "Segment(1, 2 -> end)");
    EXPECT_EQ(segs[1].toString(), "Segment(2, start -> end)");
    EXPECT_EQ(segs[3].toString(), "Segment(4, start -> 6)");
    const auto one = BufferRangeLine{{1, 3}, {5, 3}}.toSegments();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].toString(), "Segment(3, 1 -> 5)");
}

TEST(BufferRange, TextFormsAndHashes) {
    EXPECT_EQ((CellOffset{3, 4}).toString(), "CellOffset(3, 4)");
    EXPECT_EQ((BufferRangeLine{{0, 1}, {2, 3}}).toString(), "Line Range(CellOffset(0, 1), CellOffset(2, 3))");
    EXPECT_EQ(std::hash<CellOffset>{}({3, 4}), std::hash<CellOffset>{}({3, 4}));
    EXPECT_NE(std::hash<CellOffset>{}({3, 4}), std::hash<CellOffset>{}({4, 3}));
}

}  // namespace
}  // namespace vk::terminal
