#include <gtest/gtest.h>

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "screens/accounts/account_status_bar.h"
#include "screens/board/session_list_page.h"
#include "screens/files/file_tree_pane.h"
#include "screens/home/chrome_sync.h"
#include "screens/home/empty_pane.h"
#include "screens/home/home_tab_bar.h"
#include "screens/home/home_title_bar.h"
#include "screens/home/left_pane.h"
#include "screens/home/pane_divider.h"
#include "screens/home/tests/home_test_support.h"
#include "screens/projects/project_tree.h"

namespace vk::screens {
namespace {

using namespace test;

// The home window's frame around an empty centre, as the window lays it out.
class Chrome : public ::testing::Test {
protected:
    Chrome() {
        p.h.projects =
            Json::array({{{"id", "p1"}, {"name", "alpha"}, {"path", "/w/alpha"}, {"accounts", Json::object()}}});
        w.window = &p.window;
        w.homeLayout = new QVBoxLayout(&p.window);
        w.homeLayout->setContentsMargins(0, 0, 0, 0);
        w.titleBar = new HomeTitleBar({});
        w.homeLayout->addWidget(w.titleBar);
        // As in the window: the row asks only for the centre's room.
        auto* mainRow = new QWidget;
        mainRow->setMinimumWidth(int(kCentreMinWidth));
        auto* row = new QHBoxLayout(mainRow);
        w.leftPane = new LeftPane({});
        w.leftDivider = new PaneDivider([](double) {});
        w.explorerDivider = new PaneDivider([](double) {});
        w.explorer = new QWidget;
        w.explorerLayout = new QVBoxLayout(w.explorer);
        w.noWorkspace = new NoWorkspaceNote;
        w.explorerLayout->addWidget(w.noWorkspace);
        w.tabBar = new HomeTabBar({});
        auto* centre = new QWidget;
        centre->setMinimumWidth(int(kCentreMinWidth));
        auto* column = new QVBoxLayout(centre);
        column->addWidget(w.tabBar);
        column->addStretch(1);
        row->addWidget(w.leftPane);
        row->addWidget(w.leftDivider);
        row->addWidget(centre, 1);
        row->addWidget(w.explorerDivider);
        row->addWidget(w.explorer);
        w.homeLayout->addWidget(mainRow, 1);
        chrome = std::make_unique<ChromeSync>(
            p.state, *p.requests, *p.sessions, settings, 3600000, w,
            ChromeSync::Actions{.selectWorkspace = [](const net::Workspace&) {},
                                .openFile = [](const QString&, const QString&) {},
                                .openBoard = [] {},
                                .goToProjects = [] {},
                                .select = [](const QString&) {},
                                .create = [](const std::optional<QStringList>&, const QString&,
                                             const std::optional<QString>&, const std::optional<QString>&) {},
                                .pushPage = [](SettingsPage*) {},
                                .boardSessions = [](const QList<net::SessionInfo>&) {}});
        chrome->followServer(true);
        p.window.resize(1400, 800);
        p.window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&p.window));
    }
    void sync() {
        chrome->syncSidePanes();
        chrome->syncBars();
    }

    PartHarness p;
    config::Settings settings{p.h.stores(), p.h.config()};
    ChromeSync::Widgets w{};
    std::unique_ptr<ChromeSync> chrome;
};

// Which side panes show follows their widths and the window's: the explorer
// gives way first, then the left pane; a shown pane has its own width.
TEST_F(Chrome, TheSidePanesFitBesideTheCentre) {
    struct Case {
        int window;
        double left, explorer;
        bool showLeft, showExplorer;
    };
    const Case cases[] = {
        {1400, 240, 260, true, true}, {800, 240, 260, true, false}, {900, 600, 260, false, false},
        {1400, 0, 260, false, true},  {1400, 300, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.window << " " << c.left << " " << c.explorer);
        p.window.resize(c.window, 800);
        ASSERT_TRUE(HomeHarness::waitFor([&] { return p.window.width() == c.window; }));
        p.state.leftWidth = c.left;
        p.state.explorerWidth = c.explorer;
        sync();
        EXPECT_EQ(w.leftPane->isVisible(), c.showLeft);
        EXPECT_EQ(w.leftDivider->isVisible(), c.showLeft);
        EXPECT_EQ(w.explorer->isVisible(), c.showExplorer);
        EXPECT_EQ(w.explorerDivider->isVisible(), c.showExplorer);
        if (c.showLeft) {
            EXPECT_EQ(w.leftPane->maximumWidth(), int(c.left));
        }
        if (c.showExplorer) {
            EXPECT_EQ(w.explorer->maximumWidth(), int(c.explorer));
        }
    }
}

// The left pane holds the project tree or the board, made when shown and
// gone when not; the tree's expanded projects outlive it.
TEST_F(Chrome, TheLeftPaneHoldsTheTreeOrTheBoard) {
    const QStringList expanded{"p1"};
    p.state.expandedProjects = expanded;
    sync();
    QPointer<ProjectTree> tree = chrome->projectTree();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(w.leftPane->content(), tree.data());
    EXPECT_EQ(chrome->board(), nullptr);
    EXPECT_EQ(tree->expandedProjects(), expanded);
    p.state.expandedProjects.clear();

    p.state.showBoard = true;
    sync();
    EXPECT_TRUE(tree.isNull());
    EXPECT_EQ(p.state.expandedProjects, expanded);
    QPointer<SessionListPage> board = chrome->board();
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(w.leftPane->content(), board.data());

    // Hidden, the left pane holds neither.
    p.state.leftWidth = 0;
    sync();
    EXPECT_TRUE(board.isNull());
    EXPECT_EQ(chrome->projectTree(), nullptr);

    p.state.leftWidth = 240;
    p.state.showBoard = false;
    sync();
    ASSERT_NE(chrome->projectTree(), nullptr);
    EXPECT_EQ(chrome->projectTree()->expandedProjects(), expanded);
}

// The explorer asks for a workspace until one is selected, then lists its
// files; another workspace moves the same file tree to its folder.
TEST_F(Chrome, TheExplorerFollowsTheWorkspace) {
    sync();
    EXPECT_TRUE(w.noWorkspace->isVisible());
    EXPECT_EQ(chrome->fileTree(), nullptr);
    p.selectWorkspace("p1:alpha", "alpha", "/w/alpha");
    sync();
    EXPECT_FALSE(w.noWorkspace->isVisible());
    QPointer<FileTreePane> files = chrome->fileTree();
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->title(), QStringLiteral("alpha"));
    p.selectWorkspace("p1:alpha/feat", "feat", "/w/alpha/feat");
    sync();
    EXPECT_EQ(chrome->fileTree(), files.data());
    EXPECT_EQ(files->title(), QStringLiteral("feat"));
}

// The bars: a chip per tab with the active one marked, the split offered
// only while a session tab has one pane, the title and the history buttons.
TEST_F(Chrome, TheBarsShowTheTabsTheTitleAndTheHistory) {
    sync();
    EXPECT_EQ(w.titleBar->titleText(), QStringLiteral("velkaro"));
    p.selectWorkspace("p1:alpha", "alpha", "/w/alpha");
    sync();
    EXPECT_EQ(w.titleBar->titleText(), QStringLiteral("alpha"));
    p.openTab("one");
    p.openTab("two");
    p.state.model.activate(0);
    p.state.model.activate(1);
    sync();
    ASSERT_EQ(w.tabBar->chips().size(), 2);
    EXPECT_EQ(w.tabBar->chips()[0]->label(), QStringLiteral("one"));
    EXPECT_FALSE(w.tabBar->chips()[0]->isActiveChip());
    EXPECT_TRUE(w.tabBar->chips()[1]->isActiveChip());
    EXPECT_EQ(w.titleBar->titleText(), QStringLiteral("two"));
    EXPECT_TRUE(w.titleBar->backButton()->isEnabled());
    EXPECT_FALSE(w.titleBar->forwardButton()->isEnabled());
    EXPECT_TRUE(w.tabBar->splitSideBySide()->isEnabled());
    EXPECT_EQ(ChromeSync::title(p.state), QStringLiteral("two"));

    ASSERT_TRUE(p.state.model.splitActive(SplitAxis::Horizontal));
    sync();
    EXPECT_FALSE(w.tabBar->splitSideBySide()->isEnabled());
}

// A new server remakes the status bar and starts the tree afresh; a new
// record for the same server keeps both.
TEST_F(Chrome, ANewServerRemakesWhatBelongsToTheOldOne) {
    sync();
    QPointer<AccountStatusBar> bar = chrome->statusBar();
    QPointer<ProjectTree> tree = chrome->projectTree();
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(tree, nullptr);
    chrome->followServer(false);
    EXPECT_EQ(chrome->statusBar(), bar.data());
    EXPECT_EQ(chrome->projectTree(), tree.data());
    chrome->followServer(true);
    EXPECT_TRUE(bar.isNull());
    EXPECT_TRUE(tree.isNull());
    ASSERT_NE(chrome->statusBar(), nullptr);
    sync();
    EXPECT_NE(chrome->projectTree(), nullptr);
}

}  // namespace
}  // namespace vk::screens
