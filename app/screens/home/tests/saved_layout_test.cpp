/*
 * Checks that a window's layout survives a trip through the settings store and that saves are
 * bundled. Tabs are copied from a TabModel into a ViewState, written, loaded by a second
 * SavedLayout and restored into another model, which is then compared field by field. The second
 * test counts how often the layout is captured to show when a write takes place. Both get their
 * stores from the fixture, so each SavedLayout in a test reads and writes the same file.
 */
#include <gtest/gtest.h>

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include "config/token_store.h"
#include "screens/home/saved_layout.h"
#include "screens/home/tab_model.h"
#include "testing/fake_secret_store.h"

namespace vk::screens {
namespace {

// Far above the 50 given as save delay below, so a slow machine does not fail the test.
constexpr int kWaitMs = 30000;

// The directory is declared first because the paths of both stores are taken from it, and it has
// to outlive them.
class Layout : public ::testing::Test {
protected:
    config::ConfigStores stores() { return {prefs, tokens, {}}; }

    QTemporaryDir dir;
    QSettings prefs{dir.filePath(QStringLiteral("velkaro.conf")), QSettings::IniFormat};
    config::TokenStore tokens{std::make_unique<testing::FakeSecretStore>(),
                              dir.filePath(QStringLiteral("credentials"))};
};

PanePtr pane(const char* sessionId, const char* name = nullptr) {
    auto p = std::make_shared<TabPane>();
    // A null argument leaves the optional unset, which differs from an empty id; a pane without a
    // session relies on that.
    if (sessionId) p->sessionId = QString::fromLatin1(sessionId);
    if (name) p->name = QString::fromLatin1(name);
    return p;
}

// Every workspace's tabs go through the store and come back as they were: a
// split kept with its axis and active pane, a file tab without its content,
// a workspace without tabs keeping only its active index; a pane's closed
// mark is not kept.
TEST_F(Layout, TheTabsComeBackFromTheStoreAsTheyWereSaved) {
    TabModel model;
    model.selectWorkspace(QStringLiteral("p1:alpha"));
    model.open(SessionTab::session(pane("s-1", "build")));
    model.splitActive(SplitAxis::Vertical);
    // Set so that its loss can be seen: the restored pane must have closed false, while chat, cmd
    // and accountId come back.
    model.active()->panes[1]->closed = true;
    model.active()->panes[1]->chat = true;
    model.active()->panes[1]->cmd = QStringList{"codex"};
    model.active()->panes[1]->accountId = QStringLiteral("a1");
    // Chooses the first pane explicitly, so the restored activePane of 0 does not depend on what
    // the split left active.
    model.focusPane(model.active(), 0);
    net::FileContent content;
    content.content = QStringLiteral("text");
    model.openFile(QStringLiteral("/w/a.txt"), QStringLiteral("/w"), QStringLiteral("s-1"), content);
    // Makes the split tab active again after the file was opened, which gives the 0 expected for
    // p1:alpha.
    model.click(0);
    model.selectWorkspace(QStringLiteral("p1:beta"));  // its only tab closed
    model.open(SessionTab::session(pane("s-2")));
    // Leaves p1:beta without tabs: it drops out of the saved tabs but keeps an active index of -1.
    model.removeTab(0);
    model.selectWorkspace(QString());
    model.open(SessionTab::session(pane(nullptr)));

    config::ViewState written;
    written.leftWidth = 300;
    written.workspaceId = QStringLiteral("p1:alpha");
    // The callback starts from a copy of the fixed fields and adds the tabs, so it returns a whole
    // state each time. With this long delay, just the explicit write() below saves.
    SavedLayout saving(stores(), 3600000, [&] {
        config::ViewState state = written;
        SavedLayout::saveTabs(model, state);
        return state;
    });
    saving.write();
    // A separate object with an empty callback, which can know the layout only from the store.
    const config::ViewState loaded = SavedLayout(stores(), 0, {}).load();
    EXPECT_EQ(loaded.leftWidth, 300);
    EXPECT_EQ(loaded.tabs.keys(), (QStringList{"", "p1:alpha"}));
    EXPECT_EQ(loaded.activeTab, (QMap<QString, int>{{"", 0}, {"p1:alpha", 0}, {"p1:beta", -1}}));

    TabModel restored;
    restored.open(SessionTab::session(pane("stale")));  // replaced whole
    SavedLayout::restoreTabs(loaded, restored);
    restored.selectWorkspace(QStringLiteral("p1:alpha"));
    ASSERT_EQ(restored.tabs().size(), 2);
    const TabPtr split = restored.tabs()[0];
    ASSERT_EQ(split->panes.size(), 2);
    EXPECT_EQ(split->splitAxis, SplitAxis::Vertical);
    EXPECT_EQ(split->activePane, 0);
    EXPECT_EQ(split->panes[0]->sessionId, QStringLiteral("s-1"));
    EXPECT_EQ(split->panes[0]->name, QStringLiteral("build"));
    EXPECT_FALSE(split->panes[1]->closed);
    EXPECT_TRUE(split->panes[1]->chat);
    EXPECT_EQ(split->panes[1]->cmd, QStringList{"codex"});
    EXPECT_EQ(split->panes[1]->accountId, QStringLiteral("a1"));
    const TabPtr file = restored.tabs()[1];
    EXPECT_EQ(file->filePath, QStringLiteral("/w/a.txt"));
    EXPECT_EQ(file->fileRoot, QStringLiteral("/w"));
    EXPECT_EQ(file->fileSessionId, QStringLiteral("s-1"));
    EXPECT_FALSE(file->fileContent);
    ASSERT_EQ(restored.tabsOf(QString()).size(), 1);
    EXPECT_FALSE(restored.tabsOf(QString())[0]->panes[0]->sessionId);
    EXPECT_TRUE(restored.tabsOf(QStringLiteral("p1:beta")).isEmpty());

    // Saved again, the restored model gives the same layout.
    config::ViewState again = loaded;
    // Starts as a copy of the loaded state, so a difference can come only from what saveTabs()
    // writes.
    SavedLayout::saveTabs(restored, again);
    EXPECT_EQ(again, loaded);
}

// A burst of changes is written once, with the layout as it is when the
// delay ends; writing at once ends the pending save.
TEST_F(Layout, ABurstOfChangesIsWrittenOnceAfterTheDelay) {
    int captured = 0;
    double width = 100;
    SavedLayout layout(stores(), 50, [&] {
        ++captured;
        config::ViewState state;
        state.leftWidth = width;
        return state;
    });
    // Five steps of 10 take the width from 100 to 150, the one value that must reach the store.
    for (int i = 0; i < 5; ++i) {
        width += 10;
        layout.schedule();
    }
    EXPECT_TRUE(layout.pending());
    // Scheduling does not capture anything. The state is taken when the delay ends, which is why
    // the last width is saved and not the first.
    EXPECT_EQ(captured, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !layout.pending(); }, kWaitMs));
    EXPECT_EQ(captured, 1);
    EXPECT_EQ(layout.load().leftWidth, 150);

    layout.schedule();
    // Changed after schedule() but before write(), so 200 in the store shows that write() captures
    // afresh.
    width = 200;
    layout.write();
    EXPECT_FALSE(layout.pending());
    // One capture from the burst and one from write(); the save that was scheduled has not added a
    // third.
    EXPECT_EQ(captured, 2);
    EXPECT_EQ(layout.load().leftWidth, 200);
}

}  // namespace
}  // namespace vk::screens
