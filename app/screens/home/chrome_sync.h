#pragma once

#include <functional>
#include <optional>

#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include "net/records.h"
#include "screens/home/home_state.h"

class QVBoxLayout;
class QWidget;

namespace vk::config {
class Settings;
}

namespace vk::screens {

class AccountStatusBar;
class FileTreePane;
class HomeRequests;
class HomeSessions;
class HomeTabBar;
class HomeTitleBar;
class LeftPane;
class NoWorkspaceNote;
class PaneDivider;
class ProjectTree;
class SessionListPage;
class SettingsPage;

// Keeps what surrounds the tabs in step with the state: the title bar; which
// side panes fit and how wide they are; the left pane's project tree or
// board and the explorer's file tree, each made when shown and gone when
// hidden; the tab bar's chips and switches; the account status bar, remade
// for a new server.
class ChromeSync {
public:
    struct Widgets {
        QWidget* window;
        QVBoxLayout* homeLayout;
        HomeTitleBar* titleBar;
        LeftPane* leftPane;
        PaneDivider* leftDivider;
        QWidget* explorer;
        QVBoxLayout* explorerLayout;
        PaneDivider* explorerDivider;
        NoWorkspaceNote* noWorkspace;
        HomeTabBar* tabBar;
    };
    // What the pieces made here run.
    struct Actions {
        std::function<void(const net::Workspace&)> selectWorkspace;
        std::function<void(const QString& path, const QString& root)> openFile;
        std::function<void()> openBoard;
        std::function<void()> goToProjects;
        std::function<void(const QString& sessionId)> select;
        std::function<void(const std::optional<QStringList>& cmd, const QString& name,
                           const std::optional<QString>& cwd, const std::optional<QString>& accountId)>
            create;
        std::function<void(SettingsPage*)> pushPage;
        // The board's lists, which may open a session by themselves.
        std::function<void(const QList<net::SessionInfo>&)> boardSessions;
    };

    ChromeSync(HomeState& state, HomeRequests& requests, HomeSessions& sessions, config::Settings& settings,
               int projectRefreshMs, Widgets widgets, Actions actions);

    void syncSidePanes();
    // The tab bar, then the title bar.
    void syncBars();
    // After a new settings record (newServer: false) or a new connection.
    void followServer(bool newServer);

    // The title bar's text: the active tab's label, else the workspace's
    // name, else "velkaro".
    static QString title(const HomeState& state);

    ProjectTree* projectTree() const;
    SessionListPage* board() const;
    FileTreePane* fileTree() const;
    AccountStatusBar* statusBar() const { return statusBar_; }

private:
    void syncLeftPane(bool shown);
    void syncExplorer(bool shown);
    void dropTree();
    void makeTree();
    void makeBoard();

    HomeState& state_;
    HomeRequests& requests_;
    HomeSessions& sessions_;
    config::Settings& settings_;
    int projectRefreshMs_;
    Widgets w_;
    Actions actions_;
    QPointer<ProjectTree> projectTree_;
    QPointer<SessionListPage> board_;
    QPointer<FileTreePane> fileTree_;
    AccountStatusBar* statusBar_ = nullptr;
};

}  // namespace vk::screens
