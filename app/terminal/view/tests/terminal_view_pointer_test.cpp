/*
 * Checks what presses, drags, the wheel and the copy and paste keys do: select text, scroll, emit
 * tap signals or send reports to the program. The fixture sends mouse events with timestamps from
 * its own clock, so whether two presses make a double click does not depend on how fast the test
 * runs. Other tests go through the window with QTest to get the double clicks Qt makes itself.
 * Expected reports count columns and rows from one, while cells in the tests count from zero. The
 * last tests follow a selection while output changes or moves its text.
 */
#include <gtest/gtest.h>

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "terminal/view/terminal_controller.h"
#include "view_test_support.h"

namespace vk::terminal::view {
namespace {

using testing::sendMouse;
using testing::ViewHarness;

constexpr auto kPress = QEvent::MouseButtonPress;
constexpr auto kRelease = QEvent::MouseButtonRelease;
constexpr auto kMove = QEvent::MouseMove;

// Leaves the cursor on an empty line below the text, so the buffer gets one line more than the
// count.
std::string lines(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += "line " + std::to_string(i) + "\r\n";
    return out;
}

struct PointerTest : ::testing::Test {
    ViewHarness h{QSize(16 + 300, 16 + 8 * 16)};
    std::uint64_t clock = 100000;

    // The gap runs from the last release to this press. With a gap of 100 the two presses are 120
    // milliseconds apart, as each click lasts 20. The default of 1000 makes a click stand alone.
    void click(Qt::MouseButton button, QPointF at, std::uint64_t gap = 1000) {
        clock += gap;
        sendMouse(h.view, kPress, button, at, clock);
        sendMouse(h.view, kRelease, button, at, clock + 20);
        clock += 20;
    }
    // Press, one move and release along a single row. The clock stays at the time of the press, so
    // the 1000 added by the next click or drag counts from there.
    void drag(int fromColumn, int toColumn, int row) {
        clock += 1000;
        sendMouse(h.view, kPress, Qt::LeftButton, h.cellCenter(fromColumn, row), clock);
        // As in a real move, no button caused the event but the left one is listed as held. That
        // is what tells a drag from plain hovering.
        QMouseEvent move(kMove, h.cellCenter(toColumn, row), h.view.mapToGlobal(h.cellCenter(toColumn, row)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&h.view, &move);
        sendMouse(h.view, kRelease, Qt::LeftButton, h.cellCenter(toColumn, row), clock + 50);
    }
    // The placeholder keeps a missing selection apart from an empty one and shows up readably in a
    // failed comparison.
    QString selected() { return h.view.selectedText().value_or(QStringLiteral("<none>")); }
};

TEST_F(PointerTest, DragSelectsTheCellsUnderThePointerInEitherDirection) {
    h.write("0123456789");
    drag(2, 5, 0);
    EXPECT_EQ(selected(), QStringLiteral("2345"));
    drag(5, 2, 0);
    // Going left, the cell under the pointer at the end is included and the one where the press
    // began is not.
    EXPECT_EQ(selected(), QStringLiteral("234"));
    // A click with a selection clears it.
    click(Qt::LeftButton, h.cellCenter(8, 0));
    EXPECT_FALSE(h.view.selectedText());
}

TEST_F(PointerTest, TwoPressesCloseInTimeAndPlaceSelectTheWord) {
    h.write("foo bar.baz qux");
    QSignalSpy taps(&h.view, &TerminalView::tapUp);
    click(Qt::LeftButton, h.cellCenter(5, 0));
    click(Qt::LeftButton, h.cellCenter(5, 0), 100);
    // Column 5 is the "a" of "bar". The word ends at the full stop as well as at the space.
    EXPECT_EQ(selected(), QStringLiteral("bar"));
    EXPECT_EQ(taps.count(), 1) << "the second release is no single tap";
    EXPECT_EQ(taps.at(0).at(1).value<CellOffset>(), (CellOffset{5, 0}));

    // Too late, or too far apart: two single taps, and the second clears
    // the selection the first left.
    h.view.controller()->clearSelection();
    taps.clear();
    click(Qt::LeftButton, h.cellCenter(5, 0));
    // Same place, but 420 milliseconds between the presses.
    click(Qt::LeftButton, h.cellCenter(5, 0), 400);
    EXPECT_FALSE(h.view.selectedText());
    click(Qt::LeftButton, h.cellCenter(0, 0));
    // Only 70 milliseconds between the presses, but five rows down and 150 pixels to the right.
    click(Qt::LeftButton, h.cellCenter(0, 5) + QPointF(150, 0), 50);
    EXPECT_FALSE(h.view.selectedText());
    EXPECT_EQ(taps.count(), 4);
}

TEST_F(PointerTest, ADoubleClickSelectsTheWordAndAProgramThatReportsTheMouseSeesBothClicks) {
    h.write("foo bar.baz qux");
    QWindow* window = h.view.windowHandle();
    ASSERT_NE(window, nullptr);
    // The event is sent to the window, so the point has to be in the window's coordinates and not
    // the view's.
    const QPoint at = h.view.mapTo(h.view.window(), h.cellCenter(5, 0)).toPoint();
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(selected(), QStringLiteral("bar"));
    EXPECT_TRUE(h.output.empty());

    h.write("\x1b[?1000h\x1b[?1006h");
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, at);
    // Button 0 at column 6, row 1, where a final M is a press and m a release. Qt delivers the
    // second press to a widget as a double-click event, and the program must still get it as an
    // ordinary press.
    EXPECT_EQ(h.takeOutput(), "\x1b[<0;6;1M\x1b[<0;6;1m\x1b[<0;6;1M\x1b[<0;6;1m");
}

TEST_F(PointerTest, DoublePressOnASeparatorChangesNothing) {
    h.write("foo   bar");
    // Column 4 is the middle one of the three spaces.
    click(Qt::LeftButton, h.cellCenter(4, 0));
    click(Qt::LeftButton, h.cellCenter(4, 0), 100);
    EXPECT_FALSE(h.view.selectedText());
    click(Qt::LeftButton, h.cellCenter(7, 0));
    click(Qt::LeftButton, h.cellCenter(7, 0), 100);
    EXPECT_EQ(selected(), QStringLiteral("bar"));
}

TEST_F(PointerTest, SelectAllTakesTheScreenWithoutScrollbackAlsoWhenScrolledBack) {
    h.write(lines(20) + "last");
    h.view.jumpTo(0);
    QTest::keyClick(&h.view, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    const QString text = selected();
    EXPECT_TRUE(text.startsWith(QStringLiteral("line 13\n"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("line 19\nlast"))) << text.toStdString();
    EXPECT_TRUE(h.output.empty());
}

TEST_F(PointerTest, CopyPutsTheSelectionOnTheClipboardAndPasteSendsIt) {
    h.write("copy me");
    drag(0, 3, 0);
    QTest::keyClick(&h.view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copy"));
    EXPECT_TRUE(h.output.empty()) << "the shortcut does not reach the program";

    QGuiApplication::clipboard()->setText(QStringLiteral("pasted ✓"));
    QTest::keyClick(&h.view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(h.takeOutput(), "pasted \u2713");
    // Pasting also drops the selection, which is why the part below has to drag again.
    EXPECT_FALSE(h.view.selectedText());

    h.write("\x1b[?2004h");
    QTest::keyClick(&h.view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // With bracketed paste on, the text goes out between two markers that let the program tell it
    // from typing.
    EXPECT_EQ(h.takeOutput(), "\x1b[200~pasted \u2713\x1b[201~");

    // Nothing on the clipboard: nothing pasted, the selection stays.
    drag(0, 3, 0);
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&h.view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(h.output.empty());
    EXPECT_TRUE(h.view.selectedText());
}

TEST_F(PointerTest, RightAndMiddleClicksGoToTheProgramWhenItAsksElseToTheContextCallback) {
    QSignalSpy context(&h.view, &TerminalView::secondaryTapUp);
    const struct {
        Qt::MouseButton button;
        const char* press;
        const char* release;
    } cases[] = {
        {Qt::RightButton, "\x1b[<2;4;2M", "\x1b[<2;4;2m"},
        {Qt::MiddleButton, "\x1b[<1;4;2M", "\x1b[<1;4;2m"},
    };
    for (const auto& c : cases) {
        // The pass before left mouse reporting on, so it is switched off again to test the menu
        // signal first.
        h.write("\x1b[?1000l");
        h.takeOutput();
        context.clear();
        click(c.button, h.cellCenter(3, 1));
        EXPECT_TRUE(h.output.empty());
        ASSERT_EQ(context.count(), 1);
        // The signal carries the line in the buffer, scrollback included, while the report below
        // carries the row on the screen.
        EXPECT_EQ(context.at(0).at(1).value<CellOffset>(), (CellOffset{3, h.terminal->buffer().scrollBack() + 1}));

        h.write("\x1b[?1000h\x1b[?1006h");
        context.clear();
        click(c.button, h.cellCenter(3, 1));
        EXPECT_EQ(h.takeOutput(), std::string(c.press) + c.release);
        EXPECT_EQ(context.count(), 0);
    }
    // Clicking mode (X10) reports only the press: no menu after it either.
    h.write("\x1b[?1000l\x1b[?9h");
    click(Qt::RightButton, h.cellCenter(3, 1));
    // The report still has the extended form because mode 1006 was switched on in the loop and
    // never off.
    EXPECT_EQ(h.takeOutput(), "\x1b[<2;4;2M");
    EXPECT_EQ(context.count(), 0);
}

TEST_F(PointerTest, MouseReportsCarryTheScreenRowAndAScrollbackLineSendsNone) {
    h.write(lines(30));
    h.write("\x1b[?1000h\x1b[?1006h");
    click(Qt::LeftButton, h.cellCenter(2, 3));
    // Screen row 3 is reported as 4 even though many lines of scrollback lie above it.
    EXPECT_EQ(h.takeOutput(), "\x1b[<0;3;4M\x1b[<0;3;4m");

    h.view.jumpTo(h.view.scrollOffset() - 4 * 16);
    // The top rows now show scrollback lines.
    click(Qt::LeftButton, QPointF(8 + 20, 8 + 8));
    EXPECT_TRUE(h.output.empty());
    QSignalSpy context(&h.view, &TerminalView::secondaryTapUp);
    click(Qt::RightButton, QPointF(8 + 20, 8 + 8));
    EXPECT_TRUE(h.output.empty());
    // Reporting is still on, but over a scrollback line the right click falls back to the menu
    // signal.
    EXPECT_EQ(context.count(), 1);
}

TEST_F(PointerTest, WheelOnTheAlternateScreenSendsReportsOrArrowKeysPerWholeLine) {
    h.write("\x1b[?1049h");
    const auto wheel = [&](double lines) {
        const QPointF at = h.cellCenter(4, 2);
        // Only the pixel delta is set, as a touchpad does, at 16 pixels a line. Positive values
        // scroll up.
        QWheelEvent event(at, h.view.mapToGlobal(at), QPoint(0, static_cast<int>(lines * 16)), QPoint(),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&h.view, &event);
    };
    wheel(3);
    EXPECT_EQ(h.takeOutput(), "\x1b[A\x1b[A\x1b[A");
    wheel(0.5);
    EXPECT_TRUE(h.output.empty()) << "less than a line sends nothing";
    wheel(0.5);
    // The half line from before was kept, and 8 + 8 pixels make one whole line.
    EXPECT_EQ(h.takeOutput(), "\x1b[A");

    h.write("\x1b[?1000h\x1b[?1006h");
    wheel(-2);
    // Wheel steps are reported as buttons, 64 for up and 65 for down, with one report for each
    // line and no release.
    EXPECT_EQ(h.takeOutput(), "\x1b[<65;5;3M\x1b[<65;5;3M");
    wheel(1);
    EXPECT_EQ(h.takeOutput(), "\x1b[<64;5;3M");
}

TEST_F(PointerTest, WheelOnTheMainScreenScrollsTheScrollback) {
    h.write(lines(40));
    const double bottom = h.view.scrollOffset();
    const QPointF at = h.cellCenter(1, 1);
    // An angle delta of 120 is one notch of a common mouse wheel. It scrolls by the number of
    // lines set in Qt, so 3 lines would make 48 pixels.
    QWheelEvent up(at, h.view.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(&h.view, &up);
    EXPECT_EQ(h.view.scrollOffset(), bottom - QApplication::wheelScrollLines() * 16);
    EXPECT_TRUE(h.output.empty());
}

// What counts is the selected text itself: writing the same letters again keeps the selection, and
// so does scrolling the line off the screen. In the first case the cells that held "bar" come to
// read "out".
TEST(PointerSelection, GoesWhenTheTextUnderItChangesAndStaysWhileItsLinesOnlyMove) {
    const struct {
        const char* name;
        const char* output;
        bool kept;
    } cases[] = {
        {"the screen cleared and written anew", "\x1b[H\x1b[2J\x1b[3Jnew output on top", false},
        {"other text written over the word", "\x1b[1;5Hzap", false},
        {"the same text written over it", "\x1b[1;5Hbar", true},
        {"output on another line", "\x1b[3;1Hsomething else", true},
        {"new lines scroll it up", "\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10", true},
    };
    for (const auto& c : cases) {
        // A new harness for each case, so that no screen content or selection carries over.
        ViewHarness h(QSize(16 + 300, 16 + 6 * 16));
        h.write("foo bar baz\r\n$ ");
        const QPoint at = h.cellCenter(5, 0).toPoint();
        QTest::mouseDClick(h.view.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_EQ(h.view.selectedText(), QStringLiteral("bar")) << c.name;
        h.write(c.output);
        if (c.kept)
            EXPECT_EQ(h.view.selectedText(), QStringLiteral("bar")) << c.name;
        else
            EXPECT_FALSE(h.view.controller()->selection()) << c.name;
    }
}

// Output that comes in many writes close together has the selection's text
// compared by the next frame rather than after each write: a change in any
// of them still takes the selection away.
TEST(PointerSelection, GoesByTheNextFrameWhenOneOfABurstOfWritesChangesItsText) {
    // The write that changes the word sits between two runs of twenty that leave it alone, so
    // checking only the first or the last write of the burst would miss it.
    ViewHarness h(QSize(16 + 300, 16 + 6 * 16));
    h.write("foo bar baz\r\n$ ");
    QTest::mouseDClick(h.view.windowHandle(), Qt::LeftButton, Qt::NoModifier, h.cellCenter(5, 0).toPoint());
    ASSERT_EQ(h.view.selectedText(), QStringLiteral("bar"));
    for (int i = 0; i < 20; ++i) h.write("\x1b[3;1Hline " + std::to_string(i));
    h.write("\x1b[1;5Hzap");
    for (int i = 0; i < 20; ++i) h.write("\x1b[4;1Hline " + std::to_string(i));
    // The selection may outlive the write itself, so the test waits for it to go and does not
    // check at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !h.view.controller()->selection(); }, 5000));
}

TEST(PointerSelection, DisappearsOnceItsFirstLineLeavesTheScrollback) {
    // Four rows on screen and eight lines kept in all, the screen included.
    ViewHarness h(QSize(16 + 300, 16 + 4 * 16), 8);
    h.write("first\r\nsecond\r\nthird");
    // The word alone: output below it leaves its text as it is.
    QTest::mouseDClick(h.view.windowHandle(), Qt::LeftButton, Qt::NoModifier, h.cellCenter(1, 0).toPoint());
    ASSERT_EQ(h.view.selectedText(), QStringLiteral("first"));
    // Four more lines make seven in all, so nothing has been dropped yet.
    h.write("\r\na\r\nb\r\nc\r\nd");
    EXPECT_TRUE(h.view.selectedText()) << "still within the eight lines kept";
    // Five more make twelve, so the oldest four are dropped, and "first" is among them.
    h.write("\r\ne\r\nf\r\ng\r\nh\r\ni");
    EXPECT_FALSE(h.view.selectedText());
}

}  // namespace
}  // namespace vk::terminal::view
