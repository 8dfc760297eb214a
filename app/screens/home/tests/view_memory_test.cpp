/*
 * Runs ViewMemory against a harness that supplies the state, server and store, in both directions:
 * what a save writes, and what a restore brings back. The fixture's hooks record each workspace
 * selection and tab activation, then pass it on to the harness, so the tests can check the calls
 * while the state still changes as it would in a window. Saves are driven by hand through flush,
 * while a restore is waited for, since its workspace arrives with the server's answer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "screens/home/tests/home_test_support.h"
#include "screens/home/view_memory.h"

namespace vk::screens {
namespace {

using namespace test;

// Member order and reset() both keep the ViewMemory shorter-lived than the harness, because it
// holds references to the harness's state and requests.
class Memory : public ::testing::Test {
protected:
    Memory() { reset(); }
    // A fresh window state on a fresh server and store.
    void reset() {
        // Goes before the harness is replaced, or the old ViewMemory would be left with references
        // into a destroyed one. On the first call both pointers are still null and this does
        // nothing.
        memory.reset();
        part = std::make_unique<PartHarness>();
        selected.clear();
        activated.clear();
        PartHarness& p = *part;
        // Both ids start with "p1:", the part ViewMemory cuts off to know which project's
        // workspaces to list.
        p.h.workspaces["p1"] = Json::array(
            {workspace("p1:alpha", "alpha", "/w/alpha"), workspace("p1:alpha/feat", "feat", "/w/alpha/feat")});
    }
    // The default delay is an hour (3600000 ms), so the save timer does not fire during a test and
    // only flush writes. Call it after the harness is set up; a second call replaces the earlier
    // object.
    ViewMemory& make(int saveDelayMs = 3600000) {
        PartHarness& p = *part;
        memory = std::make_unique<ViewMemory>(
            p.state, *p.requests, p.h.stores(), saveDelayMs, &p.window,
            ViewMemory::Hooks{.expandedProjects = [this] { return expanded; },
                              .selectWorkspace =
                                  [this](const net::Workspace& w) {
                                      selected.append(w.id);
                                      part->selectWorkspace(w.id.toUtf8().constData(), w.name.toUtf8().constData(),
                                                            w.path.toUtf8().constData());
                                  },
                              .activate =
                                  [this](int index) {
                                      activated.push_back(index);
                                      // The model has to follow the call: restore reads
                                      // activeTab() again after activating the first tab.
                                      part->state.model.activate(index);
                                  }});
        return *memory;
    }

    std::unique_ptr<PartHarness> part;
    // Without a value it stands for a tree that is not shown.
    std::optional<QStringList> expanded;
    QStringList selected;
    std::vector<int> activated;
    std::unique_ptr<ViewMemory> memory;
};

// A save asked for is written by flush (as when the window goes) with the
// state as it is then; the tree's expanded projects only while it is shown.
TEST_F(Memory, WhatIsSavedIsTheStateAtTheTimeOfWriting) {
    ViewMemory& m = make();
    PartHarness& p = *part;
    p.selectWorkspace("p1:alpha", "alpha", "/w/alpha");
    p.openTab("one");
    // Only one tab is open and the widths are untouched here. Everything changed below must still
    // be in the stored record, which shows that save() takes no snapshot.
    m.save();
    EXPECT_TRUE(m.pending());
    p.state.leftWidth = 300;
    p.state.explorerWidth = 0;
    p.state.showBoard = true;
    expanded = QStringList{"p1"};
    p.openTab("two");
    m.flush();
    EXPECT_FALSE(m.pending());
    ASSERT_TRUE(p.h.hasStored());
    config::ViewState stored = p.h.stored();
    EXPECT_EQ(stored.leftWidth, 300);
    EXPECT_EQ(stored.explorerWidth, 0);
    EXPECT_TRUE(stored.showBoard);
    EXPECT_EQ(stored.workspaceId, QStringLiteral("p1:alpha"));
    EXPECT_EQ(stored.expandedProjects, QStringList{"p1"});
    ASSERT_EQ(stored.tabs.value(QStringLiteral("p1:alpha")).size(), 2);
    // Indexes count from 0, so 1 is the second tab, opened after the save was asked for.
    EXPECT_EQ(stored.activeTab.value(QStringLiteral("p1:alpha")), 1);

    // With no list from the hook, viewState() leaves the field at its empty default.
    expanded.reset();
    EXPECT_TRUE(m.viewState().expandedProjects.isEmpty());
    // Nothing pending: flush writes nothing.
    p.state.leftWidth = 10;
    m.flush();
    EXPECT_EQ(p.h.stored().leftWidth, 300);
}

// The layout comes back at once; its workspace once the server has listed
// it, with its active tab activated (the first when none was); a workspace
// that is gone selects nothing. Either way the restore then reports done.
TEST_F(Memory, TheLayoutComesBackWithItsWorkspaceAndActiveTab) {
    struct Case {
        const char* name;
        const char* workspaceId;
        int activeTab;
        QStringList selected;
        std::vector<int> activated;
    };
    // With -1 saved, tab 0 is activated twice: once because no tab was active, then again because
    // the active index is now 0. In the last case project p1 is listed but holds no such
    // workspace, so neither hook runs.
    const Case cases[] = {
        {"active tab saved", "p1:alpha/feat", 1, {"p1:alpha/feat"}, {1}},
        {"no active tab saved", "p1:alpha/feat", -1, {"p1:alpha/feat"}, {0, 0}},
        {"workspace gone", "p1:gone", 1, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs an empty store and empty recordings, or the previous case's calls would
        // be counted again.
        reset();
        PartHarness& p = *part;
        config::ViewState saved;
        saved.leftWidth = 200;
        saved.explorerWidth = 180;
        saved.workspaceId = QString::fromLatin1(c.workspaceId);
        saved.expandedProjects = {QStringLiteral("p1")};
        saved.tabs.insert(saved.workspaceId.value(), {config::SavedTab{}, config::SavedTab{}});
        saved.activeTab.insert(saved.workspaceId.value(), c.activeTab);
        // Stored before restore() runs, which reads the record straight away.
        p.h.store(saved);

        int done = 0;
        make().restore([&] { ++done; });
        EXPECT_EQ(p.state.leftWidth, 200);
        EXPECT_EQ(p.state.explorerWidth, 180);
        EXPECT_EQ(p.state.expandedProjects, QStringList{"p1"});
        EXPECT_EQ(p.state.model.tabsOf(saved.workspaceId.value()).size(), 2);
        // The layout is already in place, but the workspace list has not been answered yet, so
        // done must not have run.
        EXPECT_EQ(done, 0);
        ASSERT_TRUE(HomeHarness::waitFor([&] { return done == 1; }));
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(activated, c.activated);
    }
}

}  // namespace
}  // namespace vk::screens
