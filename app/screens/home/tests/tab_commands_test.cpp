#include <gtest/gtest.h>

#include <QtGui/QContextMenuEvent>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

#include "screens/home/tab_close_dialog.h"
#include "screens/home/tab_commands.h"
#include "screens/home/tests/home_test_support.h"

namespace vk::screens {
namespace {

using namespace test;

class Commands : public ::testing::Test {
protected:
    Commands() {
        p.selectWorkspace("p1:alpha", "alpha", "/w/alpha");
        p.window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&p.window));
    }
    TabCloseDialog* dialog() {
        TabCloseDialog* shown = nullptr;
        HomeHarness::waitFor([&] { return (shown = p.window.findChild<TabCloseDialog*>()) && shown->isVisible(); });
        return shown;
    }
    // A click on the dialog's button, as the user gives it.
    void answer(bool confirm) {
        TabCloseDialog* d = dialog();
        ASSERT_NE(d, nullptr);
        QPointer<TabCloseDialog> asked = d;
        QTest::mouseClick(confirm ? d->confirmButton() : d->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(HomeHarness::waitFor([&] { return asked.isNull(); }));
    }
    // The tab with a second pane, both bound to these sessions.
    TabPtr splitTab(const char* first, const char* second) {
        TabPtr tab = p.openTab("t", QString::fromLatin1(first));
        EXPECT_TRUE(p.state.model.splitActive(SplitAxis::Horizontal));
        tab->panes[1]->sessionId = QString::fromLatin1(second);
        return tab;
    }

    PartHarness p;
    TabCommands commands{p.state, *p.requests, *p.sessions, &p.window};
};

// Closing a tab whose panes have sessions asks first; cancelled, all stays;
// confirmed, the tab goes and its sessions stop in pane order.
TEST_F(Commands, ClosingATabAsksThenStopsItsSessionsInPaneOrder) {
    splitTab("s-1", "s-2");
    commands.closeTab(0);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("Close tab"));
    answer(false);
    EXPECT_EQ(p.state.tabs().size(), 1);
    EXPECT_TRUE(p.h.kills().isEmpty());

    commands.closeTab(0);
    answer(true);
    EXPECT_TRUE(p.state.tabs().isEmpty());
    EXPECT_EQ(p.saves, 1);
    ASSERT_TRUE(HomeHarness::waitFor([&] { return p.h.kills().size() == 2; }));
    EXPECT_EQ(p.h.kills(), (QStringList{"s-1", "s-2"}));
}

// A pane without a session closes without a question; the session it was
// creating is stopped when the server names it, and never recorded.
TEST_F(Commands, APaneClosedBeforeItsSessionArrivedStopsThatSession) {
    struct Case {
        const char* name;
        bool wholeTab;
    };
    for (const Case c : {Case{"the tab", true}, Case{"one pane of a split", false}}) {
        SCOPED_TRACE(c.name);
        while (!p.state.tabs().isEmpty()) p.state.model.removeTab(0);
        const qsizetype killed = p.h.kills().size();
        TabPtr tab = p.openTab("t");
        PanePtr pending = tab->panes[0];
        if (!c.wholeTab) {
            ASSERT_TRUE(p.state.model.splitActive(SplitAxis::Vertical));
            tab->panes[1]->sessionId = QStringLiteral("kept");
        }
        if (c.wholeTab)
            commands.closeTab(0);
        else
            commands.closePane(tab, 0);
        EXPECT_EQ(p.window.findChild<TabCloseDialog*>(), nullptr);
        EXPECT_TRUE(pending->closed);
        EXPECT_EQ(p.state.tabs().size(), c.wholeTab ? 0 : 1);
        commands.bindSession(pending, QStringLiteral("late"));
        EXPECT_EQ(pending->sessionId, std::nullopt);
        ASSERT_TRUE(HomeHarness::waitFor([&] { return p.h.kills().size() == killed + 1; }));
        EXPECT_EQ(p.h.kills().last(), QStringLiteral("late"));
    }
}

// A bound pane of a split asks and stops only its own session; a stop that
// fails is told, and the other sessions still stop.
TEST_F(Commands, ClosingABoundPaneStopsOnlyItsSessionAndAFailureIsShown) {
    TabPtr tab = splitTab("s-1", "s-2");
    commands.closePane(tab, 0);
    EXPECT_EQ(dialog()->title(), QStringLiteral("Close pane"));
    answer(true);
    ASSERT_EQ(tab->panes.size(), 1);
    EXPECT_EQ(tab->panes[0]->sessionId, QStringLiteral("s-2"));
    ASSERT_TRUE(HomeHarness::waitFor([&] { return p.h.kills() == QStringList{"s-1"}; }));

    p.h.overrides["DELETE /sessions/bad"] = {500, "boom"};
    commands.stopSessions({QStringLiteral("bad"), QStringLiteral("good")});
    ASSERT_TRUE(HomeHarness::waitFor([&] { return p.h.kills().size() == 3 && !p.snacks.isEmpty(); }));
    EXPECT_EQ(p.h.kills().last(), QStringLiteral("good"));
    EXPECT_TRUE(p.snacks[0].startsWith(QStringLiteral("Could not stop the session: ")));
}

// A bound session is recorded once, with a save so a restart attaches to it.
TEST_F(Commands, ANamedSessionIsRecordedAndSaved) {
    TabPtr tab = p.openTab("t");
    commands.bindSession(tab->panes[0], QStringLiteral("s-9"));
    commands.bindSession(tab->panes[0], QStringLiteral("s-9"));
    EXPECT_EQ(tab->panes[0]->sessionId, QStringLiteral("s-9"));
    EXPECT_EQ(p.saves, 1);
    EXPECT_EQ(p.syncs, 1);
}

// Activating records history (and saves); a chip click does not; back and
// forward follow the history; each change that changed something syncs.
TEST_F(Commands, ActivationsAndClicksAndTheHistory) {
    p.openTab("a");
    p.openTab("b");
    p.openTab("c");
    p.syncs = 0;
    commands.activate(0);
    EXPECT_EQ(p.state.model.activeTab(), 0);
    EXPECT_EQ(p.saves, 1);
    commands.click(1);
    EXPECT_EQ(p.state.model.activeTab(), 1);
    EXPECT_EQ(p.saves, 1);
    commands.click(7);  // no such tab: nothing
    EXPECT_EQ(p.syncs, 2);
    commands.navigate(-1);
    EXPECT_EQ(p.syncs, 3);
    commands.navigate(5);  // nowhere to go: no sync
    EXPECT_EQ(p.syncs, 3);
}

// The chip's menu: open, the two splits while the tab has one pane, close;
// a split picked from it makes that tab active first.
TEST_F(Commands, TheChipMenuSplitsTheTabItWasOpenedOn) {
    TabPtr first = p.openTab("a");
    p.openTab("b");
    commands.menu(first, p.window.mapToGlobal(QPoint(10, 10)));
    QMenu* menu = nullptr;
    ASSERT_TRUE(HomeHarness::waitFor([&] { return (menu = p.window.findChild<QMenu*>()) && menu->isVisible(); }));
    QStringList texts;
    for (QAction* a : menu->actions()) texts << a->text();
    EXPECT_EQ(texts, (QStringList{"Open", "Split left / right", "Split top / bottom", "Close tab"}));
    QPointer<QMenu> shown = menu;
    // Down past "Open" to "Split left / right", then Return, as the keys do.
    QTest::keyClick(menu, Qt::Key_Down);
    if (menu->activeAction() == menu->actions()[0]) QTest::keyClick(menu, Qt::Key_Down);
    ASSERT_EQ(menu->activeAction(), menu->actions()[1]);
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(HomeHarness::waitFor([&] { return first->panes.size() == 2; }));
    EXPECT_EQ(p.state.model.activeTab(), 0);
    EXPECT_EQ(first->splitAxis, SplitAxis::Horizontal);
    ASSERT_TRUE(HomeHarness::waitFor([&] { return shown.isNull() || !shown->isVisible(); }));
}

}  // namespace
}  // namespace vk::screens
