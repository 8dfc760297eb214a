/*
 * Runs a whole HomePage against a fake server and fake terminal panes and checks its tabs, splits,
 * sessions, saved layout, focus and bars. A test sets what the server will answer, makes the page,
 * acts on it by a method call, a click or FakePane's attach, which stands for the server naming a
 * session, and then reads the page's state or the requests it sent. What depends on a reply or a
 * deferred deletion is awaited with waitFor; a check without a wait states that the change happens
 * within the call itself.
 */
#include <gtest/gtest.h>

#include <QtGui/QWheelEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include "platform/agent_choices.h"
#include "platform/window_title_area.h"
#include "screens/accounts/accounts_panel.h"
#include "screens/chat/chat_composer.h"
#include "screens/chat/chat_pane.h"
#include "screens/home/empty_pane.h"
#include "screens/home/home_tab_bar.h"
#include "screens/home/home_title_bar.h"
#include "screens/home/left_pane.h"
#include "screens/home/tab_body.h"
#include "screens/home/tab_close_dialog.h"
#include "screens/home/tests/home_test_support.h"
#include "screens/projects/project_tree.h"
#include "testing/handled_replies.h"
#include "widgets/elided_label.h"

namespace vk::screens {
namespace {

using namespace test;

// GoogleTest builds a new fixture for each test, so the projects, accounts, sessions and overrides
// one test sets do not reach the next.
class Home : public ::testing::Test {
protected:
    // Project p1 names no account here. A test that needs one writes it into
    // projects[0]["accounts"] before it starts an agent.
    void SetUp() override {
        h.projects = Json::array({{{"id", "p1"}, {"name", "alpha"}, {"path", "/w/alpha"}, {"accounts", Json::object()}}});
        h.workspaces["p1"] = Json::array({workspace("p1:alpha", "alpha", "/w/alpha"),
                                          workspace("p1:alpha/feat", "feat", "/w/alpha/feat")});
    }
    // A home window with workspace alpha selected and its targets loaded.
    HomePage* withWorkspace() {
        HomePage* page = h.make();
        page->selectWorkspace(workspaceRecord("p1:alpha", "alpha", "/w/alpha"));
        // SetUp serves two workspaces for p1 and the wait ends at exactly two targets, so a longer
        // list there needs another number here. It is EXPECT because ASSERT can only stand in a
        // function that returns void.
        EXPECT_TRUE(h.waitFor([&] { return page->targets().size() == 2; }));
        return page;
    }
    // Opens n shell tabs in the current workspace.
    void openShells(int n) {
        // Each new tab becomes the active one, so after openShells(4) the active index is 3. The
        // names start at t0 on every call; a second call in the same workspace would repeat them.
        for (int i = 0; i < n; ++i) h.page->createAt(std::nullopt, QStringLiteral("t%1").arg(i), std::nullopt);
    }
    // Null when no dialog is open. A cancelled dialog is still found until the event loop has
    // removed it, so tests wait for null before they open the next one.
    TabCloseDialog* dialog() { return h.page->findChild<TabCloseDialog*>(); }
    QStringList labels() {
        QStringList out;
        for (const TabPtr& tab : h.page->tabs()) out << tab->label(l10n::appL10n());
        return out;
    }

    HomeHarness h;
};

// With no workspace and no tab, the stacked area shows the empty pane itself, which is why
// shownBody and emptyPane are the same widget here.
TEST_F(Home, WithoutAWorkspaceItAsksForOne) {
    HomePage* page = h.make();
    EXPECT_EQ(page->title(), QStringLiteral("velkaro"));
    EXPECT_EQ(page->titleBar()->titleText(), QStringLiteral("velkaro"));
    EXPECT_EQ(page->shownBody(), page->emptyPane());
    EXPECT_EQ(page->emptyPane()->noteText(), QStringLiteral("Pick a workspace from the list on the left"));
    EXPECT_FALSE(page->emptyPane()->agentButtons()[0]->isVisible());
    EXPECT_EQ(page->fileTree(), nullptr);
    EXPECT_FALSE(page->titleBar()->backButton()->isEnabled());
}

// The order of the buttons checked here is relied on elsewhere: the test of the skip setting
// clicks index 2 for Codex.
TEST_F(Home, TheEmptyPaneStartsEachAgentInTheWorkspace) {
    HomePage* page = withWorkspace();
    EXPECT_EQ(page->emptyPane()->nameText(), QStringLiteral("alpha"));
    EXPECT_EQ(page->emptyPane()->pathText(), QStringLiteral("/w/alpha"));
    const QList<QPushButton*>& buttons = page->emptyPane()->agentButtons();
    ASSERT_EQ(buttons.size(), 4);
    QStringList texts;
    for (QPushButton* b : buttons) texts << b->text();
    EXPECT_EQ(texts, (QStringList{"Shell", "Claude Code", "Codex", "Gemini CLI"}));

    buttons[0]->click();  // Shell: no command, the workspace's folder
    // A shell needs no account, so its tab is there as soon as the click returns. The agent starts
    // in the tests below have to wait for the server's answers first.
    ASSERT_EQ(page->tabs().size(), 1);
    const PanePtr shell = page->tabs()[0]->panes[0];
    EXPECT_EQ(shell->name, QStringLiteral("Shell"));
    EXPECT_EQ(shell->cmd, std::nullopt);
    EXPECT_EQ(shell->cwd, QStringLiteral("/w/alpha"));
    ASSERT_NE(h.view(0), nullptr);
    // The pane's missing command reaches the view as an empty list, since PaneConfig has no
    // optional there.
    EXPECT_TRUE(h.view(0)->paneConfig.cmd.isEmpty());
    EXPECT_TRUE(h.view(0)->active);
    EXPECT_TRUE(h.view(0)->paneConfig.paneLabel.isEmpty());  // a lone pane has no header label
}

// The server's data changes between the starts while the page stays the same, so each createFrom
// has to read the project's accounts afresh. Its last argument decides about the skip flag: true
// gives claude with --dangerously-skip-permissions in the first case, false gives plain claude
// after the picker.
TEST_F(Home, AgentsStartUnderTheProjectsAccountOrThePickedOneAndNeverAnother) {
    h.accounts = Json::array({{{"id", "a1"}, {"provider", "claude"}, {"label", "work"}},
                              {{"id", "a2"}, {"provider", "codex"}, {"label", "home"}}});
    // Made before the page, because the wait further down compares its count with the account
    // listings requested since the page started.
    testing::HandledReplies handled;
    HomePage* page = withWorkspace();

    // The project names a Claude account: no picker, the tab carries it.
    h.projects[0]["accounts"] = {{"claude", "a1"}};
    page->createFrom(choice("Claude Code"), std::nullopt, true);
    ASSERT_TRUE(h.waitFor([&] { return page->tabs().size() == 1; }));
    PanePtr pane = page->tabs()[0]->panes[0];
    EXPECT_EQ(pane->name, QStringLiteral("Claude Code · work"));
    EXPECT_EQ(pane->accountId, QStringLiteral("a1"));
    EXPECT_EQ(pane->cmd, (QStringList{"claude", "--dangerously-skip-permissions"}));
    EXPECT_EQ(page->findChild<AccountsPanel*>(), nullptr);

    // It names an account that no longer exists: nothing starts.
    h.projects[0]["accounts"] = {{"claude", "gone"}};
    page->createFrom(choice("Claude Code"), std::nullopt, true);
    // The message is the sign that the refusal has been worked through. The tab count is checked
    // once, after the next case, and covers both.
    ASSERT_TRUE(h.waitFor([&] { return !page->snackText().isEmpty(); }));
    EXPECT_EQ(page->snackText(),
              QStringLiteral("Could not load or save project accounts. No fallback account will be used."));
    // Nor under an account of another provider.
    h.projects[0]["accounts"] = {{"claude", "a2"}};
    // The account list itself, not the usage of an account shown meanwhile.
    const auto listings = [&] {
        qsizetype n = 0;
        for (const auto& r : h.http.requests()) n += r.method == "GET" && r.target == "/accounts";
        return n;
    };
    // The next start fails in the same way, and the message of the one before may still show, so
    // waiting for a text would prove nothing. Instead the test waits for a listing beyond this
    // count and for all listings to have been handled.
    const qsizetype asked = listings();
    page->createFrom(choice("Claude Code"), std::nullopt, true);
    ASSERT_TRUE(
        h.waitFor([&] { return listings() > asked && handled.count(QStringLiteral("/accounts")) == listings(); }));
    // The one tab is that of the first start; neither of the two refused starts added one.
    EXPECT_EQ(page->tabs().size(), 1);

    // It names none: the picker; the existing sign-in starts without an account.
    h.projects[0]["accounts"] = Json::object();
    page->createFrom(choice("Claude Code"), std::nullopt, false);
    AccountsPanel* picker = nullptr;
    // The predicate also stores the panel it finds, so picker is set once the wait succeeds.
    ASSERT_TRUE(h.waitFor([&] { return (picker = page->findChild<AccountsPanel*>()) != nullptr; }));
    picker->findChild<QPushButton*>(QStringLiteral("useExisting"))->click();
    // Waits for the picker to be gone as well as for the tab: findChild in the Codex case below
    // would otherwise find this closing panel and take it for the new one.
    ASSERT_TRUE(h.waitFor([&] { return page->tabs().size() >= 2 && !page->findChild<AccountsPanel*>(); }));
    ASSERT_EQ(labels(), (QStringList{"Claude Code · work", "Claude Code"}));
    pane = page->tabs()[1]->panes[0];
    EXPECT_EQ(pane->name, QStringLiteral("Claude Code"));
    EXPECT_EQ(pane->accountId, std::nullopt);
    EXPECT_EQ(pane->cmd, QStringList{"claude"});

    // A dismissed picker starts nothing.
    page->createFrom(choice("Codex"), std::nullopt, false);
    ASSERT_TRUE(h.waitFor([&] { return (picker = page->findChild<AccountsPanel*>()) != nullptr; }));
    // Its answer is given as it closes; it is deleted only after.
    const QPointer<AccountsPanel> dismissed(picker);
    picker->reject();
    ASSERT_TRUE(h.waitFor([&] { return dismissed.isNull(); }));
    EXPECT_EQ(page->tabs().size(), 2);
}

// Checks both ways to start Codex, the empty pane's button and the tab bar's menu. The project
// names an existing Codex account, so no picker comes between the click and the tab.
TEST_F(Home, TheEmptyPaneAndTheTabBarsButtonFollowTheSkipSetting) {
    HomePage* page = withWorkspace();
    h.accounts = Json::array({{{"id", "a2"}, {"provider", "codex"}, {"label", "home"}}});
    h.projects[0]["accounts"] = {{"codex", "a2"}};
    page->emptyPane()->agentButtons()[2]->click();  // Codex, with yolo_agents off
    ASSERT_TRUE(h.waitFor([&] { return page->tabs().size() == 1; }));
    EXPECT_EQ(page->tabs()[0]->panes[0]->cmd, QStringList{"codex"});

    const QStringList plain{"codex"};
    const QStringList skipping{"codex", "--dangerously-bypass-approvals-and-sandbox"};
    // Both rounds use the same page, off first and then on, so the second round also shows that
    // the menu goes by the newest config and not by the one the page was made with.
    for (bool yolo : {false, true}) {
        SCOPED_TRACE(yolo ? "yolo_agents on" : "yolo_agents off");
        config::AppConfig c = page->config();
        c.yoloAgents = yolo;
        page->setConfig(c);
        widgets::NewSessionButton* plus = page->tabBar()->newSessionButton();
        QTest::mouseClick(plus, Qt::LeftButton);
        ASSERT_TRUE(h.waitFor([&] { return plus->openMenu() != nullptr; }));
        auto* codex = plus->openMenu()->findChild<QWidget*>(QStringLiteral("agentRow:Codex"));
        ASSERT_NE(codex, nullptr);
        // Taken anew in each round, as the tabs add up: the button above left one, the first round
        // makes it two and the second three. The new tab is read with last(), as it is added at
        // the end.
        const qsizetype before = page->tabs().size();
        QTest::mouseClick(codex, Qt::LeftButton, {}, codex->rect().center());
        ASSERT_TRUE(h.waitFor([&] { return page->tabs().size() == before + 1; }));
        EXPECT_EQ(page->tabs().last()->panes[0]->cmd, yolo ? skipping : plain);
        EXPECT_EQ(page->tabs().last()->panes[0]->cwd, QStringLiteral("/w/alpha"));
    }
}

// A start waits for the server before it opens its tab, and the user may switch workspaces
// meanwhile. The start then has to be dropped, so that its tab lands neither in the new workspace
// nor in the old one.
TEST_F(Home, ATabOnlyLandsInTheWorkspaceItWasStartedIn) {
    testing::HandledReplies handled;
    HomePage* page = withWorkspace();
    // The held answer names an account that exists: only the workspace
    // switch can keep the tab from starting.
    h.projects[0]["accounts"] = {{"gemini", "a3"}};
    h.accounts = Json::array({{{"id", "a3"}, {"provider", "gemini"}, {"label", "x"}}});
    // dump() copies the projects as they are now, so the held answer carries the Gemini account
    // set above. From here on a project listing stays unanswered until it is released.
    h.overrides["GET /projects"] = {200, QByteArray::fromStdString(h.projects.dump()), "application/json", false,
                                    true};  // held
    page->createFrom(choice("Gemini CLI"), std::nullopt, true);
    // The page's start accounts for one listing, and the second is the one createFrom waits for.
    // Switching the workspace before it was sent would not test the race.
    ASSERT_TRUE(h.waitFor([&] { return h.count("GET /projects") >= 2; }));
    page->selectWorkspace(workspaceRecord("p1:alpha/feat", "feat", "/w/alpha/feat"));
    // Cleared before the release, so that later requests get ordinary answers instead of being
    // held too.
    h.overrides.clear();
    // Release every held answer: the create must not land anywhere, once it
    // has had the account list it asks for next.
    for (qsizetype i = 0; i < h.http.requests().size(); ++i) h.http.release(i);
    // The count must be above zero first: with no account request sent yet, 0 == 0 would end the
    // wait at once and the checks below would come too early.
    ASSERT_TRUE(h.waitFor([&] {
        return h.count("GET /accounts") > 0 && handled.count(QStringLiteral("/accounts")) == h.count("GET /accounts");
    }));
    EXPECT_TRUE(page->tabs().isEmpty());
    EXPECT_TRUE(page->tabsOf(QStringLiteral("p1:alpha")).isEmpty());
}

// Traced with t0 to t3: removing t3 makes t2 active at index 2. With t1 clicked, removing t0 moves
// t1 to index 0 and it stays active. Removing t1 lets t2 take its place, still at index 0.
TEST_F(Home, RemovingTabsKeepsTheRightOneActive) {
    withWorkspace();
    openShells(4);
    EXPECT_EQ(h.page->activeTab(), 3);
    h.page->removeTab(3);  // the active last tab: the new last one
    EXPECT_EQ(h.page->activeTab(), 2);
    h.page->clickTab(1);
    h.page->removeTab(0);  // left of the active one: the same tab stays active
    EXPECT_EQ(h.page->activeTab(), 0);
    // The label is needed next to the index: 0 is right only because t1, the tab that was active
    // before, has moved there.
    EXPECT_EQ(h.page->active()->label(l10n::appL10n()), QStringLiteral("t1"));
    h.page->removeTab(0);  // the active one: the tab that moves in
    EXPECT_EQ(h.page->active()->label(l10n::appL10n()), QStringLiteral("t2"));
    h.page->removeTab(5);  // out of range: nothing
    EXPECT_EQ(h.page->tabs().size(), 1);
    h.page->removeTab(0);
    // -1 stands for no active tab, and the area then falls back to the empty pane.
    EXPECT_EQ(h.page->activeTab(), -1);
    EXPECT_EQ(h.page->shownBody(), h.page->emptyPane());
}

// The history holds tabs in the order they were opened. Closing t1 must not leave a dead step:
// from t2, one step back reaches t0, and one step forward from there reaches t2 again.
TEST_F(Home, BackAndForwardSkipClosedTabsAndChipClicksStayOutOfTheHistory) {
    withWorkspace();
    openShells(3);  // history: t0 t1 t2
    EXPECT_TRUE(h.page->titleBar()->backButton()->isEnabled());
    EXPECT_FALSE(h.page->titleBar()->forwardButton()->isEnabled());
    h.page->clickTab(0);
    // The click made t0 active without adding an entry or moving the position, so the next step
    // back still starts from t2.
    EXPECT_EQ(h.page->history().size(), 3);
    h.page->removeTab(1);  // t1, the entry before t2
    h.page->navigate(-1);
    EXPECT_EQ(h.page->active()->label(l10n::appL10n()), QStringLiteral("t0"));
    // t0 was active already through the click, so the label alone would not show that the step was
    // taken; the position does.
    EXPECT_EQ(h.page->historyIndex(), 0);
    h.page->navigate(-1);  // nothing before: nothing changes
    EXPECT_EQ(h.page->historyIndex(), 0);
    h.page->navigate(1);
    EXPECT_EQ(h.page->active()->label(l10n::appL10n()), QStringLiteral("t2"));
    EXPECT_EQ(h.page->title(), QStringLiteral("t2"));

    // Another workspace has its own tabs, and clears the history.
    h.page->selectWorkspace(workspaceRecord("p1:alpha/feat", "feat", "/w/alpha/feat"));
    EXPECT_TRUE(h.page->tabs().isEmpty());
    EXPECT_EQ(h.page->title(), QStringLiteral("feat"));
    EXPECT_FALSE(h.page->titleBar()->backButton()->isEnabled());
    EXPECT_EQ(h.view(0), nullptr);
    h.page->selectWorkspace(workspaceRecord("p1:alpha", "alpha", "/w/alpha"));
    // Workspace alpha kept its tabs and its active index while it was away. Only the history does
    // not come back, so the back button stays disabled although t2 is active.
    EXPECT_EQ(labels(), (QStringList{"t0", "t2"}));
    EXPECT_EQ(h.page->activeTab(), 1);
    EXPECT_FALSE(h.page->titleBar()->backButton()->isEnabled());
}

// Follows two views through a tab switch, the naming of a session and a workspace switch. QPointer
// turns null when its widget is deleted, so first and second tell both which view is shown and
// whether a view is still alive.
TEST_F(Home, ViewsAreKeptByPaneAndGoWithTheirWorkspace) {
    withWorkspace();
    openShells(2);
    QPointer<FakePane> first = h.view(0);
    QPointer<FakePane> second = h.view(1);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->active);  // a background tab's pane waits
    EXPECT_TRUE(second->active);
    h.page->clickTab(0);
    EXPECT_EQ(h.view(0), first);  // the same view, not a new one
    EXPECT_TRUE(first->active);
    EXPECT_FALSE(second->active);
    // The count is kept because a list of sessions makes the page sync its views; an unchanged
    // count afterwards shows that the sync reused them.
    const qsizetype made = h.panes.size();
    h.page->onSessionsLoaded({}, false);
    EXPECT_EQ(h.panes.size(), made);

    // Binding the session gives the pane its key; the view that created
    // the session stays, attached to it, and no second view attaches.
    first->attach(QStringLiteral("s-1"));
    EXPECT_EQ(h.page->tabs()[0]->panes[0]->sessionId, QStringLiteral("s-1"));
    // Naming the session changes the pane's key from a pending one to the session id. The cell is
    // given the new key only because its view already reports that same id; otherwise a changed
    // key means a new view.
    EXPECT_EQ(h.view(0), first);
    EXPECT_EQ(h.panes.size(), made);

    QPointer<FakePane> bound = h.view(0);
    h.page->selectWorkspace(workspaceRecord("p1:alpha/feat", "feat", "/w/alpha/feat"));
    // The view goes through deleteLater, so it is still there when selectWorkspace returns and the
    // event loop has to run first.
    ASSERT_TRUE(h.waitFor([&] { return !bound; }));
    // The other pane may have asked for a session already: it stays, out of
    // sight, until the server names it, and the name is kept for its pane.
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->isVisible());
    second->attach(QStringLiteral("s-2"));
    EXPECT_EQ(h.page->tabsOf(QStringLiteral("p1:alpha"))[1]->panes[0]->sessionId, QStringLiteral("s-2"));
    // Once its session has been named, the view has no more reason to be kept and goes as well.
    ASSERT_TRUE(h.waitFor([&] { return !second; }));
    // Leaving a workspace only drops its views. The sessions belong to tabs that still exist, so
    // none may be stopped.
    EXPECT_TRUE(h.kills().isEmpty());
}

// Takes a tab from one pane to two and back. The new half starts as the active pane; a press on
// the other half moves the focus there, and closing a half that has no session yet leaves the tab
// with the other.
TEST_F(Home, SplittingAddsAnEmptyShellPaneAndAPressFocusesAPane) {
    HomePage* page = withWorkspace();
    openShells(1);
    page->splitActive(SplitAxis::Vertical);
    const TabPtr tab = page->active();
    ASSERT_EQ(tab->panes.size(), 2);
    EXPECT_EQ(tab->panes[1]->cwd, std::nullopt);  // the server's folder, not the workspace's
    EXPECT_FALSE(page->tabBar()->splitSideBySide()->isEnabled());
    FakePane* top = h.view(0, 0);
    FakePane* bottom = h.view(0, 1);
    ASSERT_TRUE(top && bottom);
    EXPECT_EQ(top->paneConfig.paneLabel, QStringLiteral("t0"));  // its header follows it into the split
    EXPECT_EQ(bottom->paneConfig.paneLabel, QStringLiteral("New"));
    EXPECT_TRUE(bottom->active && bottom->focused);
    EXPECT_FALSE(top->focused);
    EXPECT_TRUE(top->active);  // both halves connect while the tab shows
    // The frame marks the active pane of a split. The first pane is the active one at index 0
    // later on, after the press.
    EXPECT_TRUE(page->paneCell(tab->panes[1].get())->hasFocusFrame());
    top->attach(QStringLiteral("s-top"));
    EXPECT_EQ(h.view(0, 0), top);  // bound: the view that created the session stays
    EXPECT_EQ(top->paneConfig.paneLabel, QStringLiteral("t0"));
    EXPECT_FALSE(top->active);  // attached and not the active pane: waits for the keys

    QTest::mouseClick(top, Qt::LeftButton, {}, QPoint(5, 5));
    // The press lands in the upper terminal, and the page has to work out from it which pane was
    // meant: index 0, where the split had left 1.
    EXPECT_EQ(tab->activePane, 0);
    EXPECT_TRUE(top->active && top->focused);
    EXPECT_FALSE(bottom->focused);
    EXPECT_TRUE(bottom->active);  // still connecting

    // A pane without a session closes without a question, and the session it
    // was creating is stopped when it arrives.
    QPointer<FakePane> closing = bottom;
    // Calls what the header's close button would call. The callback looks up the pane's index at
    // that moment, so it closes the right pane even after others have moved.
    bottom->paneConfig.onClosePane();
    EXPECT_EQ(tab->panes.size(), 1);
    EXPECT_EQ(dialog(), nullptr);
    // The pane has left the tab, but its view had been active without getting a session name, so
    // it is kept to receive one.
    ASSERT_TRUE(closing);
    closing->attach(QStringLiteral("s-late"));
    // Exactly one stop: the session of the closed pane, and not s-top, whose pane is still in the
    // tab.
    ASSERT_TRUE(h.waitFor([&] { return h.kills() == QStringList{"s-late"}; }));
}

// A second view for s-1 would attach again and have the server replay the output, so the test
// counts the live views of that session before the split and after the way back.
TEST_F(Home, APaneKeepsItsViewThroughASplitAndBackWhileItsHeaderFollows) {
    HomePage* page = withWorkspace();
    // Opened without a name, so that there is one for the session list to fill in later.
    page->createAt(std::nullopt, std::nullopt, std::nullopt);
    h.view(0)->attach(QStringLiteral("s-1"));
    const QPointer<FakePane> first = h.view(0);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->paneConfig.paneLabel.isEmpty());
    EXPECT_FALSE(first->paneConfig.onClosePane);
    // The null check passes over views that have been deleted meanwhile; only live ones count as
    // attached to the session.
    auto viewsOf = [&](const char* id) {
        return std::count_if(h.panes.begin(), h.panes.end(),
                             [&](const QPointer<FakePane>& p) { return p && p->sessionId() == id; });
    };
    ASSERT_EQ(viewsOf("s-1"), 1);

    QTest::mouseClick(page->tabBar()->splitSideBySide(), Qt::LeftButton);
    ASSERT_EQ(page->active()->panes.size(), 2);
    EXPECT_EQ(h.view(0, 0), first) << "the same terminal, not a second attach";
    // paneConfig was empty here before the split and belongs to the same view, so the fake pane
    // records later headers in it and it can be read as the current header.
    EXPECT_EQ(first->paneConfig.paneLabel, QStringLiteral("s"));
    EXPECT_TRUE(first->paneConfig.onClosePane);

    // A name the poll fills in later reaches the split pane's header.
    h.sessions = Json::array({session("s-1", "build")});
    page->refreshSessions();
    // The view is not remade when the name arrives: the sync compares the new label with the one
    // the header shows and sets the header again only when they differ.
    ASSERT_TRUE(h.waitFor([&] { return first->paneConfig.paneLabel == QStringLiteral("build"); }));

    // Closing the other half leaves the first alone again, still the same view.
    h.view(0, 1)->paneConfig.onClosePane();
    ASSERT_EQ(page->active()->panes.size(), 1);
    EXPECT_EQ(h.view(0), first);
    EXPECT_TRUE(first->paneConfig.paneLabel.isEmpty());
    EXPECT_FALSE(first->paneConfig.onClosePane);
    EXPECT_EQ(viewsOf("s-1"), 1);
}

// One file can be reached by several paths. The server gives the canonical one, and the tab is
// found by that, so a second open of the same file brings up the first tab.
TEST_F(Home, FileTabsAreSharedByCanonicalPathAndOfferNoSplit) {
    HomePage* page = withWorkspace();
    // Both spellings lead to the same canonical path: the relative one as a session would print it
    // and the absolute one as a file tree would give it.
    h.canonical["link/a.txt"] = QStringLiteral("/w/alpha/real/a.txt");
    h.canonical["/w/alpha/real/a.txt"] = QStringLiteral("/w/alpha/real/a.txt");
    openShells(1);
    page->openFile(QStringLiteral("link/a.txt"), std::nullopt, QStringLiteral("s-1"));
    ASSERT_TRUE(h.waitFor([&] { return page->tabs().size() == 2; }));
    // Moves away from the file tab first, so that the return to index 1 shows that the second open
    // activated it.
    page->clickTab(0);
    page->openFile(QStringLiteral("/w/alpha/real/a.txt"), QStringLiteral("/w/alpha"), std::nullopt);
    ASSERT_TRUE(h.waitFor([&] { return page->activeTab() == 1; }));
    EXPECT_EQ(page->tabs().size(), 2);
    EXPECT_EQ(page->title(), QStringLiteral("a.txt"));
    EXPECT_NE(page->fileView(page->active().get()), nullptr);
    EXPECT_FALSE(page->tabBar()->splitSideBySide()->isEnabled());
    EXPECT_FALSE(page->tabBar()->splitStacked()->isEnabled());
    // Called directly, past the disabled buttons, to show that the split itself also leaves a file
    // tab alone.
    page->splitActive(SplitAxis::Horizontal);
    EXPECT_TRUE(page->active()->panes.isEmpty());

    h.overrides["GET /file"] = {404, ""};
    page->openFile(QStringLiteral("nope"), std::nullopt, std::nullopt);
    ASSERT_TRUE(h.waitFor([&] { return !page->snackText().isEmpty(); }));
    EXPECT_EQ(page->snackText(), QStringLiteral("Could not open: Not found"));
    // A file that cannot be read gets a message and no tab, so the shell and the first file
    // remain.
    EXPECT_EQ(page->tabs().size(), 2);
}

// The question's wording goes by what the page knows of the sessions, and the stops go out in pane
// order. Both sessions are listed as exited before the tab is bound to them, so the first dialog
// speaks of removing and not of stopping.
TEST_F(Home, ClosingATabAsksThenStopsItsSessionsInPaneOrder) {
    HomePage* page = withWorkspace();
    h.sessions = Json::array({session("s-1", "build", "exited"), session("s-2", "", "exited")});
    page->refreshSessions();
    // The statuses have to be known before the tab is closed, as a session that is not in the list
    // would be taken for a running one.
    ASSERT_TRUE(h.waitFor([&] { return page->sessions().size() == 2; }));
    openShells(1);
    h.view(0)->attach(QStringLiteral("s-1"));
    page->splitActive(SplitAxis::Horizontal);
    h.view(0, 1)->attach(QStringLiteral("s-2"));

    page->closeTab(0);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("Close tab"));
    EXPECT_EQ(dialog()->body(), QStringLiteral("2 sessions (build, s) have already exited. They will be removed from the board."));
    EXPECT_EQ(dialog()->confirmButton()->text(), QStringLiteral("Close"));
    dialog()->cancelButton()->click();
    ASSERT_TRUE(h.waitFor([&] { return dialog() == nullptr; }));
    // Cancelling leaves the tab as it was, with both panes still bound.
    EXPECT_EQ(page->tabs().size(), 1);

    // A session missing from the list counts as running.
    h.view(0, 1)->attach(QStringLiteral("s-3"));
    page->closeTab(0);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->confirmButton()->text(), QStringLiteral("Stop and close"));
    dialog()->confirmButton()->click();
    // The tab goes with the click and does not wait for the server to stop the sessions.
    EXPECT_TRUE(page->tabs().isEmpty());
    ASSERT_TRUE(h.waitFor([&] { return h.kills().size() == 2; }));
    // s-1 is deleted although it has exited, which is what takes it off the board. s-2 is not, as
    // the pane no longer held it when the tab closed.
    EXPECT_EQ(h.kills(), (QStringList{"s-1", "s-3"}));
}

// The server may still be creating a session when its tab is closed, and it would then run with
// nothing showing it. The view therefore outlives the tab for a limited time; attach has to come
// within that time for the stop to be sent.
TEST_F(Home, ASessionThatArrivesAfterItsTabClosedIsStopped) {
    withWorkspace();
    openShells(1);
    QPointer<FakePane> pending = h.view(0);
    h.page->closeTab(0);  // no session yet: no question
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(h.page->tabs().isEmpty());
    ASSERT_TRUE(pending);  // kept until the server names its session
    pending->attach(QStringLiteral("late"));
    ASSERT_TRUE(h.waitFor([&] { return h.kills() == QStringList{"late"}; }));
    // The view goes only after it has passed the name on, and through the event loop.
    ASSERT_TRUE(h.waitFor([&] { return !pending; }));
}

// A split tab may have one pane with a session and one still waiting. The question can only name
// s-1; the other session is stopped without a second question once its name arrives.
TEST_F(Home, ClosingASplitTabStopsTheSessionItsPendingPaneGetsLater) {
    withWorkspace();
    openShells(1);
    h.view(0)->attach(QStringLiteral("s-1"));
    h.page->splitActive(SplitAxis::Horizontal);
    QPointer<FakePane> pending = h.view(0, 1);
    h.page->closeTab(0);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->body(), QStringLiteral("Stop “s”? Work that is running will be lost."));
    dialog()->confirmButton()->click();
    // Waits for the first stop before the second session is named, which fixes the order in the
    // list that is compared at the end.
    ASSERT_TRUE(h.waitFor([&] { return h.kills() == QStringList{"s-1"}; }));
    ASSERT_TRUE(pending);
    pending->attach(QStringLiteral("s-2"));
    ASSERT_TRUE(h.waitFor([&] { return h.kills() == (QStringList{"s-1", "s-2"}); }));
}

// Closes from a split where both panes have sessions: first a cancel, which must change nothing,
// then a confirm on the left pane, which must leave s-2 running.
TEST_F(Home, ClosingABoundPaneAsksAndStopsOnlyItsSession) {
    HomePage* page = withWorkspace();
    openShells(1);
    h.view(0)->attach(QStringLiteral("s-1"));
    page->splitActive(SplitAxis::Horizontal);
    h.view(0, 1)->attach(QStringLiteral("s-2"));
    h.view(0, 1)->paneConfig.onClosePane();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("Close pane"));
    dialog()->cancelButton()->click();
    // The cancelled dialog has to be gone first, or dialog() below could return it instead of the
    // one the left pane opens.
    ASSERT_TRUE(h.waitFor([&] { return dialog() == nullptr; }));
    EXPECT_EQ(page->tabs()[0]->panes.size(), 2);
    h.view(0, 0)->paneConfig.onClosePane();
    dialog()->confirmButton()->click();
    ASSERT_EQ(page->tabs()[0]->panes.size(), 1);
    // The remaining pane moves from index 1 to index 0 and keeps its session.
    EXPECT_EQ(page->tabs()[0]->panes[0]->sessionId, QStringLiteral("s-2"));
    ASSERT_TRUE(h.waitFor([&] { return h.kills() == QStringList{"s-1"}; }));
}

// The stops are independent requests: s-1 is refused with a 500, and the one for s-2 still has to
// go out.
TEST_F(Home, AFailedStopIsShownAndTheOthersStillStop) {
    HomePage* page = withWorkspace();
    openShells(1);
    h.view(0)->attach(QStringLiteral("s-1"));
    page->splitActive(SplitAxis::Horizontal);
    h.view(0, 1)->attach(QStringLiteral("s-2"));
    h.overrides["DELETE /sessions/s-1"] = {500, "boom"};
    page->closeTab(0);
    dialog()->confirmButton()->click();
    // Both requests are counted, the refused one too. The message is awaited separately, as it
    // needs the reply.
    ASSERT_TRUE(h.waitFor([&] { return h.kills().size() == 2; }));
    ASSERT_TRUE(h.waitFor([&] { return !page->snackText().isEmpty(); }));
    // Only the start is compared; what follows comes from the failure itself.
    EXPECT_TRUE(page->snackText().startsWith(QStringLiteral("Could not stop the session: ")));
}

// select looks for the session in the tabs first. Here tab 0 holds s-1 and s-2 and tab 1 is
// \"other\": s-2 brings tab 0 back, s-1 moves the focus within it, and the unknown s-9 becomes a
// tab at index 2.
TEST_F(Home, TheBoardPicksTabsAndPanes) {
    HomePage* page = withWorkspace();
    openShells(1);
    h.view(0)->attach(QStringLiteral("s-1"));
    page->splitActive(SplitAxis::Horizontal);
    h.view(0, 1)->attach(QStringLiteral("s-2"));
    page->createAt(std::nullopt, QStringLiteral("other"), std::nullopt);
    page->select(QStringLiteral("s-2"));
    EXPECT_EQ(page->activeTab(), 0);
    page->select(QStringLiteral("s-1"));
    // s-2's pane was the active one after the split, so index 0 shows that select moved the focus
    // between the halves.
    EXPECT_EQ(page->active()->activePane, 0);
    page->select(QStringLiteral("s-9"));  // shown nowhere: a tab of its own
    ASSERT_EQ(page->tabs().size(), 3);
    EXPECT_EQ(page->activeTab(), 2);
    EXPECT_EQ(page->tabs()[2]->panes[0]->sessionId, QStringLiteral("s-9"));
    // The tab attaches to a session that exists already, so it carries an id and no command to
    // start.
    EXPECT_EQ(page->tabs()[2]->panes[0]->cmd, std::nullopt);
}

// The second argument of onSessionsLoaded tells whether the list comes from the board. Only such a
// list may open a tab by itself, and after that has happened once, closing the tab must not bring
// it back.
TEST_F(Home, ASessionOpensByItselfOnceAndOnlyFromTheBoard) {
    HomePage* page = withWorkspace();
    // The exited session stands first on purpose, so that picking simply the first entry would
    // give x-1 instead of r-1.
    const QList<net::SessionInfo> list{net::SessionInfo::fromJson(session("x-1", "done", "exited")),
                                       net::SessionInfo::fromJson(session("r-1", "live"))};
    page->onSessionsLoaded(list, false);  // the home window's own poll
    EXPECT_TRUE(page->tabs().isEmpty());
    page->onSessionsLoaded(list, true);
    ASSERT_EQ(page->tabs().size(), 1);
    EXPECT_EQ(page->tabs()[0]->panes[0]->sessionId, QStringLiteral("r-1"));  // the first running one
    page->onSessionsLoaded(list, false);
    EXPECT_EQ(page->tabs()[0]->panes[0]->name, QStringLiteral("live"));  // named from the next list
    page->removeTab(0);
    page->onSessionsLoaded(list, true);
    EXPECT_TRUE(page->tabs().isEmpty());
}

// Two polls may be under way at once and be answered in the wrong order. The test holds both
// answers, lets the newer one through first and then the older one, which has to be ignored.
TEST_F(Home, AnOlderPollAnswerNeverReplacesANewerOne) {
    testing::HandledReplies handled;
    HomePage* page = withWorkspace();
    h.sessions = Json::array({session("old", "old")});
    h.overrides["GET /sessions"] = {200, QByteArray::fromStdString(h.sessions.dump()), "application/json", false, true};
    page->refreshSessions();
    ASSERT_TRUE(h.waitFor([&] { return h.count("GET /sessions") >= 2; }));
    // The request just awaited is the last in the list, so its index is read now, before the next
    // poll adds another.
    const qsizetype older = h.http.requests().size() - 1;
    // Applies to the next poll only: the older request already has its own answer waiting with the
    // session \"old\".
    h.overrides["GET /sessions"] = {200, QByteArray::fromStdString(Json::array({session("new", "new")}).dump()),
                                    "application/json", false, true};
    page->refreshSessions();
    ASSERT_TRUE(h.waitFor([&] { return h.count("GET /sessions") >= 3; }));
    const qsizetype newer = h.http.requests().size() - 1;
    ASSERT_TRUE(h.http.release(newer));
    ASSERT_TRUE(h.waitFor([&] { return page->sessions().size() == 1; }));
    ASSERT_TRUE(h.http.release(older));
    // The older answer changes nothing that could be seen, so the test waits until as many replies
    // have been handled as were requested; only then does the check below mean something.
    ASSERT_TRUE(h.waitFor([&] { return handled.count(QStringLiteral("/sessions")) == h.count("GET /sessions"); }));
    EXPECT_EQ(page->sessions()[0].id, QStringLiteral("new"));
}

// Takes one pane through each state of the switch: without a session, with a session that has no
// agent, and with one whose agent can chat. Where chat is not possible, the terminal stays and a
// notice gives the reason.
TEST_F(Home, TheChatSwitchShowsChatsOnlyForAgentsThatChat) {
    HomePage* page = withWorkspace();
    h.sessions = Json::array({session("sh", "sh"), session("cx", "cx", "running", "codex")});
    // The page learns a session's agent from this list, so it has to be loaded before the panes
    // are bound.
    page->refreshSessions();
    ASSERT_TRUE(h.waitFor([&] { return page->sessions().size() == 2; }));
    openShells(1);
    PanePtr pane = page->tabs()[0]->panes[0];
    page->setChat(true);  // not connected yet
    EXPECT_EQ(page->paneCell(pane.get())->notice(),
              QStringLiteral("You can switch to chat once the session connects (showing the terminal for now)"));
    h.view(0)->attach(QStringLiteral("sh"));
    EXPECT_NE(h.view(0), nullptr);  // a shell keeps its terminal
    EXPECT_TRUE(page->paneCell(pane.get())->notice()->startsWith(QStringLiteral("This session cannot use chat")));
    // The switch stays usable on a shell, so that the user can turn the chat wish off again.
    EXPECT_TRUE(page->tabBar()->chatCell()->isEnabled());

    page->createAt(QStringList{"codex"}, QStringLiteral("Codex"), std::nullopt);
    // Chat is chosen before the session exists. The wish is kept on the pane, and the chat
    // replaces the terminal when attach brings an id whose agent supports it.
    page->setChat(true);
    h.view(1)->attach(QStringLiteral("cx"));
    QWidget* shown = page->paneView(page->tabs()[1]->panes[0].get());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->objectName(), QStringLiteral("chat-cx"));
    EXPECT_EQ(page->paneCell(page->tabs()[1]->panes[0].get())->notice(), std::nullopt);
    page->setChat(false);
    // The chat took the terminal's place in the cell, so this is a new terminal view, given the
    // session's id to attach to.
    EXPECT_NE(h.view(1), nullptr);
}

// A click on the chat switch while the terminal has the keys: what is typed
// next into the window is the composer's, and Enter sends it.
TEST_F(Home, AfterTheChatSwitchTheKeysGoToTheComposer) {
    HomePage* page = withWorkspace();
    h.sessions = Json::array({session("cl", "cl", "running", "claude")});
    page->refreshSessions();
    ASSERT_TRUE(h.waitFor([&] { return page->sessions().size() == 1; }));
    // An empty history, so that the chat's first load is answered and adds no messages of its own.
    h.overrides["GET /chat/cl"] = HomeHarness::json(Json::array());
    page->createAt(QStringList{"claude"}, QStringLiteral("Claude Code"), std::nullopt);
    FakePane* terminal = h.view(0);
    ASSERT_NE(terminal, nullptr);
    terminal->attach(QStringLiteral("cl"));
    // A widget has the keyboard focus only while its window is active, so hasFocus cannot hold
    // before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(page));
    ASSERT_TRUE(h.waitFor([&] { return terminal->hasFocus(); }));
    QToolButton* chatCell = page->tabBar()->chatCell();
    ASSERT_TRUE(h.waitFor([&] { return chatCell->isEnabled(); }));

    QTest::mouseClick(chatCell, Qt::LeftButton);
    auto* chat = dynamic_cast<ChatPane*>(page->paneView(page->tabs()[0]->panes[0].get()));
    ASSERT_NE(chat, nullptr);
    QWindow* window = page->windowHandle();
    // The keys go to the window and not to the composer, so the focus decides who gets them.
    // std::string keeps the literal's closing zero byte out of the loop, which a plain array would
    // include.
    for (const char c : std::string("hello")) QTest::keyClick(window, c);
    EXPECT_EQ(chat->composer()->edit()->toPlainText(), QStringLiteral("hello"));
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(h.waitFor([&] { return h.count("POST /chat") == 1; }));
    for (const auto& r : h.http.requests())
        if (r.method == "POST") EXPECT_TRUE(r.body.contains("hello")) << r.body.toStdString();
}

// A session without chat keeps its terminal after a click on the switch,
// and the terminal keeps the keys.
TEST_F(Home, AfterTheChatSwitchOnAShellTheKeysStayWithTheTerminal) {
    HomePage* page = withWorkspace();
    // Listed without an agent, which is what makes the session one that cannot chat.
    h.sessions = Json::array({session("sh", "sh")});
    page->refreshSessions();
    ASSERT_TRUE(h.waitFor([&] { return page->sessions().size() == 1; }));
    openShells(1);
    FakePane* terminal = h.view(0);
    ASSERT_NE(terminal, nullptr);
    terminal->attach(QStringLiteral("sh"));
    ASSERT_TRUE(QTest::qWaitForWindowActive(page));
    ASSERT_TRUE(h.waitFor([&] { return terminal->hasFocus(); }));
    QToolButton* chatCell = page->tabBar()->chatCell();
    ASSERT_TRUE(h.waitFor([&] { return chatCell->isEnabled(); }));

    QTest::mouseClick(chatCell, Qt::LeftButton);
    // The notice shows that the click did reach the switch; otherwise an unchanged terminal would
    // prove nothing.
    ASSERT_TRUE(page->paneCell(page->tabs()[0]->panes[0].get())->notice().has_value());
    ASSERT_EQ(h.view(0), terminal);
    QWindow* window = page->windowHandle();
    for (const char c : std::string("ls")) QTest::keyClick(window, c);
    EXPECT_TRUE(h.waitFor([&] { return terminal->typed == QStringLiteral("ls"); })) << terminal->typed.toStdString();
}

// A width of 0 means a hidden side pane, and showing it again restores the width from before.
// Dragging keeps to limits: the centre always keeps 320, and the left pane at least 160.
TEST_F(Home, SidePanesToggleDragAndGiveWayToTheCentre) {
    HomePage* page = h.make(1400);
    page->toggleLeftPane();
    EXPECT_EQ(page->leftWidth(), 0);
    EXPECT_TRUE(page->titleBar()->leftToggle()->toolTip() == QStringLiteral("Show the left panel"));
    page->toggleLeftPane();
    EXPECT_EQ(page->leftWidth(), 240);
    page->dragPane(true, 10000);
    // What the window leaves beside the explorer and the centre's least width: 1400 - 260 - 320 =
    // 820, however far the divider is dragged.
    EXPECT_EQ(page->leftWidth(), 1400 - 260 - 320);
    page->dragPane(true, -10000);
    EXPECT_EQ(page->leftWidth(), 160);

    // The left pane at 160, its divider at 5 and the centre at 320 fill the window exactly, so the
    // explorer has to go while the left pane just stays.
    page->resize(160 + 5 + 320, 800);  // room for the centre and the left pane only
    QWidget* explorer = page->findChild<QWidget*>(QStringLiteral("explorer"));
    ASSERT_NE(explorer, nullptr);
    // The new size reaches the layout through the window system's events.
    EXPECT_TRUE(h.waitFor([&] { return !explorer->isVisible(); }));
    EXPECT_TRUE(page->leftPane()->isVisible());

    page->resize(1400, 800);
    page->openBoard(false);
    EXPECT_TRUE(page->showsBoard());
    // The room would allow 820, as in the drag above, so 720 is the board's own limit.
    EXPECT_EQ(page->leftWidth(), 720);  // the widest a board gets
    EXPECT_NE(page->board(), nullptr);
    EXPECT_EQ(page->projectTree(), nullptr);
    page->goToProjects();
    // Back to the starting width of 240, and not to the 160 the pane was last dragged to.
    EXPECT_EQ(page->leftWidth(), 240);
    EXPECT_NE(page->projectTree(), nullptr);
}

// With 240 and 260 for the panes, 5 for each divider and 320 for the centre, both need 830 and the
// left pane alone needs 565. So 800 hides the explorer, 520 hides both, and 1400 shows both again,
// since hiding for lack of room leaves the chosen widths alone.
TEST_F(Home, ALaptopSizedWindowLetsTheSidePanesGiveWayToTheCentre) {
    HomePage* page = withWorkspace();
    // Five chips, so that the tab row has something that could widen the centre if its minimum
    // followed the chips.
    openShells(5);
    QWidget* explorer = page->findChild<QWidget*>(QStringLiteral("explorer"));
    ASSERT_NE(explorer, nullptr);
    struct Case {
        QSize size;
        bool left, explorer;
    };
    const Case cases[] = {
        {{800, 500}, true, false},  // half of a laptop screen: the explorer goes first
        {{520, 400}, false, false},
        {{1400, 800}, true, true},
    };
    for (const Case& c : cases) {
        page->resize(c.size);
        // The window system's own resize, as a user's drag makes it.
        ASSERT_TRUE(h.waitFor([&] {
            // The page's own size is part of the condition: a minimum width above the requested
            // one would stop the resize, and the message then prints that minimum.
            return page->size() == c.size && page->leftPane()->isVisible() == c.left &&
                   explorer->isVisible() == c.explorer;
        })) << c.size.width()
            << ": " << page->width() << " wide, minimum " << page->minimumSizeHint().width();
        // The centre takes what the panes leave, at least its own room, and
        // a shown pane keeps its width.
        const int panes = (c.left ? 240 + 5 : 0) + (c.explorer ? 260 + 5 : 0);
        // At 800 the bar gets 800 - 245 = 555, at 520 the whole 520, and at 1400 it gets 1400 -
        // 245 - 265 = 890.
        EXPECT_TRUE(h.waitFor([&] { return page->tabBar()->width() == c.size.width() - panes; })) << c.size.width();
        EXPECT_GE(page->tabBar()->width(), 320);
        if (c.left) EXPECT_EQ(page->leftPane()->width(), 240);
    }
}

// Each row acts on what the rows before it left, so their order matters: the split needs the new
// tabs, and the bound session and the closed pane need the split. Rows with false record that the
// change alone does not schedule a save; it is written along with the next one.
TEST_F(Home, WhatSchedulesALayoutSave) {
    HomePage* page = withWorkspace();
    // Selecting the workspace schedules a save of its own, which has to be over before the first
    // row can be judged.
    ASSERT_TRUE(h.waitFor([&] { return !page->savePending(); }));
    struct Case {
        const char* what;
        std::function<void()> act;
        bool saves;
    };
    const Case cases[] = {
        {"left toggle", [&] { page->toggleLeftPane(); }, false},
        {"explorer toggle", [&] { page->toggleExplorer(); page->toggleExplorer(); }, false},
        {"new tab", [&] { openShells(2); }, true},
        {"chip click", [&] { page->clickTab(0); }, false},
        {"back", [&] { page->navigate(-1); }, false},
        {"split", [&] { page->splitActive(SplitAxis::Horizontal); }, false},
        {"pane focus", [&] { page->focusPane(page->active(), 0); }, false},
        {"session bound", [&] { h.view(0)->attach(QStringLiteral("s-1")); }, true},
        {"pane closed", [&] { page->closePane(page->active(), 1); }, false},
        {"chat switch", [&] { page->setChat(true); }, true},
        {"board from the explorer", [&] { page->openBoard(false); }, false},
        {"back to the projects", [&] { page->goToProjects(); }, true},
        {"board from the header", [&] { page->openBoard(true); }, true},
        {"divider drag", [&] { page->dragPane(false, -5); }, true},
        {"tab removed", [&] { page->removeTab(1); }, true},
        {"names filled by the poll", [&] { page->onSessionsLoaded({}, false); }, false},
    };
    for (const Case& c : cases) {
        c.act();
        EXPECT_EQ(page->savePending(), c.saves) << c.what;
        if (c.saves) {
            // Lets the save finish, as the next row could not tell a leftover one from its own.
            ASSERT_TRUE(h.waitFor([&] { return !page->savePending(); })) << c.what;
        }
    }
    // What the rows add up to: two tabs were opened and the second removed, the first was split
    // and is back to one pane with s-1, its chat is on, and the board was opened last from the
    // header.
    const config::ViewState saved = h.stored();
    EXPECT_EQ(saved.workspaceId, QStringLiteral("p1:alpha"));
    EXPECT_TRUE(saved.showBoard);
    EXPECT_TRUE(saved.expandedProjects.isEmpty());  // no tree while the board shows
    ASSERT_EQ(saved.tabs.value(QStringLiteral("p1:alpha")).size(), 1);
    EXPECT_EQ(saved.tabs.value(QStringLiteral("p1:alpha"))[0].panes[0].sessionId, QStringLiteral("s-1"));
    EXPECT_TRUE(saved.tabs.value(QStringLiteral("p1:alpha"))[0].panes[0].chat);
}

// The save is delayed, and the page is destroyed before the event loop runs again, so the stored
// width can only come from a write on the way out. 240 and a drag of 20 give 260.
TEST_F(Home, APendingSaveIsWrittenWhenTheWindowGoes) {
    HomePage* page = withWorkspace();
    page->dragPane(true, 20);
    EXPECT_TRUE(page->savePending());
    h.page.reset();
    EXPECT_EQ(h.stored().leftWidth, 260);
}

// Stored values may not fit the tabs they belong to and are brought into range on loading: pane 9
// of a split with two panes becomes 1, and an active tab of -1 becomes 0.
TEST_F(Home, TheLayoutComesBack) {
    config::ViewState state;
    config::SavedTab split;
    split.panes = {{QStringLiteral("s-1"), std::nullopt, QStringList{"bash"}, QStringLiteral("one"), std::nullopt},
                   {QStringLiteral("s-2"), std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
    split.activePane = 9;
    split.verticalSplit = true;
    config::SavedTab file;
    file.filePath = QStringLiteral("/w/alpha/README.md");
    file.fileRoot = QStringLiteral("/w/alpha");
    state.tabs[QStringLiteral("p1:alpha")] = {split, file};
    state.activeTab[QStringLiteral("p1:alpha")] = -1;
    // A tab saved under no workspace. It must not mix with alpha's, which is why two tabs are
    // expected below and not three.
    state.tabs[QString()] = {config::SavedTab{}};
    state.leftWidth = 300;
    state.explorerWidth = 0;
    state.workspaceId = QStringLiteral("p1:alpha");
    h.store(state);

    HomePage* page = h.make();
    ASSERT_TRUE(h.waitFor([&] { return page->workspace().has_value(); }));
    EXPECT_EQ(page->leftWidth(), 300);
    EXPECT_EQ(page->explorerWidth(), 0);
    ASSERT_EQ(page->tabs().size(), 2);
    EXPECT_EQ(page->activeTab(), 0);  // none saved: the first
    EXPECT_EQ(page->historyIndex(), 0);
    const TabPtr tab = page->tabs()[0];
    EXPECT_EQ(tab->splitAxis, SplitAxis::Vertical);
    EXPECT_EQ(tab->activePane, 1);
    ASSERT_NE(h.view(0, 1), nullptr);
    // The id is handed over when the view is made, together with active, so the pane joins the
    // stored session at once.
    EXPECT_EQ(h.view(0, 1)->paneConfig.sessionId, QStringLiteral("s-2"));  // attaches, does not create
    EXPECT_TRUE(h.view(0, 1)->active);
    page->clickTab(1);
    // The saved layout holds the file's path and root and not its text, so showing the tab needs a
    // request.
    const qsizetype reads = h.count("GET /file");
    EXPECT_GE(reads, 1);  // the file tab reads its file again
    EXPECT_NE(page->fileView(page->active().get()), nullptr);
}

// The stored workspace is not among those the server lists for p1, so none gets selected and the
// page shows what was saved under no workspace. The title is the one of a tab that has neither a
// name nor a session.
TEST_F(Home, AWorkspaceThatIsGoneLeavesTheTabsOfNoWorkspace) {
    config::ViewState state;
    state.tabs[QString()] = {config::SavedTab{}};
    state.activeTab[QString()] = 0;
    state.workspaceId = QStringLiteral("p1:vanished");
    h.store(state);
    HomePage* page = h.make();
    EXPECT_FALSE(page->workspace().has_value());
    ASSERT_EQ(page->tabs().size(), 1);
    EXPECT_EQ(page->title(), QStringLiteral("New"));
}

// Checks the focus by typing into the window right after the settings have closed, without a wait,
// as a user would.
TEST_F(Home, AfterASettingsVisitTheKeysGoBackToTheActivePane) {
    HomePage* page = withWorkspace();
    openShells(1);
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page));
    QPointer<FakePane> pane = h.view(0);
    ASSERT_TRUE(pane);
    ASSERT_TRUE(h.waitFor([&] { return pane->hasFocus(); }));

    QTest::mouseClick(page->titleBar()->settingsButton(), Qt::LeftButton);
    ASSERT_NE(page->pushedPage(), nullptr);
    auto* back = page->pushedPage()->findChild<QToolButton*>(QStringLiteral("back"));
    ASSERT_NE(back, nullptr);
    QTest::mouseClick(back, Qt::LeftButton);
    ASSERT_EQ(page->pushedPage(), nullptr);

    // Qt presses a focused button on the space key. If the focus had stayed on a title-bar button,
    // the space in \"echo hi\" would toggle a panel and change this width.
    const double left = page->leftWidth();
    for (char c : std::string("echo hi")) QTest::keyClick(page->windowHandle(), c);
    QTest::keyClick(page->windowHandle(), Qt::Key_Return);
    EXPECT_EQ(pane->typed, QStringLiteral("echo hi\r"));
    EXPECT_EQ(page->leftWidth(), left) << "the space went to a panel toggle";

    // A click on a title-bar button leaves the keys where they were.
    QTest::mouseClick(page->titleBar()->explorerToggle(), Qt::LeftButton);
    // The second click puts the explorer back, so the layout ends as it began.
    QTest::mouseClick(page->titleBar()->explorerToggle(), Qt::LeftButton);
    EXPECT_TRUE(pane->hasFocus());
    for (QToolButton* b : page->titleBar()->findChildren<QToolButton*>())
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << b->objectName().toStdString();
}

// p1 is expanded because it was saved so, and p2 because the selected workspace lies in it. Both
// are then stored together.
TEST_F(Home, ExpandedProjectsComeBackAndAreSavedAgain) {
    h.projects.push_back({{"id", "p2"}, {"name", "beta"}, {"path", "/w/beta"}, {"accounts", Json::object()}});
    h.workspaces["p2"] = Json::array({workspace("p2:beta", "beta", "/w/beta")});
    config::ViewState state;
    state.expandedProjects = {QStringLiteral("p1")};
    state.workspaceId = QStringLiteral("p2:beta");
    h.store(state);

    HomePage* page = h.make();
    ASSERT_TRUE(h.waitFor([&] { return page->workspace().has_value(); }));
    ASSERT_NE(page->projectTree(), nullptr);
    // Only the tree lists p1's workspaces: the selected workspace is p2's.
    ASSERT_TRUE(h.waitFor([&] { return h.count("GET /workspaces?project=p1") >= 1; }));
    EXPECT_EQ(page->projectTree()->expandedProjects(), (QStringList{"p1", "p2"}));
    // The drag is only there to schedule a save that writes the expanded projects as well.
    page->dragPane(true, 20);
    ASSERT_TRUE(h.waitFor([&] { return !page->savePending(); }));
    EXPECT_EQ(h.stored().expandedProjects, (QStringList{"p1", "p2"}));
}

// A config with another server address has to reach the requests of a page that is already open,
// while the settings page lies above it.
TEST_F(Home, SettingsOpenAboveAndTheNewRecordIsUsedForTheNextRequest) {
    HomePage* page = withWorkspace();
    page->openSettings();
    ASSERT_NE(page->pushedPage(), nullptr);
    EXPECT_EQ(page->pushedPage()->metaObject()->className(), QByteArray("QWidget"));  // SettingsPage (no moc)
    config::AppConfig other = page->config();
    testing::FakeHttpServer second;
    second.respond(200, "[]");
    // Points the copied config at the second server. A request arriving there shows that the page
    // no longer uses the first one.
    other.serverUrl = second.baseUrl();
    page->setConfig(other);
    h.reconnect(other);
    page->refreshSessions();
    ASSERT_TRUE(h.waitFor([&] { return !second.requests().isEmpty(); }));
}

TEST_F(Home, TextsSpeakJapanese) {
    // The language holds for the whole process, so it is set before the page makes its texts and
    // put back to English at the end for the tests that follow.
    l10n::rememberLanguage(l10n::Language::Ja);
    HomePage* page = h.make();
    EXPECT_EQ(page->emptyPane()->noteText(), QStringLiteral("左の一覧からワークスペースを選んでください"));
    EXPECT_EQ(page->titleBar()->settingsButton()->toolTip(), QStringLiteral("設定"));
    page->createAt(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(page->title(), QStringLiteral("新規"));
    h.view(0)->attach(QStringLiteral("s-1"));
    page->closeTab(0);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("タブを閉じる"));
    EXPECT_EQ(dialog()->body(), QStringLiteral("「s」を停止します。実行中の作業は失われます。"));
    EXPECT_EQ(dialog()->confirmButton()->text(), QStringLiteral("停止して閉じる"));
    l10n::rememberLanguage(l10n::Language::En);
}

}  // namespace
}  // namespace vk::screens

namespace vk::screens {
namespace {

using namespace test;

// The points are the widgets' centres in the page's coordinates, as canZoomAt takes a position
// within the given window. A button has to answer no, or a quick double click on it would also
// zoom the window.
TEST(HomeBars, ADoubleClickZoomsOnTheTitleButNotOnAButton) {
    HomeHarness h;
    HomePage* page = h.make();
    auto at = [&](QWidget* w) { return QPointF(w->mapTo(page, w->rect().center())); };
    EXPECT_TRUE(platform::WindowTitleArea::canZoomAt(at(page->titleBar()->titleLabel()), page));
    EXPECT_FALSE(platform::WindowTitleArea::canZoomAt(at(page->titleBar()->settingsButton()), page));
    EXPECT_FALSE(platform::WindowTitleArea::canZoomAt(at(page->titleBar()->backButton()), page));
}

// Whether a widget shows whole within the viewport of its scroll area.
bool wholeIn(const QWidget* w, const QWidget* viewport) {
    return viewport->rect().contains(QRect(w->mapTo(viewport, QPoint(0, 0)), w->size()));
}

// The names are too long for the row to fit, so it has to scroll and must not squeeze the chips.
// The test runs once with the explorer and once with the wide board, each time going from the
// active last chip to the first and back by a new tab.
TEST(HomeBars, ChipsKeepTheirLabelsAndTheRowScrollsSidewaysToTheActiveOne) {
    HomeHarness h;
    HomePage* page = h.make(1200);
    const QStringList names{"shell", "main-server", "big-refactor", "docs-review",
                            "a name far longer than any tab chip shows whole"};
    for (const QString& name : names) page->createAt(std::nullopt, name, std::nullopt);
    HomeTabBar* bar = page->tabBar();
    QScrollBar* scroll = bar->chipScroll()->horizontalScrollBar();
    QWidget* viewport = bar->chipScroll()->viewport();
    // The chips are read from the bar each time, and value() gives null for an index past the end.
    auto chip = [&](int i) { return bar->chips().value(i); };
    // The return type is spelled out because one return gives a TabChip pointer and the other
    // nullptr, from which a lambda cannot deduce a common type.
    auto activeChip = [&]() -> TabChip* {
        for (TabChip* c : bar->chips())
            if (c->isActiveChip()) return c;
        return nullptr;
    };
    // An ASSERT in here ends only this lambda and not the test. The size is compared with >=
    // because the second round has one chip more.
    auto readable = [&](const char* when) {
        ASSERT_GE(bar->chips().size(), names.size()) << when;
        for (TabChip* c : bar->chips()) {
            const widgets::ElidedLabel* label = nullptr;
            for (const QWidget* w : c->findChildren<QWidget*>())
                if (!label) label = dynamic_cast<const widgets::ElidedLabel*>(w);
            ASSERT_NE(label, nullptr);
            if (label->text() == names.last()) {
                // U+2026 is the ellipsis. Only the overlong name may end in it; the others have to
                // show in full.
                EXPECT_TRUE(label->shownText().endsWith(QChar(0x2026))) << when;
                EXPECT_GE(label->width(), 150) << when;  // cut only past a width that reads
            } else {
                EXPECT_EQ(label->shownText(), label->text()) << when;
            }
        }
    };

    // With the explorer beside the centre, then with the board opened wide.
    for (const bool board : {false, true}) {
        const char* when = board ? "with the board" : "without the board";
        if (board) page->openBoard(false);
        ASSERT_TRUE(h.waitFor([&] {
            // A maximum above 0 means that the chips are wider than the viewport; without that,
            // the arrows and the scrolling would not be tested.
            return activeChip() == bar->chips().last() && scroll->maximum() > 0 &&
                   wholeIn(bar->chips().last(), viewport) && bar->scrollBack()->isVisible();
        })) << when;
        readable(when);
        // The arrow beside the row brings the first chip into view.
        while (scroll->value() > 0 && bar->scrollBack()->isEnabled())
            QTest::mouseClick(bar->scrollBack(), Qt::LeftButton);
        ASSERT_TRUE(h.waitFor([&] { return wholeIn(chip(0), viewport); })) << when;
        EXPECT_FALSE(bar->scrollBack()->isEnabled());
        EXPECT_TRUE(bar->scrollOn()->isEnabled());
        // A wheel turned over the row scrolls it sideways.
        const QPointF at(10, viewport->height() / 2.0);
        // One notch of an ordinary wheel turned down, which Qt reports as -120 on the vertical
        // axis. The row stands at 0 here, so a value above 0 shows that the turn was taken
        // sideways.
        QWheelEvent wheel(at, viewport->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        ASSERT_TRUE(h.waitFor([&] { return scroll->value() > 0; })) << when;
        // A click makes a chip active; a new tab's chip comes into view at once.
        QTest::mouseClick(chip(0), Qt::LeftButton, {}, QPoint(8, chip(0)->height() / 2));
        ASSERT_TRUE(h.waitFor([&] { return page->activeTab() == 0; })) << when;
        page->createAt(std::nullopt, QStringLiteral("another"), std::nullopt);
        ASSERT_TRUE(h.waitFor([&] {
            return activeChip() == bar->chips().last() && wholeIn(bar->chips().last(), viewport);
        })) << when;
    }
}

TEST(HomeBars, TheChipMenuOffersSplitsOnlyForSessionTabs) {
    HomeHarness h;
    HomePage* page = h.make();
    page->createAt(std::nullopt, QStringLiteral("one"), std::nullopt);
    page->createAt(std::nullopt, QStringLiteral("two"), std::nullopt);
    // Sends the context menu event to the chip itself and returns the menu with its texts, marking
    // the disabled ones. It waits until the menu is visible, as it opens only after the event.
    auto menuOf = [&](int chip) {
        QWidget* w = page->tabBar()->chips()[chip];
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), w->mapToGlobal(QPoint(4, 4)));
        QCoreApplication::sendEvent(w, &event);
        QMenu* menu = nullptr;
        EXPECT_TRUE(h.waitFor([&] { return (menu = page->findChild<QMenu*>()) && menu->isVisible(); }));
        QStringList texts;
        for (QAction* a : menu->actions()) texts << a->text() + (a->isEnabled() ? "" : " (off)");
        return std::pair{menu, texts};
    };
    auto [menu, texts] = menuOf(0);
    EXPECT_EQ(texts, (QStringList{"Open", "Split left / right", "Split top / bottom", "Close tab"}));
    // Watches the first menu's deletion. Until it is gone, findChild in the second menuOf could
    // return the old menu with its old texts.
    QPointer<QMenu> first = menu;
    menu->actions()[2]->trigger();  // once the menu has gone: makes the tab active, then splits it
    menu->close();
    ASSERT_TRUE(h.waitFor([&] { return page->tabs()[0]->panes.size() == 2; }));
    // Tab \"two\" was active before, so the split from the menu went to the chip it was opened on
    // and made that tab active.
    EXPECT_EQ(page->activeTab(), 0);
    EXPECT_EQ(page->tabs()[0]->splitAxis, SplitAxis::Vertical);
    ASSERT_TRUE(h.waitFor([&] { return !first; }));
    std::tie(menu, texts) = menuOf(0);
    // The tab has two panes now, which is the most a split makes, so both split entries are off
    // while the others stay.
    EXPECT_EQ(texts, (QStringList{"Open", "Split left / right (off)", "Split top / bottom (off)", "Close tab"}));
    menu->close();
}

}  // namespace
}  // namespace vk::screens
