#pragma once

#include <memory>
#include <optional>

#include <QtWidgets/QWidget>

#include "platform/agent_choices.h"
#include "screens/home/chrome_sync.h"
#include "screens/home/home_state.h"
#include "screens/home/tab_views.h"

namespace vk::net {
class ServerConnection;
}
namespace vk::widgets {
class Toast;
}

namespace vk::screens {

class NewSessionFlow;
class PageStack;
class TabCommands;
class ViewMemory;

// The client's main screen once a server address and a token are set: the
// title bar, the left pane (project tree or board), the tabs of the selected
// workspace (one or two terminal or chat panes, or a file), the explorer and
// the account status bar. It owns the state (HomeState) and the parts that do
// the work, wired once: TabCommands, NewSessionFlow, ViewMemory (the layout,
// saved after changes and restored when the window is made), PageStack, the
// tab area's views (TabViews) and what surrounds them (ChromeSync). Every
// state change ends in one sync(), which reconciles the widgets with it.
class HomePage : public QWidget {
public:
    struct Options {
        // The root's, which outlive the window: their current record, then
        // every one applied later.
        config::Settings& settings;
        PaneFactory paneFactory = &panes::buildTerminalPane;
        int pollIntervalMs = 2000;
        int saveDelayMs = 400;
        int projectRefreshMs = 2000;
        // How long a pane whose session is still being created is kept after
        // its tab, pane or workspace went away.
        int pendingPaneKeepMs = 60000;
    };

    // connection: the root's connection to the server; the home window
    // follows it when another replaces it.
    HomePage(net::ServerConnection& connection, Options options, QWidget* parent = nullptr);
    ~HomePage() override;

    // The newest settings record, for every pane made from now on (a new
    // address or token comes as a new connection).
    void setConfig(const config::AppConfig& config);
    const config::AppConfig& config() const { return state_.config; }

    // The state.
    const std::optional<net::Workspace>& workspace() const { return state_.workspace; }
    const QList<TabPtr>& tabs() const { return state_.tabs(); }
    int activeTab() const { return state_.model.activeTab(); }
    TabPtr active() const { return state_.active(); }
    const QList<TabPtr>& tabsOf(const QString& key) const { return state_.model.tabsOf(key); }
    const QList<TabPtr>& history() const { return state_.model.history(); }
    int historyIndex() const { return state_.model.historyIndex(); }
    const QList<net::SessionInfo>& sessions() const;
    const QList<widgets::SessionTarget>& targets() const { return state_.targets; }
    double leftWidth() const { return state_.leftWidth; }
    double explorerWidth() const { return state_.explorerWidth; }
    bool showsBoard() const { return state_.showBoard; }
    bool savePending() const;
    QString title() const;

    // What the controls run (and the board, the tree, the panes).
    void selectWorkspace(const net::Workspace& workspace);
    void clickTab(int index);
    void navigate(int delta);
    void splitActive(SplitAxis axis);
    void closeTab(int index);
    void closePane(const TabPtr& tab, int index);
    void removeTab(int index);
    void focusPane(const TabPtr& tab, int index);
    void setChat(bool on);
    void openFile(const QString& path, const std::optional<QString>& root, const std::optional<QString>& sessionId);
    void createFrom(const platform::AgentChoice& choice, std::optional<QString> cwd, bool skipApprovals);
    void createAt(const std::optional<QStringList>& cmd, const std::optional<QString>& name,
                  const std::optional<QString>& cwd, const std::optional<QString>& accountId = std::nullopt);
    void select(const QString& sessionId);
    void onSessionsLoaded(const QList<net::SessionInfo>& sessions, bool autoSelect);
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
    HomeTitleBar* titleBar() const { return bars_.titleBar; }
    HomeTabBar* tabBar() const { return bars_.tabBar; }
    LeftPane* leftPane() const { return bars_.leftPane; }
    ProjectTree* projectTree() const;
    SessionListPage* board() const;
    FileTreePane* fileTree() const;
    AccountStatusBar* statusBar() const;
    EmptyPane* emptyPane() const { return views_->emptyPane(); }
    // The shown body of the tab area (the empty pane without tabs).
    QWidget* shownBody() const { return views_->shownBody(); }
    // A pane's terminal or chat view (current workspace only), or nullptr.
    QWidget* paneView(const TabPane* pane) const { return views_->paneView(pane); }
    PaneCell* paneCell(const TabPane* pane) const { return views_->paneCell(pane); }
    QWidget* fileView(const SessionTab* tab) const { return views_->fileView(tab); }
    QString snackText() const;  // empty while the snack bar is hidden
    // The page shown above the home window (the settings screen), or nullptr.
    QWidget* pushedPage() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    TabViews::Places buildWidgets();  // and where the tab area's views go
    void makeParts(const TabViews::Places& places);
    void sync();

    Options options_;
    HomeState state_;
    // Made first and gone last: the parts below send their requests through it.
    HomeRequests* requests_;
    HomeSessions* sessions_;

    QWidget* home_;
    // The widgets around the tabs, which ChromeSync keeps in step.
    ChromeSync::Widgets bars_;
    widgets::Toast* snack_;

    std::unique_ptr<PageStack> stack_;
    std::unique_ptr<ViewMemory> memory_;
    std::unique_ptr<ChromeSync> chrome_;
    std::unique_ptr<TabViews> views_;
    std::unique_ptr<TabCommands> commands_;
    std::unique_ptr<NewSessionFlow> newSessions_;
};

}  // namespace vk::screens
