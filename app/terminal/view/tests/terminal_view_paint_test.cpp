/*
 * Checks what a view paints, by counting pixels of exact colours, and when it paints, by comparing
 * the window with a fresh picture of the view. The fixture sets a theme of plain colours, and
 * tests write escape sequences or send input events before they look. Tests of partial repaints
 * first wait until the window is up to date, then call record(), so that only paints caused by the
 * next change are counted. Waiting also runs the event loop, which the delayed frames need.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

#include <QtGui/QInputMethodEvent>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "terminal/view/terminal_controller.h"
#include "view_test_support.h"

namespace vk::terminal::view {
namespace {

using testing::countColor;
using testing::ViewHarness;

// Opaque and all different, so a pixel of one can't be taken for another. Smoothed glyph edges may
// blend two colours and match none, which is why text is checked against a lower bound and not an
// exact count.
constexpr QRgb kBackground = 0xFF000000;
constexpr QRgb kForeground = 0xFFFFFFFF;
constexpr QRgb kCursor = 0xFF00FF00;
constexpr QRgb kSelection = 0xFF0000FF;

// Colours not set here, such as those chosen by escape sequences 30 to 37, stay those of the first
// built-in theme.
theme::TerminalTheme plainTheme() {
    theme::TerminalTheme t = theme::kTerminalThemes.front().colors;
    t.background = kBackground;
    t.foreground = kForeground;
    t.cursor = kCursor;
    t.selection = kSelection;
    return t;
}

// The recorder is declared after the harness and refers to its view, so it is destroyed first,
// while the view still exists. Keep that order.
struct PaintTest : ::testing::Test {
    ViewHarness h{QSize(16 + 200, 16 + 6 * 16)};
    PaintTest() { h.view.setTheme(plainTheme()); }

    // A cell of the screen in widget pixels.
    QRect cell(int column, int screenRow) {
        const QPointF c = h.cellCenter(column, screenRow);
        const QSizeF size = h.view.cellSize();
        // Both edges are rounded down, so neighbouring cells meet without gap or overlap but may
        // differ by a pixel in width. With cells 8.4 wide, a centre at 20.6 gives 16 to 24, and
        // the next at 29.0 gives 24 to 33.
        const int left = static_cast<int>(std::floor(c.x() - size.width() / 2));
        const int right = static_cast<int>(std::floor(c.x() + size.width() / 2));
        const int top = static_cast<int>(std::floor(c.y() - size.height() / 2));
        return QRect(left, top, right - left, static_cast<int>(size.height()));
    }
    int cursorPixels() { return countColor(h.grab(), h.view.rect(), kCursor); }
    // What the window holds is what a full paint of the view shows.
    bool screenShowsTheView() {
        const QImage shown =
            h.view.screen()->grabWindow(h.view.winId()).toImage().convertToFormat(QImage::Format_ARGB32);
        // While paints are being recorded the picture comes from the recorder. Tests read
        // painted() after waiting, so the full paint made for this comparison must not be among
        // the paints they see.
        return shown == (recorder ? recorder->grab() : h.grab());
    }
    // Waits until the window shows what the terminal holds: every frame the
    // last change asked for is painted.
    bool waitUntilShown() {
        return QTest::qWaitFor([&] { return screenShowsTheView(); }, 30000);
    }
    // Records the paints of the window from here on.
    void record() { recorder.emplace(h.view); }
    std::optional<testing::PaintRecorder> recorder;
    void compose(const QString& preedit) {
        // An event with preedit text and no commit string: the composition is under way and
        // nothing has been entered yet.
        QInputMethodEvent event(preedit, {});
        QApplication::sendEvent(&h.view, &event);
    }
};

TEST_F(PaintTest, CursorIsFilledWithFocusOutlinedWithoutAndHiddenWhenTheProgramHidesIt) {
    h.write("ab");
    const QRect c = cell(2, 0);
    const QImage focused = h.grab();
    EXPECT_EQ(countColor(focused, c, kCursor), c.width() * c.height());
    // The same count over the whole view as in the cell proves that no cursor pixel lies outside
    // it.
    EXPECT_EQ(countColor(focused, h.view.rect(), kCursor), c.width() * c.height());

    h.view.clearFocus();
    const QImage unfocused = h.grab();
    // The four corners belong to two sides each, hence the 4 taken off. A cell of 8 by 16 gives 16
    // + 32 - 4 = 44.
    const int outline = 2 * c.width() + 2 * c.height() - 4;
    EXPECT_EQ(countColor(unfocused, c, kCursor), outline);
    EXPECT_EQ(countColor(unfocused, c.adjusted(1, 1, -1, -1), kCursor), 0);

    h.write("\x1b[?25l");
    EXPECT_EQ(cursorPixels(), 0);
}

TEST_F(PaintTest, CharacterUnderASolidCursorStaysLegible) {
    // The backspace moves the cursor back onto the M without erasing it.
    h.write("M\b");
    const QImage image = h.grab();
    const QRect c = cell(0, 0);
    EXPECT_GT(countColor(image, c, kCursor), 0);
    EXPECT_GT(countColor(image, c, kBackground), 0) << "the M in the background colour";
}

TEST_F(PaintTest, CompositionIsDrawnUnderlinedAtTheCursorAndShowsAHiddenCursor) {
    h.write("$ \x1b[?25l");
    ASSERT_EQ(cursorPixels(), 0);
    compose(QStringLiteral("nihongo"));
    EXPECT_EQ(h.view.composingText(), QStringLiteral("nihongo"));
    const QImage image = h.grab();
    EXPECT_GT(countColor(image, h.view.rect(), kCursor), 0);
    // Text of the composition right of the cursor on the cursor's row, with
    // an underline along the row.
    const QRect row = cell(2, 0).united(cell(20, 0));
    EXPECT_GT(countColor(image, row, kForeground), 20);
    // A strip 40 pixels wide that leaves out the top 10 pixels of the row, where much of the
    // letters lies.
    const QRect underline(row.left() + 10, row.top() + 10, 40, row.height() - 10);
    int underlined = 0;
    for (int y = underline.top(); y <= underline.bottom(); ++y) {
        int run = 0;
        // Counts matching pixels in one line of the image. Only an unbroken line can reach the
        // full width of the strip, which the letters' own strokes do not.
        for (int x = underline.left(); x <= underline.right(); ++x) run += image.pixel(x, y) == kForeground;
        underlined = std::max(underlined, run);
    }
    EXPECT_EQ(underlined, underline.width());
    // A composition is only shown. Nothing goes to the program before it is committed.
    EXPECT_TRUE(h.output.empty());
}

TEST_F(PaintTest, LongCompositionWrapsAtTheRightEdgeOntoTheNextRow) {
    const int columns = h.terminal->viewWidth();
    // Three cells stay free on the first row, so "abc" fits there and "defghij" has to go on the
    // second, which is otherwise empty.
    h.write(std::string(static_cast<std::size_t>(columns - 3), '.'));
    compose(QStringLiteral("abcdefghij"));
    const QImage image = h.grab();
    EXPECT_GT(countColor(image, cell(0, 1).united(cell(4, 1)), kForeground), 10);
}

TEST_F(PaintTest, NeitherCursorNorCompositionWhileTheCursorLineIsScrolledAway) {
    for (int i = 0; i < 30; ++i) h.write("line\r\n");
    compose(QStringLiteral("kana"));
    // Makes sure the cursor is visible at the bottom, or finding none after the scroll would prove
    // nothing.
    ASSERT_GT(cursorPixels(), 0);
    h.view.jumpTo(0);
    const QImage image = h.grab();
    EXPECT_EQ(countColor(image, h.view.rect(), kCursor), 0);
    EXPECT_EQ(h.view.composingText(), QStringLiteral("kana"));
}

TEST_F(PaintTest, SelectionLiesUnderTheTextOfTheSelectedCells) {
    h.write("hello world\r\n");
    QTest::keyClick(&h.view, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(h.view.selectedText());
    const QImage image = h.grab();
    const QRect hello = cell(0, 0).united(cell(4, 0));
    // The glyphs cover part of the selection colour, so more than half of the area is asked for
    // and not all of it.
    EXPECT_GT(countColor(image, hello, kSelection), hello.width() * hello.height() / 2);
    EXPECT_GT(countColor(image, hello, kForeground), 10) << "the text stays visible";
}

TEST_F(PaintTest, OnlyTheChangedRowIsPaintedAgain) {
    // Positions in the escape sequence count from one, so row 3 here is screen row 2 below.
    h.write("\x1b[3;1Hwarm up");
    ASSERT_TRUE(waitUntilShown());

    record();
    h.write(" more");
    ASSERT_TRUE(waitUntilShown());
    // The old and new cursor cells lie on the row of the text, so a single row covers the whole
    // change.
    const QRect painted = recorder->painted().boundingRect();
    const QRect row = cell(0, 2);
    EXPECT_EQ(painted.top(), row.top());
    EXPECT_EQ(painted.height(), row.height());

    // And what is painted is what the terminal holds.
    const QImage image = h.grab();
    const QRect more = cell(8, 2).united(cell(11, 2));
    // At least a tenth of the four new cells must differ from the background, which blank cells
    // would not.
    EXPECT_LT(countColor(image, more, kBackground), more.width() * more.height() * 9 / 10);
}

TEST_F(PaintTest, ScrollingOutputMovesThePaintedRowsAndPaintsOnlyWhatIsNew) {
    // Each line has its own number and a colour of its own kind, so rows moved to the wrong place
    // make the window differ from the fresh picture.
    for (int i = 0; i < 12; ++i) h.write("\x1b[3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\r\n");
    h.write("warm");
    ASSERT_TRUE(waitUntilShown());

    record();
    h.write("\r\nnext\r\nlast");
    ASSERT_TRUE(waitUntilShown());
    // The two new rows and the row the cursor left, left of the scroll bar.
    const QRect grid(8, 8, 180, 6 * 16);
    // After scrolling by two, the old cursor row is screen row 3 and the new ones are rows 4 and
    // 5: three rows together, 48 pixels. Painting all six would give 96.
    EXPECT_LE(recorder->painted().intersected(grid).boundingRect().height(), 3 * 16);
}

TEST_F(PaintTest, ReverseVideoRepaintsTheWholeWindowInverted) {
    h.write("abc\x1b[7mR\x1b[0m");
    ASSERT_TRUE(waitUntilShown());
    // Reads the real window. A fresh picture of the view would show the new colours even if the
    // window had never been painted again.
    const auto window = [&] {
        return h.view.screen()->grabWindow(h.view.winId()).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const QRect empty = cell(2, 3).united(cell(8, 4));
    // The top 4 pixels lie within the padding, where there are no cells, so they only change if
    // the whole window is repainted.
    const QRect padding(0, 0, h.view.width(), 4);
    const auto whole = [](QRect r) { return r.width() * r.height(); };
    for (const bool on : {true, false}) {
        h.write(on ? "\x1b[?5h" : "\x1b[?5l");
        // No cell changed, yet every row shows the other colours.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return countColor(window(), empty, on ? kForeground : kBackground) == whole(empty); }, 30000))
            << on;
        // Both waits are needed: the first checks the actual colours, while this one only compares
        // the window with the view's own painting.
        ASSERT_TRUE(waitUntilShown()) << on;
        const QImage shown = window();
        EXPECT_EQ(countColor(shown, padding, on ? kForeground : kBackground), whole(padding)) << on;
        // The inverse cell is drawn plain while the screen is inverted.
        EXPECT_GT(countColor(shown, cell(3, 0), on ? kBackground : kForeground), whole(cell(3, 0)) / 2) << on;
    }
}

// The steps build on each other, each starting from the screen, scroll position and focus the last
// one left. Adding or moving a step therefore changes what the later ones test.
TEST_F(PaintTest, WhatTheWindowShowsFollowsEveryKindOfChange) {
    const struct {
        const char* name;
        std::function<void()> change;
    } steps[] = {
        {"text", [&] { h.write("\x1b[32mgreen\x1b[0m text"); }},
        {"a composition", [&] { compose(QStringLiteral("にほんご")); }},
        {"its commit",
         [&] {
             // The event has no preedit text, so it ends the composition while its commit string
             // delivers the finished text.
             QInputMethodEvent commit;
             commit.setCommitString(QStringLiteral("日本語"));
             QApplication::sendEvent(&h.view, &commit);
         }},
        {"output that scrolls", [&] { h.write("\r\none\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix\r\nseven"); }},
        {"a selection", [&] { QTest::keyClick(&h.view, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier); }},
        {"a picture taken", [&] { h.grab(); }},
        {"the selection cleared", [&] { h.view.controller()->clearSelection(); }},
        {"scrolled back", [&] { h.view.jumpTo(h.view.scrollOffset() - 40); }},
        {"output while scrolled back", [&] { h.write("\r\neight\r\nnine"); }},
        {"back at the bottom", [&] { h.view.scrollToBottom(); }},
        {"focus lost", [&] { h.view.clearFocus(); }},
        {"a line rewritten", [&] { h.write("\r\x1b[Kreplaced"); }},
        {"the screen inverted", [&] { h.write("\x1b[?5h"); }},
        {"output while inverted", [&] { h.write("\r\ninverted"); }},
        {"the screen normal again", [&] { h.write("\x1b[?5l"); }},
    };
    for (const auto& s : steps) {
        s.change();
        // A failed step is named and the run goes on, so one failure does not hide the steps after
        // it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return screenShowsTheView(); }, 5000)) << s.name;
    }
}

TEST_F(PaintTest, AChangeHeldBackByTheFrameIntervalIsPaintedWhenItEnds) {
    h.write("warm up");
    ASSERT_TRUE(waitUntilShown());

    // An interval far longer than the test: the changes after the last frame
    // wait, however often the loop turns.
    h.view.setFrameIntervalMs(600000);
    record();
    for (int i = 0; i < 3; ++i) {
        h.write("\r\nheld " + std::to_string(i));
        // Gives the view the chance to paint after each write, so an empty record means the frame
        // was held back and not that the loop never ran.
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(recorder->regions.empty());
    EXPECT_FALSE(screenShowsTheView());
    // Back to the usual interval: the frame waiting is painted, the last
    // change in it.
    h.view.setFrameIntervalMs(TerminalView::kFrameIntervalMs);
    EXPECT_TRUE(waitUntilShown());

    // A short interval: the last change of a burst is painted once it is over.
    h.view.setFrameIntervalMs(30);
    // The loop does not turn between these writes, so all five can fall within one interval. The
    // window matches only if the last one is painted as well.
    for (int i = 0; i < 5; ++i) h.write("\r\nburst " + std::to_string(i));
    EXPECT_TRUE(waitUntilShown());
}

}  // namespace
}  // namespace vk::terminal::view
