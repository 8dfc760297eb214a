/*
 * Checks the decisions behind the home screen as plain functions and values, without opening a
 * window or starting a server. Pane widths, the close warning and the chat switch are compared
 * with tables of inputs and exact results. Tabs are split, closed, and converted to and from their
 * saved form. Most expected widths are written as sums, so that the parts of each limit stay
 * readable.
 */
#include <gtest/gtest.h>

#include "config/view_state.h"
#include "l10n/app_localizations.h"
#include "screens/home/chat_switch.h"
#include "screens/home/saved_layout.h"
#include "screens/home/session_tab.h"
#include "screens/home/side_panes.h"
#include "screens/home/tab_close_dialog.h"

namespace vk::screens {
namespace {

const l10n::AppLocalizations& ja() { return l10n::AppLocalizations::ja(); }
const l10n::AppLocalizations& en() { return l10n::AppLocalizations::en(); }

TEST(SidePanes, TheExplorerGivesWayFirstThenTheLeftPane) {
    struct Case {
        double left, explorer, window;
        VisiblePanes want;
    };
    // Each visible pane needs its width plus 5, and 320 must remain. With 240 and 260 that makes
    // 830: at exactly 830 both fit, at 829 the explorer goes. The left pane alone needs 565, so at
    // 564 it goes too. A width of 0 means the pane is hidden already.
    const Case cases[] = {
        {240, 260, 240 + 5 + 260 + 5 + 320, {true, true}},
        {240, 260, 240 + 5 + 260 + 5 + 319, {true, false}},  // just too narrow for both
        {240, 260, 240 + 5 + 320, {true, false}},            // just wide enough for the left pane
        {240, 260, 240 + 5 + 319, {false, false}},
        {0, 260, 260 + 5 + 320, {false, true}},               // a hidden left pane takes no room
        {240, 0, 240 + 5 + 320, {true, false}},
        {0, 0, 2000, {false, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(visiblePanes(c.left, c.explorer, c.window), c.want) << c.left << " " << c.explorer << " " << c.window;
}

TEST(SidePanes, ADragKeepsBothPanesWithinTheirBounds) {
    struct Case {
        bool left;
        double delta, leftWidth, explorerWidth, window, want;
    };
    // The left pane adds the delta (240 + 30 = 270) and the explorer subtracts it (260 + 40 =
    // 300). The upper limit is the window less the other pane and 320, here 1020 or 1040. In the
    // last case that limit is 500 - 260 - 320 = -80, below the minimum, so the minimum has to be
    // applied last.
    const Case cases[] = {
        {true, 30, 240, 260, 1600, 270},
        {true, -500, 240, 260, 1600, 160},               // never below 160
        {true, 5000, 240, 260, 1600, 1600 - 260 - 320},  // never past what leaves the rest its room
        {false, -40, 240, 260, 1600, 300},               // the explorer widens leftwards
        {false, 40, 240, 260, 1600, 220},
        {false, -5000, 240, 260, 1600, 1600 - 240 - 320},
        {true, 100, 240, 260, 500, 160},  // a window too narrow for any room: the minimum wins
    };
    for (const Case& c : cases)
        EXPECT_EQ(draggedPaneWidth(c.left, c.delta, c.leftWidth, c.explorerWidth, c.window), c.want)
            << c.left << " " << c.delta << " " << c.window;
}

// The arguments are the explorer's width and the window's. The room left is 420 in the first case
// and is used as it is; 20 in the second is raised to 160, and 2680 in the third is cut to 720.
TEST(SidePanes, TheBoardTakesTheWidestLeftPaneWithinItsRange) {
    EXPECT_EQ(boardWidth(260, 1000), 1000 - 260 - 320);
    EXPECT_EQ(boardWidth(260, 600), 160);
    EXPECT_EQ(boardWidth(0, 3000), 720);
}

TEST(TabCloseWarning, SaysWhatHappensToTheSessionsInBothLanguages) {
    struct Case {
        const l10n::AppLocalizations& l10n;
        QStringList labels;
        bool running;
        const char* want;
    };
    const QStringList one{QStringLiteral("build")};
    const QStringList two{QStringLiteral("build"), QStringLiteral("3f2a9c1d")};
    // One label is quoted by itself, while two are counted and listed with the separator of the
    // language. The flag chooses between a warning about lost work and a note that the sessions
    // have already ended.
    const Case cases[] = {
        {ja(), one, true, "「build」を停止します。実行中の作業は失われます。"},
        {ja(), one, false, "「build」は既に終了しています。ボードから消します。"},
        {ja(), two, true, "2 個のセッション（build、3f2a9c1d）を停止します。実行中の作業は失われます。"},
        {ja(), two, false, "2 個のセッション（build、3f2a9c1d）は既に終了しています。ボードから消します。"},
        {en(), one, true, "Stop “build”? Work that is running will be lost."},
        {en(), one, false, "“build” has already exited. It will be removed from the board."},
        {en(), two, true, "Stop 2 sessions (build, 3f2a9c1d)? Work that is running will be lost."},
        {en(), two, false, "2 sessions (build, 3f2a9c1d) have already exited. They will be removed from the board."},
    };
    // The expected texts are narrow literals holding UTF-8 bytes, so they are decoded before the
    // comparison.
    for (const Case& c : cases) EXPECT_EQ(tabCloseWarning(c.l10n, c.labels, c.running), QString::fromUtf8(c.want));
}

// The first argument decides alone when it is not empty, which is why "shell" wins over a claude
// command. When it is empty, the file name of the command's first word is used, so
// /usr/local/bin/claude counts. With neither there is no chat.
TEST(ChatSwitch, OnlyClaudeAndCodexSessionsChat) {
    EXPECT_TRUE(paneSupportsChat(QStringLiteral("codex"), std::nullopt));
    EXPECT_TRUE(paneSupportsChat(QString(), QStringList{QStringLiteral("/usr/local/bin/claude"), QStringLiteral("-c")}));
    EXPECT_FALSE(paneSupportsChat(QStringLiteral("shell"), QStringList{QStringLiteral("claude")}));  // the server knows
    EXPECT_FALSE(paneSupportsChat(QString(), QStringList{}));
    EXPECT_FALSE(paneSupportsChat(QString(), std::nullopt));
    EXPECT_FALSE(paneSupportsChat(QStringLiteral("gemini"), std::nullopt));
}

TEST(ChatSwitch, TheSwitchAndItsTooltip) {
    struct Case {
        bool sessionTab, chat, connected, supported;
        ChatSwitchState want;
    };
    // Without a session tab the switch is disabled. In the other cases it stays enabled and only
    // the tooltip differs. It names the view a click leads to, not the current one, unless chat is
    // chosen but cannot be shown, when it gives the reason.
    const Case cases[] = {
        {false, false, false, false, {false, QStringLiteral("Open a session tab to switch")}},
        {true, false, true, true, {true, QStringLiteral("View in chat")}},
        {true, true, true, true, {true, QStringLiteral("View in the terminal")}},
        {true, true, false, false,
         {true, QStringLiteral("You can switch to chat once the session connects (showing the terminal for now)")}},
        {true, true, true, false,
         {true, QStringLiteral("This session cannot use chat (a shell, for example). Sessions started from ＋ with "
                               "Codex / Claude Code can.")}},
    };
    for (const Case& c : cases) EXPECT_EQ(chatSwitch(en(), c.sessionTab, c.chat, c.connected, c.supported), c.want);
    EXPECT_EQ(chatSwitch(ja(), false, false, false, false).tooltip,
              QStringLiteral("セッションのタブを開くと切り替えられます"));
}

TEST(SessionTabs, LabelsKeysSplitAndClose) {
    TabPane pane;
    EXPECT_EQ(pane.label(ja()), QStringLiteral("新規"));
    EXPECT_EQ(pane.label(en()), QStringLiteral("New"));
    EXPECT_TRUE(pane.key().startsWith(QStringLiteral("pending-")));
    // Two panes still waiting for a session must not share a key.
    EXPECT_NE(pane.key(), TabPane().key());
    pane.sessionId = QStringLiteral("3f2a9c1d-77aa-4bcd-9e00-1234567890ab");
    EXPECT_EQ(pane.label(en()), QStringLiteral("3f2a9c1d"));
    EXPECT_EQ(pane.key(), *pane.sessionId);
    // An empty name counts as no name, so the label falls back to the start of the session id.
    pane.name = QString();
    EXPECT_EQ(pane.label(en()), QStringLiteral("3f2a9c1d"));
    pane.name = QStringLiteral("Codex");
    EXPECT_EQ(pane.label(en()), QStringLiteral("Codex"));

    // The tab gets a copy of the pane, so the changes below leave the local one alone.
    TabPtr tab = SessionTab::session(std::make_shared<TabPane>(pane));
    tab->split(SplitAxis::Vertical);
    ASSERT_EQ(tab->panes.size(), 2);
    EXPECT_EQ(tab->splitAxis, SplitAxis::Vertical);
    // The new pane becomes the active one, and the tab takes its label from there: "New", although
    // the first pane is called Codex.
    EXPECT_EQ(tab->activePane, 1);
    EXPECT_FALSE(tab->panes[1]->cmd || tab->panes[1]->cwd || tab->panes[1]->sessionId);  // an empty shell pane
    EXPECT_EQ(tab->label(en()), QStringLiteral("New"));
    tab->split(SplitAxis::Horizontal);  // never a third
    EXPECT_EQ(tab->panes.size(), 2);
    // Closing the active second pane moves the active index back to 0, so it still points at a
    // pane.
    tab->closePane(1);
    EXPECT_EQ(tab->panes.size(), 1);
    EXPECT_EQ(tab->activePane, 0);
    tab->closePane(0);  // never the last
    EXPECT_EQ(tab->panes.size(), 1);

    // A file tab is labelled with the file name without its directory, and has no session to
    // report.
    TabPtr file = SessionTab::file(QStringLiteral("/w/src/main.cpp"), QStringLiteral("/w"), std::nullopt);
    EXPECT_EQ(file->label(en()), QStringLiteral("main.cpp"));
    EXPECT_EQ(file->activeSessionId(), std::nullopt);
}

TEST(SavedLayout, TabsComeBackAsTheyWereSaved) {
    config::SavedTab split;
    split.panes = {{QStringLiteral("s1"), QStringLiteral("acc"), QStringList{QStringLiteral("codex")},
                    QStringLiteral("Codex"), QStringLiteral("/w"), true},
                   config::SavedPane{}};
    split.activePane = 7;  // beyond the panes: the last one
    split.verticalSplit = true;
    TabPtr tab = tabFromSaved(split);
    ASSERT_EQ(tab->panes.size(), 2);
    EXPECT_EQ(tab->activePane, 1);
    EXPECT_EQ(tab->splitAxis, SplitAxis::Vertical);
    EXPECT_EQ(tab->panes[0]->accountId, QStringLiteral("acc"));
    EXPECT_TRUE(tab->panes[0]->chat);
    EXPECT_FALSE(tab->panes[1]->closed);
    // Restoring has turned 7 into 1, so the expected value is adjusted the same way. Everything
    // else must survive the round trip unchanged, including the empty second pane.
    split.activePane = 1;
    EXPECT_EQ(savedFromTab(*tab), split);

    config::SavedTab none;  // a saved session tab without panes still gets one
    EXPECT_EQ(tabFromSaved(none)->panes.size(), 1);

    config::SavedTab file;
    file.filePath = QStringLiteral("/w/README.md");
    file.fileRoot = QStringLiteral("/w");
    config::SavedPane dropped;
    dropped.sessionId = QStringLiteral("dropped");
    // A file tab has no panes, so any saved with it are dropped on restore.
    file.panes = {dropped};
    TabPtr fileTab = tabFromSaved(file);
    EXPECT_TRUE(fileTab->isFile());
    EXPECT_TRUE(fileTab->panes.isEmpty());
    EXPECT_FALSE(fileTab->fileContent);
}

}  // namespace
}  // namespace vk::screens
