// The grid view on the offscreen platform: the size it reports, scrolling
// through a long history against a server that answers as the real one,
// selection, taps, keys and the input method.

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtGui/QWindow>
#include <QtTest/QTest>

#include <deque>
#include <memory>

#include "grid/grid_model.h"
#include "grid/grid_view.h"
#include "grid_test_support.h"
#include "theme/terminal_themes.h"

namespace vk::grid {
namespace {

constexpr int kPad = GridView::kPadding;

class View : public ::testing::Test {
protected:
    View() {
        metrics.cellWidth = 8;
        metrics.cellHeight = 16;
        metrics.fontSize = 13;
        view = std::make_unique<GridView>(&model, metrics, theme::kTerminalThemes.front().toGridTheme({}));
        QObject::connect(view.get(), &GridView::gridResized, [this](int c, int r) {
            sizes.push_back({c, r});
            model.resizeViewport(c, r);
        });
        QObject::connect(view.get(), &GridView::historyWanted, [this](std::int32_t from, int lines) {
            asked.push_back({from, lines});
        });
    }
    void showCells(int columns, int rows) {
        view->resize(columns * 8 + 2 * kPad, rows * 16 + 2 * kPad);
        view->show();
        QCoreApplication::processEvents();
    }
    // The server, holding `history` lines, answers what was asked so far.
    int serve(std::int64_t history, std::int64_t shift = 0) {
        int answered = 0;
        while (!asked.empty()) {
            const HistoryRequest r = asked.front();
            asked.pop_front();
            if (auto f = serverAnswer(r, history, static_cast<std::uint16_t>(model.columns()), shift)) model.apply(*f);
            ++answered;
        }
        return answered;
    }
    void wheel(int notches) {
        QWheelEvent e(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.get(), &e);
    }
    void mouse(QEvent::Type type, GridPoint cell, Qt::MouseButtons buttons) {
        const QPointF at(kPad + (cell.column + 0.5) * 8, kPad + (cell.line - view->topLine() + 0.5) * 16);
        QMouseEvent e(type, at, view->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &e);
    }

    GridCellMetrics metrics;
    GridModel model;
    std::unique_ptr<GridView> view;
    std::vector<std::pair<int, int>> sizes;
    std::deque<HistoryRequest> asked;
};

TEST_F(View, ReportsItsFirstSizeEvenWhenTheModelHasItAndThenOnlyChanges) {
    showCells(80, 24);  // the model's own 80 x 24
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sizes.empty(); }));
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{80, 24}}));
    view->resize(100 * 8 + 5 + 2 * kPad, 30 * 16 + 15 + 2 * kPad);
    view->resize(90 * 8 + 2 * kPad, 20 * 16 + 2 * kPad);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sizes.size() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(sizes.back(), std::make_pair(90, 20));
    EXPECT_EQ(sizes.size(), 2u);
}

TEST_F(View, ScrollingBackReachesTheOldestOfTenThousandLines) {
    showCells(20, 10);
    model.apply(screenFrame(wire::FrameKind::Full, {}, 20));
    const std::int64_t history = 10000;
    // The first notch asks how long the history is; scrolling goes on
    // once the answer is in.
    wheel(1);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front().fromLine, INT32_MIN);
    serve(history);
    EXPECT_EQ(view->topLine(), -3);
    EXPECT_EQ(model.line(-3)->text().substr(0, 2), "L3");
    int requests = 0;
    for (int i = 0; i < 4000 && view->topLine() > -history; ++i) {
        wheel(1);
        requests += serve(history);
        const GridLine* top = model.line(view->topLine());
        ASSERT_TRUE(top) << view->topLine();
        ASSERT_EQ(top->text().substr(0, top->text().find(' ')), lineText(view->topLine()));
    }
    EXPECT_EQ(view->topLine(), -history);
    // A block at a time, each once.
    EXPECT_EQ(requests, history / GridModel::kHistoryBlock - 1);
    wheel(5);
    EXPECT_EQ(view->topLine(), -history);
    EXPECT_EQ(serve(history), 0);
    view->scrollToBottom();
    EXPECT_EQ(view->topLine(), 0);
}

TEST_F(View, AReaderScrolledBackKeepsItsLinesAndSelectionWhileOutputArrivesAndFollowsThemReadingOn) {
    showCells(20, 10);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    model.apply(screenFrame(wire::FrameKind::Full, {}, 20));
    view->revealLine(-5000);
    serve(9000);
    serve(9000);
    const std::int32_t top = view->topLine();
    const auto firstWord = [&](std::int32_t line) {
        const GridLine* l = model.line(line);
        return l ? l->text().substr(0, l->text().find(' ')) : std::string("(none)");
    };
    ASSERT_EQ(firstWord(top), lineText(top));
    // A drag over two rows of the history, through the window.
    QWindow* window = view->windowHandle();
    const auto at = [&](int column, int row) { return QPoint(kPad + column * 8 + 4, kPad + row * 16 + 8); };
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at(0, 2));
    QTest::mouseMove(window, at(3, 3));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at(3, 3));
    ASSERT_EQ(view->selectionStart(), (GridPoint{top + 2, 0}));

    // Output scrolls 30 lines into the history, frame after frame: the
    // reader's lines stay where they are, none is asked for again, and the
    // selection marks the same text.
    for (int frame = 0; frame < 3; ++frame) model.apply(screenFrame(wire::FrameKind::Rows, {}, 20));
    EXPECT_EQ(view->topLine(), top);
    for (int row = 0; row < view->visibleRows(); ++row) EXPECT_EQ(firstWord(top + row), lineText(top + row));
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(model.textBetween(view->selectionStart()->line, view->selectionStart()->column,
                                view->selectionEnd()->line, view->selectionEnd()->column),
              QString::fromStdString(lineText(top + 2) + "\n" + lineText(top + 3).substr(0, 4)));

    // Reading on past what the picture holds asks the server, whose numbers
    // are 30 further on; the view and the selection follow the lines.
    view->scrollLines(300);
    for (int round = 0; round < 4; ++round) serve(9030, 30);
    EXPECT_EQ(view->topLine(), top - 300 - 30);
    EXPECT_EQ(firstWord(view->topLine()), lineText(top - 300));
    ASSERT_TRUE(view->selectionStart());
    EXPECT_EQ(view->selectionStart()->line, top + 2 - 30);
    EXPECT_EQ(firstWord(view->selectionStart()->line), lineText(top + 2));

    // Back at the bottom the live screen shows, and a frame drops the lines.
    view->scrollToBottom();
    EXPECT_FALSE(model.stale());
    model.apply(screenFrame(wire::FrameKind::Rows, {}, 20));
    EXPECT_TRUE(model.history().empty());
}

// Records the model's revision each time the view paints.
class PaintedRevisions : public QObject {
public:
    explicit PaintedRevisions(const GridModel& model) : model_(model) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) revisions.push_back(model_.revision());
        return false;
    }
    std::vector<std::uint64_t> revisions;

private:
    const GridModel& model_;
};

// A view told to leave a gap between its paints holds a change back, not
// away: the last one is painted once the gap is over or lifted.
TEST_F(View, AChangeHeldBackByThePaintGapIsPaintedWhenTheGapEnds) {
    showCells(20, 10);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    PaintedRevisions painted(model);
    view->installEventFilter(&painted);
    model.apply(screenFrame(wire::FrameKind::Full, {}, 20));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !painted.revisions.empty() && painted.revisions.back() == model.revision(); }));

    // A gap far longer than the test: the changes after the last paint wait.
    view->setPaintGapMs(600000);
    for (int frame = 0; frame < 3; ++frame) {
        model.apply(screenFrame(wire::FrameKind::Rows, {}, 20));
        QCoreApplication::processEvents();
    }
    EXPECT_NE(painted.revisions.back(), model.revision());
    view->setPaintGapMs(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return painted.revisions.back() == model.revision(); }));

    // A short gap: the last of a burst is painted once it is over.
    view->setPaintGapMs(30);
    for (int frame = 0; frame < 5; ++frame) model.apply(screenFrame(wire::FrameKind::Rows, {}, 20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return painted.revisions.back() == model.revision(); }));
}

TEST_F(View, DraggingSelectsTheSameCellsEitherWayAndAClickIsATap) {
    showCells(20, 10);
    model.apply(screenFrame(wire::FrameKind::Full, {}, 20));
    std::vector<std::pair<GridPoint, GridPoint>> reported;
    QObject::connect(view.get(), &GridView::selectionChanged, [&](GridPoint a, GridPoint b) {
        reported.push_back({a, b});
    });
    std::vector<GridPoint> taps;
    QObject::connect(view.get(), &GridView::tapped, [&](GridPoint c, Qt::KeyboardModifiers) { taps.push_back(c); });

    mouse(QEvent::MouseButtonPress, {5, 10}, Qt::LeftButton);
    mouse(QEvent::MouseMove, {4, 6}, Qt::LeftButton);
    mouse(QEvent::MouseMove, {3, 2}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {3, 2}, Qt::NoButton);
    ASSERT_GE(reported.size(), 2u);
    EXPECT_EQ(reported.back().first, (GridPoint{3, 2}));
    EXPECT_EQ(reported.back().second, (GridPoint{5, 10}));
    const GridPainter backwards = view->painter();
    EXPECT_TRUE(taps.empty());

    mouse(QEvent::MouseButtonPress, {3, 2}, Qt::LeftButton);
    mouse(QEvent::MouseMove, {5, 10}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {5, 10}, Qt::NoButton);
    EXPECT_EQ(reported.back().first, (GridPoint{3, 2}));
    EXPECT_EQ(view->selectionStart(), backwards.selectionEnd < backwards.selectionAnchor ? backwards.selectionEnd
                                                                                          : backwards.selectionAnchor);

    mouse(QEvent::MouseButtonPress, {7, 4}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {7, 4}, Qt::NoButton);
    EXPECT_EQ(taps, (std::vector<GridPoint>{{7, 4}}));
    EXPECT_FALSE(view->selectionStart());
}

TEST_F(View, KeysTabIncludedAndTheInputMethodGoToThePane) {
    showCells(20, 10);
    std::vector<int> keys;
    QObject::connect(view.get(), &GridView::keyPressed, [&](QKeyEvent* e) {
        if (e->key() != Qt::Key_Control) keys.push_back(e->key());
        e->accept();
    });
    std::vector<QString> commits;
    QObject::connect(view.get(), &GridView::textCommitted, [&](const QString& t) { commits.push_back(t); });
    view->setFocus();
    QTest::keyClick(view.get(), Qt::Key_Tab);
    QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(keys, (std::vector<int>{Qt::Key_Tab, Qt::Key_A}));
    EXPECT_TRUE(view->hasFocus());

    EXPECT_TRUE(static_cast<QWidget*>(view.get())->inputMethodQuery(Qt::ImEnabled).toBool());
    QInputMethodEvent composing(QString::fromUtf8("にほ"), {});
    QCoreApplication::sendEvent(view.get(), &composing);
    EXPECT_EQ(view->preedit(), QString::fromUtf8("にほ"));
    EXPECT_EQ(view->painter().preedit, QString::fromUtf8("にほ"));
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("日本"));
    QCoreApplication::sendEvent(view.get(), &commit);
    EXPECT_EQ(commits, (std::vector<QString>{QString::fromUtf8("日本")}));
    EXPECT_TRUE(view->preedit().isEmpty());
}

// The window around a view: the keys that reach it.
class KeyCatcher : public QWidget {
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        keys.push_back(event->key());
        event->accept();
    }
};

TEST(ViewKeys, AKeyThePaneTakesStopsThereAndOneItLeavesGoesOnToTheWindow) {
    GridModel model;
    GridCellMetrics metrics;
    metrics.cellWidth = 8;
    metrics.cellHeight = 16;
    KeyCatcher window;
    auto* view = new GridView(&model, metrics, theme::kTerminalThemes.front().toGridTheme({}), &window);
    window.resize(160, 160);
    view->resize(160, 160);
    window.show();
    // The pane takes letters and leaves the rest.
    std::vector<int> taken;
    QObject::connect(view, &GridView::keyPressed, [&](QKeyEvent* e) {
        if (e->key() < Qt::Key_A || e->key() > Qt::Key_Z) return;
        taken.push_back(e->key());
        e->accept();
    });
    view->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }));
    for (const Qt::Key key : {Qt::Key_A, Qt::Key_F5, Qt::Key_B, Qt::Key_Menu}) QTest::keyPress(view, key);
    EXPECT_EQ(taken, (std::vector<int>{Qt::Key_A, Qt::Key_B}));
    EXPECT_EQ(window.keys, (std::vector<int>{Qt::Key_F5, Qt::Key_Menu}));
}

}  // namespace
}  // namespace vk::grid
