/*
 * Opens a real context menu over a shown window and drives it with simulated clicks and keys. Each
 * callback adds its label to a list, so a test can tell what ran and when. The checks after a
 * choice must let the event loop turn, because the action runs later than the click that chose it.
 */
#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>

#include "widgets/context_menu.h"

namespace vk::widgets {
namespace {

// An upper limit only: the waits return as soon as their condition holds.
constexpr int kWaitMs = 10000;

// The callbacks capture the fixture, so it has to outlive any action still waiting to run.
struct Fixture {
    Fixture() {
        window.resize(300, 200);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QMenu* show() {
        // "Paste" has an empty callback, which is what the tests expect to make its entry
        // disabled.
        QMenu* menu = showContextActions(&window, window.mapToGlobal(QPoint(20, 20)),
                                         {{QStringLiteral("Copy"), [this] { ran << QStringLiteral("Copy"); }},
                                          {QStringLiteral("Paste"), {}},
                                          {QStringLiteral("Close"), [this] { ran << QStringLiteral("Close"); }}});
        EXPECT_TRUE(QTest::qWaitForWindowExposed(menu));
        return menu;
    }
    void choose(QMenu* menu, int index) {
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions()[index]).center());
    }

    QWidget window;
    QStringList ran;
};

TEST(ContextMenu, ShowsTheActionsInOrderWithEntriesOf26Pixels) {
    Fixture f;
    QMenu* menu = f.show();
    QStringList labels;
    for (QAction* a : menu->actions()) labels << a->text();
    EXPECT_EQ(labels, (QStringList{"Copy", "Paste", "Close"}));
    EXPECT_FALSE(menu->actions()[1]->isEnabled());
    EXPECT_TRUE(menu->actions()[0]->isEnabled());
    EXPECT_EQ(menu->actionGeometry(menu->actions()[0]).height(), 26);
    menu->close();
}

TEST(ContextMenu, TheChosenActionRunsAfterTheMenuHasClosed) {
    Fixture f;
    QMenu* menu = f.show();
    // The pointer turns null when the menu is destroyed, which lets the last check see the
    // deletion without touching a dead object.
    QPointer<QMenu> guard(menu);
    f.choose(menu, 2);
    EXPECT_TRUE(f.ran.isEmpty());  // not inside the menu's own event
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.ran.isEmpty(); }, kWaitMs));
    EXPECT_EQ(f.ran, QStringList{QStringLiteral("Close")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, kWaitMs));
}

TEST(ContextMenu, ADisabledEntryADismissedMenuOrAHiddenCallerRunNothing) {
    Fixture f;
    QMenu* menu = f.show();
    f.choose(menu, 1);  // disabled
    EXPECT_TRUE(menu->isVisible());
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_FALSE(menu->isVisible());

    QMenu* second = f.show();
    f.choose(second, 0);
    // Hidden before the event loop turns again, while the chosen action is still pending; that
    // action must then be dropped.
    f.window.hide();
    // A turn of the loop queued after the choice.
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return turned; }, kWaitMs));
    EXPECT_TRUE(f.ran.isEmpty());
}

}  // namespace
}  // namespace vk::widgets
