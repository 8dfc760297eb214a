#include <gtest/gtest.h>

#include "screens/home/tab_model.h"

namespace vk::screens {
namespace {

PanePtr paneOf(const char* sessionId) {
    auto pane = std::make_shared<TabPane>();
    if (sessionId) pane->sessionId = QString::fromLatin1(sessionId);
    return pane;
}

// A model with n one-pane tabs in the selected workspace "w", the last active.
TabModel withTabs(int n) {
    TabModel model;
    model.selectWorkspace(QStringLiteral("w"));
    for (int i = 0; i < n; ++i) model.open(SessionTab::session(paneOf(nullptr)));
    return model;
}

TEST(TabModel, TheHistoryRecordsActivationsAndSkipsClosedTabs) {
    TabModel model = withTabs(3);  // history: t0 t1 t2
    const QList<TabPtr> tabs = model.tabs();
    ASSERT_EQ(model.history(), tabs);
    EXPECT_FALSE(model.activate(2));  // the entry already there
    EXPECT_TRUE(model.click(0));      // active, but no entry
    EXPECT_EQ(model.activeTab(), 0);
    EXPECT_EQ(model.history().size(), 3);

    EXPECT_TRUE(model.navigate(-1));
    EXPECT_EQ(model.activeTab(), 1);
    EXPECT_TRUE(model.canGoBack());
    EXPECT_TRUE(model.canGoForward());
    // Activating from the middle drops the entries ahead.
    EXPECT_TRUE(model.activate(0));
    EXPECT_EQ(model.history(), (QList<TabPtr>{tabs[0], tabs[1], tabs[0]}));
    EXPECT_FALSE(model.canGoForward());

    // Back skips the entry of a closed tab.
    ASSERT_TRUE(model.removeTab(1));
    EXPECT_TRUE(model.navigate(-1));
    EXPECT_EQ(model.historyIndex(), 0);
    EXPECT_EQ(model.active(), tabs[0]);
    EXPECT_FALSE(model.navigate(-1));  // nothing further back: nothing changes
    EXPECT_EQ(model.historyIndex(), 0);
    EXPECT_FALSE(model.click(5));
}

TEST(TabModel, RemovingATabKeepsTheActiveOneWherePossible) {
    struct Case {
        int tabs, active, removed;
        int wantActive;
        bool activatedAnother;  // the active last tab went: its neighbour enters the history
    };
    const Case cases[] = {
        {3, 2, 0, 1, false},  // a tab before the active one
        {3, 0, 2, 0, false},  // a tab after it
        {3, 1, 1, 1, false},  // the active one, with a tab after it
        {3, 2, 2, 1, true},   // the active last one
        {1, 0, 0, -1, false},
    };
    for (const Case& c : cases) {
        TabModel model = withTabs(c.tabs);
        model.click(c.active);
        const TabPtr kept = c.removed == c.active ? nullptr : model.tabs()[c.active];
        const qsizetype history = model.history().size();
        ASSERT_TRUE(model.removeTab(c.removed));
        EXPECT_EQ(model.tabs().size(), c.tabs - 1);
        EXPECT_EQ(model.activeTab(), c.wantActive) << c.tabs << " " << c.active << " " << c.removed;
        if (kept) {
            EXPECT_EQ(model.active(), kept);
        }
        EXPECT_EQ(model.history().size() > history, c.activatedAnother) << c.active << " " << c.removed;
    }
    TabModel model = withTabs(1);
    EXPECT_FALSE(model.removeTab(1));
}

TEST(TabModel, ASessionOpensWhereItIsShownOrInANewTab) {
    TabModel model = withTabs(1);
    model.tabs()[0]->panes = {paneOf("a"), paneOf("b")};
    model.open(SessionTab::session(paneOf("c")));
    ASSERT_EQ(model.activeTab(), 1);

    // The second pane of the split tab.
    EXPECT_TRUE(model.select(QStringLiteral("b")));
    EXPECT_EQ(model.activeTab(), 0);
    EXPECT_EQ(model.tabs()[0]->activePane, 1);
    EXPECT_EQ(model.tabs().size(), 2);

    // Shown nowhere: a new tab with one pane attached to it.
    EXPECT_TRUE(model.select(QStringLiteral("d")));
    ASSERT_EQ(model.tabs().size(), 3);
    EXPECT_EQ(model.activeTab(), 2);
    EXPECT_EQ(model.active()->panes.size(), 1);
    EXPECT_EQ(model.active()->activeSessionId(), QStringLiteral("d"));
    EXPECT_FALSE(model.active()->panes[0]->cmd);

    // A file that is open already is activated again, not opened twice.
    net::FileContent content;
    content.content = QStringLiteral("text");
    EXPECT_TRUE(model.openFile(QStringLiteral("/p/a.txt"), QStringLiteral("/p"), std::nullopt, content));
    ASSERT_EQ(model.tabs().size(), 4);
    EXPECT_EQ(model.active()->fileContent->content, QStringLiteral("text"));
    EXPECT_TRUE(model.activate(0));
    EXPECT_TRUE(model.openFile(QStringLiteral("/p/a.txt"), std::nullopt, std::nullopt, {}));
    EXPECT_EQ(model.tabs().size(), 4);
    EXPECT_EQ(model.activeTab(), 3);
}

TEST(TabModel, SplitsAndFocusesOnlyWhereASessionTabAllowsIt) {
    TabModel model;
    EXPECT_FALSE(model.splitActive(SplitAxis::Horizontal));  // no tab
    model.open(SessionTab::file(QStringLiteral("f"), std::nullopt, std::nullopt));
    EXPECT_FALSE(model.splitActive(SplitAxis::Horizontal));  // a file tab
    model.open(SessionTab::session(paneOf("a")));
    EXPECT_TRUE(model.splitActive(SplitAxis::Vertical));
    const TabPtr tab = model.active();
    EXPECT_EQ(tab->splitAxis, SplitAxis::Vertical);
    EXPECT_EQ(tab->activePane, 1);
    EXPECT_FALSE(tab->panes[1]->sessionId);
    EXPECT_FALSE(model.splitActive(SplitAxis::Horizontal));  // two panes already
    EXPECT_FALSE(model.focusPane(tab, 1));                   // already the active pane
    EXPECT_TRUE(model.focusPane(tab, 0));
    EXPECT_FALSE(model.focusPane(tab, 2));
    EXPECT_FALSE(model.focusPane(nullptr, 0));
}

TEST(TabModel, EveryWorkspaceKeepsItsTabsAndAnotherStartsAFreshHistory) {
    TabModel model = withTabs(2);
    model.tabs()[0]->panes = {paneOf("a")};
    model.tabs()[1]->panes = {paneOf("b"), paneOf(nullptr)};
    EXPECT_EQ(model.shownSessionIds(), (QStringList{"a", "b"}));

    model.selectWorkspace(QStringLiteral("v"));
    EXPECT_TRUE(model.tabs().isEmpty());
    EXPECT_EQ(model.activeTab(), -1);
    EXPECT_TRUE(model.history().isEmpty());
    EXPECT_TRUE(model.shownSessionIds().isEmpty());
    model.open(SessionTab::session(paneOf("c")));
    EXPECT_EQ(model.tabsOf(QStringLiteral("w")).size(), 2);

    model.selectWorkspace(QStringLiteral("w"));
    EXPECT_EQ(model.activeTab(), 1);
    EXPECT_TRUE(model.history().isEmpty());
    EXPECT_EQ(model.activeTabs(), (QMap<QString, int>{{"w", 1}, {"v", 0}}));
}

}  // namespace
}  // namespace vk::screens
