#include <gtest/gtest.h>

#include <QtWidgets/QPushButton>

#include "screens/accounts/accounts_panel.h"
#include "screens/home/new_session_flow.h"
#include "screens/home/tests/home_test_support.h"
#include "testing/handled_replies.h"

namespace vk::screens {
namespace {

using namespace test;

class Flow : public ::testing::Test {
protected:
    Flow() {
        p.h.projects =
            Json::array({{{"id", "p1"}, {"name", "alpha"}, {"path", "/w/alpha"}, {"accounts", Json::object()}}});
        p.h.workspaces["p1"] = Json::array(
            {workspace("p1:alpha", "alpha", "/w/alpha"), workspace("p1:alpha/feat", "feat", "/w/alpha/feat")});
        p.h.accounts = Json::array({{{"id", "a1"}, {"provider", "claude"}, {"label", "work"}}});
        p.selectWorkspace("p1:alpha", "alpha", "/w/alpha");
    }
    QStringList names() const {
        QStringList out;
        for (const TabPtr& tab : p.state.tabs()) out << tab->panes[0]->name.value_or(QString());
        return out;
    }

    PartHarness p;
    NewSessionFlow flow{p.state, *p.requests, *p.sessions, &p.window};
};

// A tab opened for a session starts in the folder given, else the
// workspace's, and asks for a save so a restart finds it.
TEST_F(Flow, ATabOpensInTheFolderGivenElseTheWorkspacesOne) {
    flow.at(QStringList{"bash"}, QStringLiteral("b"), std::nullopt);
    flow.at(std::nullopt, std::nullopt, QStringLiteral("/w/alpha/feat"), QStringLiteral("a1"));
    ASSERT_EQ(p.state.tabs().size(), 2);
    const PanePtr first = p.state.tabs()[0]->panes[0];
    EXPECT_EQ(first->cmd, QStringList{"bash"});
    EXPECT_EQ(first->cwd, QStringLiteral("/w/alpha"));
    const PanePtr second = p.state.tabs()[1]->panes[0];
    EXPECT_EQ(second->cwd, QStringLiteral("/w/alpha/feat"));
    EXPECT_EQ(second->accountId, QStringLiteral("a1"));
    EXPECT_EQ(p.state.model.activeTab(), 1);
    EXPECT_EQ(p.saves, 2);
    EXPECT_EQ(p.syncs, 2);
}

// What the project names decides the account, and nothing starts under
// another: named, the tab carries it; unreadable, a notice and no tab; none,
// the picker, whose existing sign-in starts without an account.
TEST_F(Flow, AnAgentStartsUnderTheAccountItsProjectNamesOrThePickedOne) {
    flow.fromChoice(choice("Shell"));
    ASSERT_EQ(names(), QStringList{"Shell"});
    EXPECT_EQ(p.state.tabs()[0]->panes[0]->cmd, std::nullopt);

    p.h.projects[0]["accounts"] = {{"claude", "a1"}};
    flow.from(choice("Claude Code"), std::nullopt, false);
    ASSERT_TRUE(HomeHarness::waitFor([&] { return p.state.tabs().size() == 2; }));
    EXPECT_EQ(names().last(), QStringLiteral("Claude Code · work"));
    EXPECT_EQ(p.state.tabs()[1]->panes[0]->accountId, QStringLiteral("a1"));
    EXPECT_EQ(p.state.tabs()[1]->panes[0]->cmd, QStringList{"claude"});

    p.h.projects[0]["accounts"] = {{"claude", "gone"}};
    flow.from(choice("Claude Code"), std::nullopt, true);
    ASSERT_TRUE(HomeHarness::waitFor([&] { return !p.snacks.isEmpty(); }));
    EXPECT_EQ(p.snacks, QStringList{"Could not load or save project accounts. No fallback account will be used."});
    EXPECT_EQ(p.state.tabs().size(), 2);

    p.h.projects[0]["accounts"] = Json::object();
    p.window.show();
    flow.from(choice("Claude Code"), QStringLiteral("/w/alpha/feat"), true);
    AccountsPanel* picker = nullptr;
    ASSERT_TRUE(HomeHarness::waitFor([&] { return (picker = p.window.findChild<AccountsPanel*>()) != nullptr; }));
    auto* existing = picker->findChild<QPushButton*>(QStringLiteral("useExisting"));
    ASSERT_NE(existing, nullptr);
    ASSERT_TRUE(HomeHarness::waitFor([&] { return existing->isVisible() && existing->isEnabled(); }));
    QTest::mouseClick(existing, Qt::LeftButton);
    ASSERT_TRUE(HomeHarness::waitFor([&] { return p.state.tabs().size() == 3; }));
    const PanePtr picked = p.state.tabs()[2]->panes[0];
    EXPECT_EQ(picked->name, QStringLiteral("Claude Code"));
    EXPECT_EQ(picked->accountId, std::nullopt);
    EXPECT_EQ(picked->cwd, QStringLiteral("/w/alpha/feat"));
    EXPECT_EQ(picked->cmd, (QStringList{"claude", "--dangerously-skip-permissions"}));
}

// An answer that arrives after the user went to another workspace starts
// nothing, in either workspace.
TEST_F(Flow, AnAnswerForAWorkspaceLeftMeanwhileStartsNothing) {
    testing::HandledReplies handled;
    p.h.projects[0]["accounts"] = {{"claude", "a1"}};
    flow.from(choice("Claude Code"), std::nullopt, false);
    p.selectWorkspace("p1:alpha/feat", "feat", "/w/alpha/feat");
    // The account list is the last answer the flow waits for.
    ASSERT_TRUE(HomeHarness::waitFor([&] {
        return p.h.count("GET /accounts") > 0 &&
               handled.count(QStringLiteral("/accounts")) == p.h.count("GET /accounts");
    }));
    EXPECT_TRUE(p.state.tabs().isEmpty());
    EXPECT_TRUE(p.state.model.tabsOf(QStringLiteral("p1:alpha")).isEmpty());
    EXPECT_EQ(p.saves, 0);
}

// The folders offered are the selected project's workspaces, and only the
// newest list asked for is taken.
TEST_F(Flow, TheFoldersOfferedAreTheProjectsWorkspaces) {
    flow.loadTargets();
    flow.loadTargets();
    ASSERT_TRUE(HomeHarness::waitFor([&] { return p.state.targets.size() == 2; }));
    EXPECT_EQ(p.state.targets[0].id, QStringLiteral("p1:alpha"));
    EXPECT_EQ(p.state.targets[1].path, QStringLiteral("/w/alpha/feat"));
    ASSERT_TRUE(HomeHarness::waitFor([&] { return p.h.count("GET /workspaces?project=p1") == 2; }));
    EXPECT_EQ(p.syncs, 1);
}

}  // namespace
}  // namespace vk::screens
