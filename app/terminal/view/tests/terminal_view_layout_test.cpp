/*
 * Checks how a view turns pixels into terminal cells and back: the grid size it gives its
 * terminal, how far it scrolls, and where a point or the cursor falls. The two sizing tests build
 * view and terminal by hand, with a host that records each size call. The scrolling and position
 * tests write output through ViewHarness and read the geometry back. Heights written as 16 + n *
 * 16 stand for 8 pixels of padding above and below n rows of 16 pixels. The last test covers who
 * owns the controller of a view.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QtCore/QPointer>
#include <QtTest/QTest>

#include "terminal/view/terminal_controller.h"
#include "view_test_support.h"

namespace vk::terminal::view {
namespace {

using testing::ViewHarness;

// The arguments of one sizeChanging call. The defaulted comparison lets a test check all four
// values with a single EXPECT_EQ.
struct SizeCall {
    int columns, rows, cellWidth, cellHeight;
    bool operator==(const SizeCall&) const = default;
};

// Keeps every size the terminal is given.
struct SizeHost final : TerminalHost {
    void toProgram(std::string_view) override {}
    void sizeChanging(int columns, int rows, int cellWidth, int cellHeight) override {
        calls.push_back({columns, rows, cellWidth, cellHeight});
    }
    std::vector<SizeCall> calls;
};

// The carriage return matters: a line feed alone moves the cursor down without taking it back to
// the first column. As the last line ends this way too, the cursor is left on an empty line below
// the text.
std::string lines(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += "line " + std::to_string(i) + "\r\n";
    return out;
}

TEST(TerminalViewLayout, SizesTheTerminalToTheBoxAndTellsItsHostOnlyWhenTheCellsChange) {
    TerminalView view;
    view.setTerminalStyle(testing::testStyle());
    view.setPadding(8);
    auto terminal = std::make_shared<Terminal>(1000);
    SizeHost host;
    const std::vector<SizeCall>& calls = host.calls;
    terminal->setHost(&host);
    view.setTerminal(terminal);
    EXPECT_TRUE(calls.empty()) << "a view that was never laid out has no size to give";

    const QSizeF cell = view.cellSize();
    // The padding takes 16 pixels each way. Rounding the width up leaves room for the hundredth
    // column when the cell width is a fraction, and the 5 spare pixels in height are too few for a
    // 31st row.
    view.resize(16 + static_cast<int>(std::ceil(100 * cell.width())), 16 + 30 * 16 + 5);
    view.show();
    ASSERT_EQ(calls.size(), 1u);
    const SizeCall expected{100, 30, static_cast<int>(std::lround(cell.width())), 16};
    EXPECT_EQ(calls[0], expected);
    EXPECT_EQ(terminal->viewWidth(), 100);
    EXPECT_EQ(terminal->viewHeight(), 30);
    EXPECT_EQ(view.sizeInCells(), (TerminalSize{100, 30}));

    // A few pixels more that make no new column or row: no resize.
    view.resize(view.width() + 1, view.height() + 2);
    EXPECT_EQ(calls.size(), 1u);

    // Another terminal takes the view's size in cells at once.
    auto next = std::make_shared<Terminal>(1000);
    SizeHost nextHost;
    const std::vector<SizeCall>& nextCalls = nextHost.calls;
    next->setHost(&nextHost);
    view.setTerminal(next);
    ASSERT_EQ(nextCalls.size(), 1u);
    EXPECT_EQ(nextCalls[0], expected);
    EXPECT_EQ(calls.size(), 1u);
    // The view was declared first and so outlives both hosts, which the terminals hold as plain
    // pointers. Letting go of the terminal here keeps the view from reaching a host that is
    // already destroyed.
    view.setTerminal(nullptr);
}

TEST(TerminalViewLayout, AViewNoLargerThanOneCellNeverResizesTheTerminal) {
    TerminalView view;
    view.setTerminalStyle(testing::testStyle());
    auto terminal = std::make_shared<Terminal>(100);
    SizeHost host;
    terminal->setHost(&host);
    view.setTerminal(terminal);
    view.resize(7, 16);
    view.show();
    view.resize(1, 1);
    EXPECT_EQ(host.calls.size(), 0u);
    // Still the width the terminal had before any layout, since no size was passed on.
    EXPECT_EQ(terminal->viewWidth(), 80);
    // Wider than a cell but not taller: the columns count, the rows clamp to one.
    view.resize(200, 10);
    EXPECT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(terminal->viewHeight(), 1);
    view.setTerminal(nullptr);
}

TEST(TerminalViewLayout, StaysAtTheBottomUntilTheUserScrollsBack) {
    ViewHarness h(QSize(400, 16 + 10 * 16));
    ASSERT_EQ(h.terminal->viewHeight(), 10);
    h.write(lines(50));
    const double max = h.view.maxScrollExtent();
    // The offset at the bottom is the height of the lines that do not fit in the view. A buffer of
    // 51 lines would give (51 - 10) * 16 = 656.
    EXPECT_EQ(max, (h.terminal->buffer().height() - 10) * 16.0);
    EXPECT_EQ(h.view.scrollOffset(), max);

    h.view.jumpTo(max - 5 * 16);
    EXPECT_FALSE(h.view.isStuckToBottom());
    h.write(lines(20));
    // Offsets count from the oldest line, so holding the same lines in view means the offset stays
    // equal while the maximum grows.
    EXPECT_EQ(h.view.scrollOffset(), max - 5 * 16) << "new output leaves a scrolled-back view where it is";
    EXPECT_GT(h.view.maxScrollExtent(), max);

    h.view.jumpTo(h.view.maxScrollExtent());
    EXPECT_TRUE(h.view.isStuckToBottom());
    h.write(lines(5));
    EXPECT_EQ(h.view.scrollOffset(), h.view.maxScrollExtent());

    // A key sent to the program brings the view back to the bottom.
    h.view.jumpTo(0);
    QTest::keyClick(&h.view, Qt::Key_Return);
    EXPECT_EQ(h.view.scrollOffset(), h.view.maxScrollExtent());
}

TEST(TerminalViewLayout, CellOffsetsClampToTheGridAndCountFromTheOldestLine) {
    ViewHarness h(QSize(16 + 20 * 8, 16 + 5 * 16));
    h.write(lines(12));
    const int n = h.terminal->buffer().height();
    const int cols = h.terminal->viewWidth();
    const QSizeF cell = h.view.cellSize();
    EXPECT_EQ(h.view.cellAt(QPointF(5000, 5000)), (CellOffset{cols - 1, n - 1}));
    // cellCenter takes a row of the screen but cellAt answers with a line of the buffer, so at the
    // bottom the two differ by the scrollback.
    EXPECT_EQ(h.view.cellAt(h.cellCenter(3, 2)), (CellOffset{3, h.terminal->buffer().scrollBack() + 2}));
    h.view.jumpTo(0);
    EXPECT_EQ(h.view.cellAt(QPointF(-50, -50)), (CellOffset{0, 0}));
    // Two and a half cells past the padding lies inside column 2, and one and a half inside row 1:
    // fractions round down.
    EXPECT_EQ(h.view.cellAt(QPointF(8 + 2.5 * cell.width(), 8 + 1.5 * cell.height())), (CellOffset{2, 1}));
}

TEST(TerminalViewLayout, CursorPositionFollowsTheCursorAndTheScroll) {
    ViewHarness h(QSize(400, 16 + 5 * 16));
    h.write(lines(8) + "abc");
    const QSizeF cell = h.view.cellSize();
    // Nine lines in a view of five rows leave four in the scrollback, so the cursor's line, index
    // 8, is on screen row 4.
    EXPECT_EQ(h.view.cursorPosition(), QPointF(8 + 3 * cell.width(), 8 + 4 * cell.height()));
    h.view.jumpTo(h.view.scrollOffset() - 32);
    // Scrolling back 32 pixels moves the cursor's line down two rows to row 6, below the last
    // visible row. The position is not clamped to the view.
    EXPECT_EQ(h.view.cursorPosition(), QPointF(8 + 3 * cell.width(), 8 + 6 * cell.height()));
}

TEST(TerminalViewLayout, AViewMakesItsOwnControllerAndDropsItForAConfiguredOne) {
    TerminalView view;
    // A QPointer turns null when its object is deleted, which shows that the view deletes its own
    // controller as soon as it is given another.
    QPointer<TerminalController> own = view.controller();
    ASSERT_TRUE(own);
    TerminalController configured;
    view.setController(&configured);
    EXPECT_TRUE(own.isNull());
    EXPECT_EQ(view.controller(), &configured);
    // Null does not leave the view without a controller: it makes a new one of its own.
    view.setController(nullptr);
    ASSERT_NE(view.controller(), nullptr);
    EXPECT_NE(view.controller(), &configured);

    // A configured controller that is destroyed first is replaced by one of the view's own.
    auto* shortLived = new TerminalController;
    view.setController(shortLived);
    delete shortLived;
    ASSERT_NE(view.controller(), nullptr);
    view.selectAll();
    EXPECT_FALSE(view.selectedText()) << "no terminal, no selection";
}

}  // namespace
}  // namespace vk::terminal::view
