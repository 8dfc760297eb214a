/*
 * Checks how a layout is turned into JSON text and back, and what happens when the stored text is
 * damaged. The reading tests put raw text straight into the preferences and load it through
 * ViewStore, so they cover the parser, the object check and the fromJson functions in one pass.
 * The writing test compares the exact compact text, key order included, and the last test takes a
 * full layout through save() and a second QSettings object. Whole values are compared with the
 * defaulted operator==, so a field added to the structs is covered by those comparisons too.
 */
#include <gtest/gtest.h>

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <nlohmann/json.hpp>

#include "base/json_fields.h"
#include "config/view_store.h"

namespace vk::config {
namespace {

class ViewStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<QSettings>(dir.filePath(QStringLiteral("velkaro.conf")), QSettings::IniFormat);
    }
    // The layout read back from a stored text.
    ViewState loadText(const char* text, const AppProfile& profile = {}) {
        // Goes round save() but builds the same key as load(), so that texts save() would not
        // write can be tried.
        prefs->setValue(profile.key(QStringLiteral("view_state")), QString::fromUtf8(text));
        return ViewStore(*prefs, profile).load();
    }

    // Declared before prefs and so destroyed after it: QSettings writes pending changes in its
    // destructor and needs the folder to be there still.
    QTemporaryDir dir;
    std::unique_ptr<QSettings> prefs;
};

TEST_F(ViewStateTest, NothingStoredEmptyOrDamagedGivesTheDefaultLayout) {
    ViewState empty = ViewStore(*prefs, {}).load();
    EXPECT_TRUE(empty.tabs.isEmpty());
    EXPECT_TRUE(empty.activeTab.isEmpty());
    EXPECT_EQ(empty.leftWidth, 240.0);
    EXPECT_EQ(empty.explorerWidth, 260.0);
    EXPECT_FALSE(empty.showBoard);
    EXPECT_FALSE(empty.workspaceId);
    EXPECT_TRUE(empty.expandedProjects.isEmpty());
    // The empty text returns before parsing, and the array, the string and null fail the object
    // check. The cut-off text carries leftWidth 300, so keeping what was read before the break
    // would show as a difference from the default 240.
    for (const char* text : {"", "not json", "[1,2]", "\"text\"", "null", "{\"leftWidth\":300", "{} trailing"})
        EXPECT_EQ(loadText(text), ViewState{}) << text;
}

TEST_F(ViewStateTest, ShapesAreToleratedAndNumbersRead) {
    ViewState v = loadText(R"({"leftWidth":300,"explorerWidth":null,"activeTab":{"a":null,"b":2.7,"c":-1},)"
                           R"("tabs":{"w1":"text","w2":[5],"w3":[{"panes":"x"}]},"tabs2":1,)"
                           R"("expandedProjects":[1,"p2"],"showBoard":null,"workspaceId":"w2"})");
    EXPECT_EQ(v.leftWidth, 300.0);
    EXPECT_EQ(v.explorerWidth, 260.0);
    // A null index means no active tab and becomes -1, while 2.7 is cut to 2.
    EXPECT_EQ(v.activeTab.value(QStringLiteral("a")), -1);
    EXPECT_EQ(v.activeTab.value(QStringLiteral("b")), 2);
    EXPECT_EQ(v.activeTab.value(QStringLiteral("c")), -1);
    // "w1" holds text instead of a list, yet its key stays with an empty list, so three entries
    // remain.
    ASSERT_EQ(v.tabs.size(), 3);
    EXPECT_TRUE(v.tabs.value(QStringLiteral("w1")).isEmpty());
    ASSERT_EQ(v.tabs.value(QStringLiteral("w2")).size(), 1);
    // The element 5 is not an object and is read as {}, which gives one default tab instead of
    // dropping the entry.
    EXPECT_TRUE(v.tabs.value(QStringLiteral("w2"))[0].panes.isEmpty());
    ASSERT_EQ(v.tabs.value(QStringLiteral("w3")).size(), 1);
    EXPECT_TRUE(v.tabs.value(QStringLiteral("w3"))[0].panes.isEmpty());
    // Elements of other types are taken in their text form, so the number 1 becomes "1".
    EXPECT_EQ(v.expandedProjects, (QStringList{QStringLiteral("1"), QStringLiteral("p2")}));
    EXPECT_FALSE(v.showBoard);
    EXPECT_EQ(v.workspaceId, QStringLiteral("w2"));

    EXPECT_TRUE(loadText(R"({"tabs":"x","activeTab":[1],"expandedProjects":{"a":1}})").tabs.isEmpty());
}

TEST_F(ViewStateTest, PanesAndTabsReadTheirFields) {
    ViewState v = loadText(R"({"tabs":{"w":[{"filePath":"/f","fileRoot":null,"activePane":1.9,"verticalSplit":true,)"
                           R"("panes":[{"sessionId":"s1","accountId":"a1","cmd":["claude",3],"name":"n","cwd":"/c",)"
                           R"("chat":true},7]}]}})");
    const SavedTab& t = v.tabs.value(QStringLiteral("w")).at(0);
    EXPECT_EQ(t.filePath, QStringLiteral("/f"));
    // A null fileRoot and an absent fileSessionId both read as unset.
    EXPECT_FALSE(t.fileRoot);
    EXPECT_FALSE(t.fileSessionId);
    EXPECT_EQ(t.activePane, 1);
    EXPECT_TRUE(t.verticalSplit);
    ASSERT_EQ(t.panes.size(), 2);
    const SavedPane& p = t.panes[0];
    EXPECT_EQ(p.sessionId, QStringLiteral("s1"));
    EXPECT_EQ(p.accountId, QStringLiteral("a1"));
    EXPECT_EQ(p.cmd, (QStringList{QStringLiteral("claude"), QStringLiteral("3")}));
    EXPECT_EQ(p.name, QStringLiteral("n"));
    EXPECT_EQ(p.cwd, QStringLiteral("/c"));
    EXPECT_TRUE(p.chat);
    // The element 7 becomes a default pane, so the panes after such an element would keep their
    // positions.
    EXPECT_EQ(t.panes[1], SavedPane{});
}

TEST_F(ViewStateTest, AForbiddenTypeAnywhereFailsTheWholeLayout) {
    // A container of the wrong shape reads as empty, but a scalar of the wrong type throws, and
    // load() turns that into the default layout however deep the value sits. "cmd" is the list
    // that differs: text in its place throws. The last text has the right type but a number no int
    // can hold.
    const char* texts[] = {
        R"({"activeTab":{"w":"2"}})",
        R"({"leftWidth":"300"})",
        R"({"showBoard":"yes"})",
        R"({"workspaceId":5})",
        R"({"tabs":{"w":[{"activePane":"0"}]}})",
        R"({"tabs":{"w":[{"filePath":1}]}})",
        R"({"tabs":{"w":[{"verticalSplit":1}]}})",
        R"({"tabs":{"w":[{"panes":[{"cmd":"claude"}]}]}})",
        R"({"tabs":{"w":[{"panes":[{"chat":"true"}]}]}})",
        R"({"tabs":{"w":[{"panes":[{"sessionId":["s"]}]}]}})",
        R"({"activeTab":{"w":1e20}})",
    };
    for (const char* text : texts) EXPECT_EQ(loadText(text), ViewState{}) << text;
}

TEST_F(ViewStateTest, WritesKeysInTheirOrderAndLeavesOutWhatIsUnset) {
    EXPECT_EQ(base::compactText(SavedPane{}.toJson()), QStringLiteral("{}"));
    SavedPane pane;
    pane.sessionId = QStringLiteral("s");
    pane.accountId = QStringLiteral("a");
    pane.cmd = QStringList{QStringLiteral("codex")};
    pane.chat = true;
    // The order is that of the calls in toJson(), accountId first, not that of the struct's
    // fields.
    EXPECT_EQ(base::compactText(pane.toJson()), QStringLiteral(R"({"accountId":"a","sessionId":"s","cmd":["codex"],"chat":true})"));

    ViewState v;
    // In field order: no filePath, fileRoot "/r", no fileSessionId, one pane, activePane 0,
    // verticalSplit true.
    v.tabs[QStringLiteral("w")] = {SavedTab{std::nullopt, QStringLiteral("/r"), std::nullopt, {pane}, 0, true}};
    v.activeTab[QStringLiteral("w")] = 0;
    EXPECT_EQ(base::compactText(v.toJson()),
              QStringLiteral(R"({"tabs":{"w":[{"fileRoot":"/r","panes":[{"accountId":"a","sessionId":"s","cmd":["codex"],)"
                             R"("chat":true}],"activePane":0,"verticalSplit":true}]},"activeTab":{"w":0},)"
                             R"("leftWidth":240.0,"explorerWidth":260.0,"showBoard":false,"expandedProjects":[]})"));
    v.workspaceId = QStringLiteral("w");
    EXPECT_TRUE(base::compactText(v.toJson()).contains(QStringLiteral(R"("showBoard":false,"workspaceId":"w","expandedProjects")")));
}

TEST_F(ViewStateTest, SavedLayoutReadsBackUnderItsProfileOnly) {
    ViewState v;
    SavedPane pane;
    // Quotes, commas, semicolons and brackets have a meaning in INI files. A comma left unquoted
    // there would split the value into a string list, which load() rejects by its type check.
    pane.cmd = QStringList{QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("echo \"a, b\"; [x]")};
    pane.name = QStringLiteral("名前");
    v.tabs[QStringLiteral("p1:root")] = {SavedTab{QStringLiteral("/a,b"), std::nullopt, QStringLiteral("s"), {pane, {}}, 1, false}};
    v.activeTab[QStringLiteral("p1:root")] = 0;
    v.leftWidth = 301.5;
    v.showBoard = true;
    v.expandedProjects = {QStringLiteral("p1"), QStringLiteral("p,2")};
    const AppProfile dev(QStringLiteral("dev"));
    ViewStore store(*prefs, dev);
    ASSERT_TRUE(store.save(v));

    QSettings reopened(dir.filePath(QStringLiteral("velkaro.conf")), QSettings::IniFormat);
    EXPECT_EQ(ViewStore(reopened, dev).load(), v);
    EXPECT_TRUE(reopened.contains(QStringLiteral("dev.view_state")));
    // The layout sits under "dev.view_state", so neither the default profile nor another named one
    // finds it.
    EXPECT_EQ(ViewStore(reopened, {}).load(), ViewState{});
    EXPECT_EQ(ViewStore(reopened, AppProfile(QStringLiteral("other"))).load(), ViewState{});
}

}  // namespace
}  // namespace vk::config
