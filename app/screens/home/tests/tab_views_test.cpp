#include <gtest/gtest.h>

#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include "screens/home/empty_pane.h"
#include "screens/home/tab_body.h"
#include "screens/home/tab_views.h"
#include "screens/home/tests/home_test_support.h"

namespace vk::screens {
namespace {

using namespace test;

class Views : public ::testing::Test {
protected:
    Views() {
        p.selectWorkspace("p1:alpha", "alpha", "/w/alpha");
        auto* layout = new QVBoxLayout(&p.window);
        area = new QStackedWidget;
        empty = new EmptyPane([](const platform::AgentChoice&) {});
        area->addWidget(empty);
        layout->addWidget(area);
        parking = new QWidget(&p.window);
        parking->hide();
        views = std::make_unique<TabViews>(
            p.state, *p.requests, *p.sessions,
            [this](panes::PaneConfig config, QWidget* parent) {
                auto pane = std::make_unique<FakePane>(std::move(config), parent);
                made.append(pane.get());
                return std::unique_ptr<panes::TerminalPaneBase>(std::move(pane));
            },
            3600000, TabViews::Places{.page = &p.window, .parking = parking, .area = area, .emptyPane = empty},
            TabViews::Actions{.closeTab = [this](const TabPtr& tab) { closedTabs.append(tab); },
                              .closePane = [this](const TabPtr&, int index) { closedPanes.append(index); },
                              .openFile = [](const QString&, const QString&) {},
                              .attached =
                                  [this](const PanePtr& pane, const QString& id) {
                                      attached.append(id);
                                      pane->sessionId = id;
                                      views->sync();
                                  }});
        p.window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&p.window));
    }
    FakePane* view(const TabPtr& tab, int pane) {
        return dynamic_cast<FakePane*>(views->paneView(tab->panes[pane].get()));
    }

    PartHarness p;
    QStackedWidget* area;
    EmptyPane* empty;
    QWidget* parking;
    QList<QPointer<FakePane>> made;
    QList<TabPtr> closedTabs;
    QList<int> closedPanes;
    QStringList attached;
    std::unique_ptr<TabViews> views;
};

// A pane keeps its one view through a split and back: only its header
// follows (a label and a close button while split), and every pane of the
// shown tab connects.
TEST_F(Views, APaneKeepsItsViewThroughASplitWhileItsHeaderFollows) {
    views->sync();
    EXPECT_EQ(views->shownBody(), empty);
    TabPtr tab = p.openTab("one", QStringLiteral("s-1"));
    views->sync();
    ASSERT_EQ(made.size(), 1);
    FakePane* first = view(tab, 0);
    ASSERT_EQ(first, made[0].data());
    EXPECT_TRUE(first->active);
    EXPECT_EQ(first->paneConfig.sessionId, QStringLiteral("s-1"));
    EXPECT_TRUE(first->paneConfig.paneLabel.isEmpty());
    EXPECT_NE(views->shownBody(), empty);

    ASSERT_TRUE(p.state.model.splitActive(SplitAxis::Horizontal));
    views->sync();
    ASSERT_EQ(made.size(), 2);
    EXPECT_EQ(view(tab, 0), first);
    EXPECT_EQ(first->paneConfig.paneLabel, QStringLiteral("one"));
    ASSERT_TRUE(first->paneConfig.onClosePane);
    first->paneConfig.onClosePane();
    EXPECT_EQ(closedPanes, QList<int>{0});
    // The new pane is the focused one, with the frame around its cell.
    EXPECT_TRUE(view(tab, 1)->focused);
    EXPECT_TRUE(views->paneCell(tab->panes[1].get())->hasFocusFrame());
    EXPECT_FALSE(views->paneCell(tab->panes[0].get())->hasFocusFrame());

    tab->closePane(1);
    views->sync();
    EXPECT_EQ(view(tab, 0), first);
    EXPECT_TRUE(first->paneConfig.paneLabel.isEmpty());
    EXPECT_FALSE(first->paneConfig.onClosePane);
    // Still creating its session: out of sight until the server names it.
    ASSERT_FALSE(made[1].isNull());
    EXPECT_FALSE(made[1]->isVisible());
}

// The view that created a pane's session stays the pane's view once the
// server has named it: a second view would attach a second time.
TEST_F(Views, TheViewThatCreatedASessionStaysWithIt) {
    TabPtr tab = p.openTab("new");
    views->sync();
    ASSERT_EQ(made.size(), 1);
    made[0]->attach(QStringLiteral("s-7"));
    EXPECT_EQ(attached, QStringList{"s-7"});
    EXPECT_EQ(made.size(), 1);
    EXPECT_EQ(view(tab, 0), made[0].data());
    EXPECT_EQ(made[0]->objectName(), QStringLiteral("pane-s-7"));
}

// Tabs of another workspace have no views; a view still creating its
// session is kept out of sight until the session is named (released), the
// others go at once. Coming back makes the views again.
TEST_F(Views, ViewsGoWithTheirWorkspaceAndAPendingOneWaitsForItsSession) {
    TabPtr bound = p.openTab("bound", QStringLiteral("s-1"));
    TabPtr pending = p.openTab("pending");
    views->sync();
    views->sync();  // the pending tab was shown: its view may have asked
    p.state.model.click(0);
    views->sync();
    ASSERT_EQ(made.size(), 2);
    p.selectWorkspace("p1:alpha/feat", "feat", "/w/alpha/feat");
    views->sync();
    EXPECT_EQ(views->shownBody(), empty);
    EXPECT_EQ(views->paneView(bound->panes[0].get()), nullptr);
    ASSERT_TRUE(HomeHarness::waitFor([&] { return made[0].isNull(); }));
    ASSERT_FALSE(made[1].isNull());
    EXPECT_FALSE(made[1]->isVisible());
    views->releaseKept(pending->panes[0].get());
    ASSERT_TRUE(HomeHarness::waitFor([&] { return made[1].isNull(); }));

    p.selectWorkspace("p1:alpha", "alpha", "/w/alpha");
    views->sync();
    ASSERT_EQ(made.size(), 4);
    EXPECT_EQ(view(bound, 0), made[2].data());
    EXPECT_EQ(view(pending, 0), made[3].data());
}

// The keys go to the active pane of the shown tab once it is shown, and
// back to it when asked (as after a visit to the settings).
TEST_F(Views, TheActivePaneTakesTheKeys) {
    p.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p.window));
    TabPtr tab = p.openTab("one", QStringLiteral("s-1"));
    ASSERT_TRUE(p.state.model.splitActive(SplitAxis::Vertical));
    tab->panes[1]->sessionId = QStringLiteral("s-2");
    views->sync();
    views->refocusIfAsked();
    FakePane* second = view(tab, 1);
    ASSERT_TRUE(HomeHarness::waitFor([&] { return second->hasFocus(); }));
    for (char c : std::string("ls")) QTest::keyClick(p.window.windowHandle(), c);
    EXPECT_EQ(second->typed, QStringLiteral("ls"));

    empty->setFocus();
    views->focusActivePane();
    EXPECT_TRUE(second->hasFocus());
    views->focusPane(tab->panes[0].get());
    EXPECT_TRUE(view(tab, 0)->hasFocus());
}

}  // namespace
}  // namespace vk::screens
