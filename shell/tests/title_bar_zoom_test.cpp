/*
 * Checks what a double-click at the top of the window does: the shell takes it in a band of its
 * own, asks a handler whether the point may zoom, and maximizes or restores the window only on a
 * true answer. Some tests answer in the client's place; others let WindowTitleArea answer from the
 * areas of a small client view. Clicks are sent to the native window, so they pass through the
 * shell before any widget, and the recorders count what still reached the client.
 */
#include <gtest/gtest.h>

#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "platform/window_title_area.h"
#include "shell/tests/shell_fixture.h"
#include "theme/title_bar_metrics.h"

namespace vk::shell {
namespace {

using platform::ChannelReply;
using platform::WindowTitleArea;

// Counts the presses and double-clicks that reach it.
class ClickRecorder : public QWidget {
public:
    int presses = 0;
    int doubleClicks = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    // QWidget's own version calls mousePressEvent, which would count the second click as another
    // press.
    void mouseDoubleClickEvent(QMouseEvent*) override { ++doubleClicks; }
};

// A client view like the home window's: a title bar 60 points high that
// zooms (taller than the shell's band, so the band's edge is the shell's),
// a button in it that does not, and a body in no area.
struct ClientView {
    // The window's widget tree owns all four, so the pointers are good only as long as the window
    // lives.
    QWidget* root;
    ClickRecorder* barContent;
    QPushButton* button;
    ClickRecorder* body;
};

ClientView makeClientView(QWidget* parent) {
    ClientView v;
    v.root = new QWidget(parent);
    v.barContent = new ClickRecorder;
    auto* row = new QHBoxLayout(v.barContent);
    row->setContentsMargins(0, 0, 0, 0);
    // Pushes the button to the right end, so that points at x = 100 meet the title and not the
    // button.
    row->addStretch();
    v.button = new QPushButton(QStringLiteral("x"));
    v.button->setFixedSize(30, 30);
    // An area inside an area: for the button the inner false wins over the bar's true.
    row->addWidget(new WindowTitleArea(v.button, false));
    auto* bar = new WindowTitleArea(v.barContent, true);
    bar->setFixedHeight(60);
    v.body = new ClickRecorder;
    auto* layout = new QVBoxLayout(v.root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(v.body, 1);
    return v;
}

class TitleBarZoom : public testing::ShellTest {
protected:
    // A shown window hosting the client view, answered by handler.
    void open(TitleBarChannel::Handler handler = &WindowTitleArea::handleMethodCall) {
        MainWindow::Options o = options();
        o.titleBarHandler = std::move(handler);
        window = std::make_unique<MainWindow>(o);
        window->setUp([this](QWidget* parent) {
            view = makeClientView(parent);
            // Gives the static handler the root against which it looks up points; it must be the
            // same widget that the window hosts.
            WindowTitleArea::initialize(view.root);
            return view.root;
        });
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // The root is shared by the whole process. It is cleared here, before the window is destroyed
    // along with the fixture, so that no later question meets a widget that has gone.
    void TearDown() override { WindowTitleArea::initialize(nullptr); }

    // A double-click at a point of the client's view.
    void doubleClickAt(QPoint inView) {
        // The event goes to the window, whose origin lies above the view because of the menu bar,
        // so the point is converted first. A negative y lands on the menu bar.
        QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, view.root->mapTo(window.get(), inView));
    }

    std::unique_ptr<MainWindow> window;
    ClientView view{};
};

TEST_F(TitleBarZoom, TheTopBandAsksTheClientWithThePointInItsView) {
    QList<QPointF> asked;
    open([&](const QString& method, const QVariantMap& arguments) {
        EXPECT_EQ(method, QStringLiteral("canZoom"));
        asked.append(QPointF(arguments.value(QStringLiteral("x")).toDouble(),
                             arguments.value(QStringLiteral("y")).toDouble()));
        // Always false, so the window never zooms and the points keep their meaning from one case
        // to the next.
        return ChannelReply{QVariant(false), std::nullopt};
    });
    const int right = view.root->width() - 1;
    const int left = theme::kWindowButtonRoom;
    struct Case {
        const char* name;
        QPoint point;  // in the client's view
        bool asks;
    };
    // The band covers y = 0 to 34 of the view and x from kWindowButtonRoom to the right edge.
    std::vector<Case> cases = {
        {"the top edge", QPoint(100, 0), true},
        {"34 points below the top", QPoint(100, 34), true},
        {"35 points below the top", QPoint(100, 35), false},
        {"the band's left end", QPoint(left, 10), true},
        {"the right edge", QPoint(right, 10), true},
        {"the body", QPoint(100, 200), false},
        {"the menu bar, above the view", QPoint(100, -window->menuBar()->height() / 2), false},
    };
    // With no room kept for window buttons, the band starts at 0 and this point would lie outside
    // the view.
    if (left > 0) cases.push_back({"left of the band", QPoint(left - 1, 10), false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        // The recorders count on through all the cases, so each case compares with the count
        // before its own click.
        const int passedOn = view.barContent->doubleClicks + view.body->doubleClicks;
        doubleClickAt(c.point);
        if (c.asks) {
            EXPECT_EQ(asked, QList<QPointF>{QPointF(c.point)});
        } else {
            EXPECT_TRUE(asked.isEmpty());
        }
        // Asked or not: a double-click in the band never reaches the client.
        const bool reachedView = view.barContent->doubleClicks + view.body->doubleClicks > passedOn;
        // At y = 35 the click is still in the 60-point title bar but below the band, so the client
        // gets it. On the menu bar, where y is negative, neither the handler nor the view sees it.
        EXPECT_EQ(reachedView, !c.asks && c.point.y() >= 0);
        EXPECT_FALSE(window->isMaximized());
    }
}

TEST_F(TitleBarZoom, OnlyABoolTrueZooms) {
    ChannelReply answer;
    // The handler captures the variable by reference, so each case changes the reply without
    // opening a new window.
    open([&](const QString&, const QVariantMap&) { return answer; });
    struct Case {
        const char* name;
        ChannelReply reply;
        bool zooms;
    };
    // QVariant would convert both the number 1 and the text "true" to true, so the type itself
    // must be bool. An error counts as a no even with a true beside it.
    const Case cases[] = {
        {"true", {QVariant(true), std::nullopt}, true},
        {"false", {QVariant(false), std::nullopt}, false},
        {"null, as for a method the client does not handle", {QVariant(), std::nullopt}, false},
        {"an error", {QVariant(true), QStringLiteral("bad arguments")}, false},
        {"the number 1", {QVariant(1), std::nullopt}, false},
        {"the text true", {QVariant(QStringLiteral("true")), std::nullopt}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer = c.reply;
        doubleClickAt(QPoint(100, 10));
        EXPECT_EQ(window->isMaximized(), c.zooms);
        // Back to normal size, as a double-click on a maximized window would restore it and upset
        // the next case.
        if (window->isMaximized()) window->showNormal();
    }
}

TEST_F(TitleBarZoom, TheClientsTitleZoomsAndItsButtonActsOnce) {
    open();
    int clicked = 0;
    QObject::connect(view.button, &QPushButton::clicked, [&] { ++clicked; });

    // The same gesture toggles: the first double-click maximizes and the second restores.
    doubleClickAt(QPoint(100, 10));
    EXPECT_TRUE(window->isMaximized());
    doubleClickAt(QPoint(100, 10));
    EXPECT_FALSE(window->isMaximized());
    EXPECT_EQ(view.barContent->presses, 2) << "the first click of each reaches the client";
    EXPECT_EQ(view.barContent->doubleClicks, 0);

    doubleClickAt(view.button->mapTo(view.root, view.button->rect().center()));
    EXPECT_FALSE(window->isMaximized());
    // The first press and release click the button; the second press is swallowed, so it is not
    // clicked twice.
    EXPECT_EQ(clicked, 1);
}

// Without setUp there is no channel and nobody to ask. The band still swallows the second click
// and does not zoom, while the click at y = 100, below it, arrives as a double-click.
TEST_F(TitleBarZoom, ADoubleClickInTheBandBeforeTheChannelIsSwallowed) {
    MainWindow bare(options());
    auto* content = new ClickRecorder;
    bare.setCentralWidget(content);
    bare.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bare));
    // Converts on each call, since the content may sit lower than the window's own origin.
    const auto at = [&](QPoint p) { return content->mapTo(&bare, p); };

    QTest::mouseDClick(bare.windowHandle(), Qt::LeftButton, {}, at(QPoint(100, 10)));
    EXPECT_EQ(content->presses, 1);
    EXPECT_EQ(content->doubleClicks, 0);
    EXPECT_FALSE(bare.isMaximized());

    QTest::mouseDClick(bare.windowHandle(), Qt::LeftButton, {}, at(QPoint(100, 100)));
    EXPECT_EQ(content->doubleClicks, 1);
}

}  // namespace
}  // namespace vk::shell
