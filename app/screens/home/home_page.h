#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include "config/app_config.h"
#include "config/view_state.h"
#include "net/records.h"
#include "panes/build_terminal_pane.h"
#include "platform/agent_choices.h"
#include "screens/home/home_sessions.h"
#include "screens/home/session_tab.h"
#include "screens/home/tab_model.h"
#include "widgets/new_session_button.h"

class QStackedLayout;
class QStackedWidget;
class QVBoxLayout;

namespace vk::config {
class Settings;
}

namespace vk::net {
class ServerConnection;
}

namespace vk::widgets {
class Toast;
}

namespace vk::screens {

class AccountStatusBar;
class EmptyPane;
class FileTreePane;
class HomeRequests;
class HomeTabBar;
class HomeTitleBar;
class LeftPane;
class NoWorkspaceNote;
class PaneCell;
class PaneDivider;
class ProjectTree;
class SavedLayout;
class SessionListPage;
class TabBody;

// Makes the terminal pane of a tab (the tests give their own).
using PaneFactory =
    std::function<std::unique_ptr<panes::TerminalPaneBase>(panes::PaneConfig paneConfig, QWidget* parent)>;

// The client's main screen once a server address and a token are set: the
// title bar; the left pane with the project tree or the session board; the
// tabs of the selected workspace, each with one or two terminal or chat
// panes or one file; the explorer with the workspace's files; the account
// status bar. It keeps every workspace's tabs, the navigation history over
// activated tabs, the side panes' widths and the selected workspace, polls
// the server's sessions every 2 seconds, and saves its layout 400 ms after
// the last change that asks for it (and at once when it is destroyed with a
// save pending), restoring it when it is made.
//
// Its state lives in three parts without widgets: the tabs and the history
// (TabModel), the session list and what starts and stops sessions
// (HomeSessions), and the saved layout (SavedLayout); the window holds the
// side panes' widths and the selected workspace.
//
// Every state change ends in one sync(), which reconciles the widgets with
// the state by key: a pane's view is made once per pane key (the session
// id, or a pending key until the session is known) and lives while its
// workspace is selected; tabs of other workspaces have no views, so their
// connections close, and they attach again when their workspace comes back.
// A pane whose session is still being created keeps its view, out of sight,
// until the server has named the session, so that the session is recorded
// (or stopped, when its tab was closed) instead of being left behind.
//
// Every answer of the server, and every dialog's, is applied only while the
// home window exists (its clients and dialogs go with it) and, where it
// belongs to one, while its workspace is still the selected one.
class HomePage : public QWidget {
public:
    static constexpr int kTitleBarHeight = 34;
    static constexpr int kTabBarHeight = 34;

    struct Options {
        // The root's settings, which outlive the home window: it starts
        // with their current record and takes every one applied later.
        config::Settings& settings;
        // Makes the terminal pane of a tab (tests give their own).
        PaneFactory paneFactory = &panes::buildTerminalPane;
        int pollIntervalMs = 2000;
        int saveDelayMs = 400;
        int projectRefreshMs = 2000;
        // How long a pane whose session is still being created is kept
        // after its tab, pane or workspace went away.
        int pendingPaneKeepMs = 60000;
    };

    // connection: the root's connection to the server; the home window
    // follows it when another replaces it.
    HomePage(net::ServerConnection& connection, Options options, QWidget* parent = nullptr);
    ~HomePage() override;

    // The newest settings record (each one the settings apply comes here):
    // the tabs stay; every pane made from now on uses it. A new address or
    // token comes as a new connection.
    void setConfig(const config::AppConfig& config);
    const config::AppConfig& config() const { return config_; }

    // The state.
    const QString& workspaceKey() const { return model_.workspaceKey(); }
    const std::optional<net::Workspace>& workspace() const { return workspace_; }
    // The current workspace's tabs and the index of its active tab (-1: none).
    const QList<TabPtr>& tabs() const { return model_.tabs(); }
    int activeTab() const { return model_.activeTab(); }
    TabPtr active() const { return model_.active(); }
    const QList<TabPtr>& tabsOf(const QString& workspaceKey) const { return model_.tabsOf(workspaceKey); }
    const QList<TabPtr>& history() const { return model_.history(); }
    int historyIndex() const { return model_.historyIndex(); }
    const QList<net::SessionInfo>& sessions() const { return sessions_->list(); }
    const QList<widgets::SessionTarget>& targets() const { return targets_; }
    double leftWidth() const { return leftWidth_; }
    double explorerWidth() const { return explorerWidth_; }
    bool showsBoard() const { return showBoard_; }
    bool autoSelected() const { return autoSelected_; }
    bool savePending() const;
    // The title bar's text: the active tab's label, else the workspace's
    // name, else "velkaro".
    QString title() const;
    // The layout as it would be saved now.
    config::ViewState viewState() const;

    // What the controls run (and the board, the tree, the panes).
    void selectWorkspace(const net::Workspace& workspace);
    // Makes a tab active and records it in the history.
    void activate(int index);
    // A click on a tab's chip: active, without a history entry.
    void clickTab(int index);
    void navigate(int delta);
    void splitActive(SplitAxis axis);
    void closeTab(int index);
    void closePane(const TabPtr& tab, int index);
    void removeTab(int index);
    void focusPane(const TabPtr& tab, int index);
    // The active pane shows its session as a chat (on) or a terminal.
    void setChat(bool on);
    void openFile(const QString& path, const std::optional<QString>& root, const std::optional<QString>& sessionId);
    void createFromChoice(const platform::AgentChoice& choice);
    void createFrom(const platform::AgentChoice& choice, std::optional<QString> cwd, bool skipApprovals);
    void createAt(const std::optional<QStringList>& cmd, const std::optional<QString>& name,
                  const std::optional<QString>& cwd, const std::optional<QString>& accountId = std::nullopt);
    void select(const QString& sessionId);
    void onSessionsLoaded(const QList<net::SessionInfo>& sessions, bool autoSelect);
    void bindSession(const PanePtr& pane, const QString& sessionId);
    void dragPane(bool left, double delta);
    void toggleLeftPane();
    void toggleExplorer();
    // From the left pane's header (save) or the explorer (no save).
    void openBoard(bool save);
    void goToProjects();
    void openSettings();
    // Runs one session poll now.
    void refreshSessions();

    // The pieces, for the tests.
    HomeTitleBar* titleBar() const { return titleBar_; }
    HomeTabBar* tabBar() const { return tabBar_; }
    LeftPane* leftPane() const { return leftPane_; }
    ProjectTree* projectTree() const;
    SessionListPage* board() const;
    FileTreePane* fileTree() const;
    AccountStatusBar* statusBar() const { return statusBar_; }
    EmptyPane* emptyPane() const { return emptyPane_; }
    // The shown body of the tab area (the empty pane without tabs).
    QWidget* shownBody() const;
    // The view of a pane of a tab of the current workspace: its terminal
    // pane or chat pane, or nullptr.
    QWidget* paneView(const TabPane* pane) const;
    // The cell around it (focus frame, chat notice).
    PaneCell* paneCell(const TabPane* pane) const;
    QWidget* fileView(const SessionTab* tab) const;
    // The snack bar's text while it shows, else empty.
    QString snackText() const;
    // The page shown above the home window (the settings screen), or nullptr.
    QWidget* pushedPage() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Body {
        std::weak_ptr<SessionTab> tab;
        TabBody* widget = nullptr;
        std::unordered_map<const TabPane*, PaneCell*> cells;
    };
    // One state change: the change, then one sync (nested changes sync once).
    void change(const std::function<void()>& apply);
    void sync();
    void syncTitleBar();
    void syncSidePanes();
    void syncLeftPane(bool shown);
    void syncExplorer(bool shown);
    void syncTabBar();
    void syncTabArea();
    void syncBody(Body& body, const TabPtr& tab, bool activeTab);
    void syncCell(PaneCell* cell, const TabPtr& tab, int index, bool activeTab);
    // connect: the view may create or attach its session now.
    std::unique_ptr<QWidget> makeTerminal(const TabPtr& tab, const PanePtr& pane, bool connect, bool focused);
    // What a split pane's close button runs.
    std::function<void()> closePaneAction(const TabPtr& tab, const PanePtr& pane);
    void dropBody(Body& body);
    void dropView(QWidget* view, const PanePtr& pane);
    void releaseKept(const TabPane* pane);
    void rebuildServerPieces(bool newServer);
    void showSnack(const QString& text);
    void pushPage(QWidget* page);
    void popPage();
    // Gives the keyboard focus to the active pane of the shown tab.
    void focusActivePane();
    void tabMenu(const TabPtr& tab, const QPoint& globalPos);

    void confirmClose(bool running, const QStringList& labels, const QString& title, std::function<void()> confirmed);
    void killSessions(QStringList ids);
    // Names the unnamed panes whose sessions have a name; true when it named one.
    bool fillPaneNames();
    void loadTargets();
    void startAt(const std::optional<QStringList>& cmd, const QString& name, const std::optional<QString>& cwd,
                 const std::optional<QString>& accountId, const QString& workspaceKey);
    void pickAccount(const platform::AgentChoice& choice, const std::optional<QStringList>& cmd,
                     const std::optional<QString>& cwd, const QString& provider, const QString& workspaceKey);
    void restoreView(std::function<void()> done);
    void restoreWorkspace(const QString& id, int failures, std::function<void()> done);
    void saveView();

    Options options_;
    config::AppConfig config_;

    // Made first and gone last: the parts below send their requests through it.
    HomeRequests* requests_;
    TabModel model_;
    HomeSessions* sessions_;
    SavedLayout* layout_;
    bool autoSelected_ = false;
    QStringList expandedProjects_;
    double leftWidth_;
    double explorerWidth_;
    std::optional<net::Workspace> workspace_;
    bool showBoard_ = false;
    QList<widgets::SessionTarget> targets_;

    quint64 targetsAsked_ = 0;
    int changeDepth_ = 0;

    QStackedLayout* pages_;
    QWidget* home_;
    HomeTitleBar* titleBar_;
    QWidget* mainRow_;
    LeftPane* leftPane_;
    PaneDivider* leftDivider_;
    PaneDivider* explorerDivider_;
    QWidget* explorer_;
    QVBoxLayout* explorerLayout_;
    NoWorkspaceNote* noWorkspace_;
    HomeTabBar* tabBar_;
    QStackedWidget* tabArea_;
    EmptyPane* emptyPane_;
    QVBoxLayout* homeLayout_;
    QPointer<ProjectTree> projectTree_;
    QPointer<SessionListPage> board_;
    QPointer<FileTreePane> fileTree_;
    AccountStatusBar* statusBar_ = nullptr;
    widgets::Toast* snack_;
    // The pane view that was last given the keyboard focus.
    QPointer<QWidget> focusTarget_;
    bool refocus_ = false;

    std::unordered_map<const SessionTab*, Body> bodies_;
    // Views of panes whose session was still being created when the pane
    // went out of sight, by pane.
    QMultiHash<const TabPane*, QPointer<QWidget>> kept_;
};

}  // namespace vk::screens
