/*
 * Copies the home state into the widgets around the tabs and passes what the user does there back
 * through the actions. The bars are filled anew on each sync, while the project tree, the board
 * and the file tree are made when first needed. QPointers hold those three and turn null when the
 * widget is deleted, so null is the test for making one. The tree and the board take turns as the
 * left pane's content, so the old one has to go before the new one is put in.
 */
#include "screens/home/chrome_sync.h"

#include <QtWidgets/QVBoxLayout>

#include "config/settings.h"
#include "l10n/app_localizations.h"
#include "net/server_connection.h"
#include "screens/accounts/account_status_bar.h"
#include "screens/board/session_list_page.h"
#include "screens/files/file_tree_pane.h"
#include "screens/home/chat_switch.h"
#include "screens/home/empty_pane.h"
#include "screens/home/home_requests.h"
#include "screens/home/home_sessions.h"
#include "screens/home/home_tab_bar.h"
#include "screens/home/home_title_bar.h"
#include "screens/home/left_pane.h"
#include "screens/home/pane_divider.h"
#include "screens/projects/project_tree.h"

namespace vk::screens {
namespace {

const l10n::AppLocalizations& t() { return l10n::appL10n(); }

}  // namespace

// Makes no widgets: the status bar comes with the first followServer, the side panes' contents
// with syncSidePanes. The references and widget pointers are kept, so what they name has to
// outlive this object.
ChromeSync::ChromeSync(HomeState& state, HomeRequests& requests, HomeSessions& sessions, config::Settings& settings,
                       int projectRefreshMs, Widgets widgets, Actions actions)
    : state_(state),
      requests_(requests),
      sessions_(sessions),
      settings_(settings),
      projectRefreshMs_(projectRefreshMs),
      w_(widgets),
      actions_(std::move(actions)) {}

QString ChromeSync::title(const HomeState& state) {
    if (TabPtr tab = state.active()) return tab->label(t());
    if (state.workspace) return state.workspace->name;
    return QStringLiteral("velkaro");
}

ProjectTree* ChromeSync::projectTree() const { return projectTree_.data(); }
SessionListPage* ChromeSync::board() const { return board_.data(); }
FileTreePane* ChromeSync::fileTree() const { return fileTree_.data(); }

void ChromeSync::syncBars() {
    const QList<TabPtr>& list = state_.tabs();
    const int current = state_.model.activeTab();
    QList<HomeTabBar::Chip> chips;
    for (qsizetype i = 0; i < list.size(); ++i) chips.append({list[i], list[i]->label(t()), i == current});
    w_.tabBar->showTabs(chips);

    const TabPtr tab = state_.active();
    // With no tab or a file tab the pane stays null, and every flag derived from it below is
    // false.
    const bool sessionTab = tab && !tab->isFile();
    const PanePtr pane = sessionTab ? tab->active() : nullptr;
    const bool chat = pane && pane->chat;
    const bool connected = pane && pane->sessionId;
    // An agent the sessions do not know becomes an empty name, which makes paneSupportsChat fall
    // back to the pane's command.
    const bool supported =
        connected && paneSupportsChat(sessions_.agentOf(pane->sessionId).value_or(QString()), pane->cmd);
    w_.tabBar->showSwitch(sessionTab, chat, chatSwitch(t(), sessionTab, chat, connected, supported));
    // A file tab shows no panes, so it offers no split.
    w_.tabBar->showSplit(sessionTab && tab->panes.size() < 2);
    const std::optional<net::Workspace>& workspace = state_.workspace;
    w_.tabBar->newSessionButton()->setFallbackCwd(workspace ? std::optional(workspace->path) : std::nullopt);
    w_.tabBar->newSessionButton()->setInitialSkipApprovals(state_.config.yoloAgents);

    // The last two flags tell which side panes are switched on, by a width above 0, and not
    // whether the window has room for them now.
    w_.titleBar->showState(title(state_), state_.model.canGoBack(), state_.model.canGoForward(), state_.leftWidth > 0,
                           state_.explorerWidth > 0);
}

void ChromeSync::syncSidePanes() {
    // Depends on the window's present width, so a resize needs another call. The stored widths are
    // only read here: a pane hidden for lack of room keeps its width for later.
    const VisiblePanes v = visiblePanes(state_.leftWidth, state_.explorerWidth, w_.window->width());
    w_.leftPane->setVisible(v.showLeft);
    w_.leftDivider->setVisible(v.showLeft);
    if (v.showLeft) w_.leftPane->setFixedWidth(int(state_.leftWidth));
    w_.explorer->setVisible(v.showExplorer);
    w_.explorerDivider->setVisible(v.showExplorer);
    if (v.showExplorer) w_.explorer->setFixedWidth(int(state_.explorerWidth));
    syncLeftPane(v.showLeft);
    syncExplorer(v.showExplorer);
}

void ChromeSync::dropTree() {
    if (!projectTree_) return;
    // Read before the tree is deleted, because makeTree gives the next tree these projects to open
    // with.
    state_.expandedProjects = projectTree_->expandedProjects();
    w_.leftPane->setContent(nullptr, false);
    delete projectTree_.data();
}

void ChromeSync::syncLeftPane(bool shown) {
    const bool wantBoard = shown && state_.showBoard;
    const bool wantTree = shown && !state_.showBoard;
    // Both removals come before anything is made: each empties the left pane, and would take out a
    // newly made tree or board if it ran later.
    if (!wantTree) dropTree();
    if (!wantBoard && board_) {
        w_.leftPane->setContent(nullptr, false);
        delete board_.data();
    }
    const std::optional<QString> workspaceId = state_.workspace ? std::optional(state_.workspace->id) : std::nullopt;
    if (wantTree) {
        if (!projectTree_)
            makeTree();
        else
            projectTree_->setSelectedWorkspaceId(workspaceId);
    }
    if (wantBoard) {
        if (!board_) makeBoard();
        // Repeated on every sync, also right after makeBoard, since the board's constructor is
        // given neither the targets nor the active session.
        board_->setTargets(state_.targets, workspaceId);
        TabPtr tab = state_.active();
        board_->setActiveSessionId(tab ? tab->activeSessionId() : std::nullopt);
    }
}

void ChromeSync::makeTree() {
    projectTree_ =
        new ProjectTree({.connection = &requests_.connection(),
                         .selectedWorkspaceId = state_.workspace ? std::optional(state_.workspace->id) : std::nullopt,
                         .onSelect = [this](const net::Workspace& w) { actions_.selectWorkspace(w); },
                         .onProjectsChanged =
                             [this] {
                                 // Looked up when the projects change, not when this tree is made:
                                 // syncSidePanes does the left pane before the explorer, so the
                                 // file tree may not exist yet.
                                 if (fileTree_) fileTree_->reload();
                             },
                         .initiallyExpanded = state_.expandedProjects,
                         .onExpansionChanged = [this] { state_.save(); },
                         .refreshIntervalMs = projectRefreshMs_});
    w_.leftPane->setContent(projectTree_, true);
}

void ChromeSync::makeBoard() {
    SessionListPage::Callbacks c;
    c.onOpenSession = [this](const QString& id) { actions_.select(id); };
    c.onCreateSession = [this](const std::optional<QStringList>& cmd, const QString& name,
                               const std::optional<QString>& cwd) { actions_.create(cmd, name, cwd, std::nullopt); };
    c.onGoToProjects = [this] { actions_.goToProjects(); };
    c.showSettingsPage = [this](SettingsPage* page) { actions_.pushPage(page); };
    board_ = new SessionListPage(settings_, requests_.connection(), c);
    // Only the board's lists may open a session by themselves.
    QObject::connect(board_, &SessionListPage::sessionsLoaded, w_.window,
                     [this](const QList<net::SessionInfo>& s) { actions_.boardSessions(s); });
    w_.leftPane->setContent(board_, false);
}

void ChromeSync::syncExplorer(bool shown) {
    const std::optional<net::Workspace>& workspace = state_.workspace;
    w_.noWorkspace->setVisible(!workspace);
    if (!workspace) {
        // Hidden and not deleted, so the same tree serves the next workspace through the root
        // check below.
        if (fileTree_) fileTree_->hide();
        return;
    }
    if (!fileTree_) {
        fileTree_ = new FileTreePane(
            requests_.connection(), workspace->path, workspace->name,
            [this](const net::FileEntry& entry) {
                // The root is read at the moment of opening: one tree moves between workspaces,
                // and a path captured here would stay that of the first.
                if (state_.workspace) actions_.openFile(entry.path, state_.workspace->path);
            },
            [this] { actions_.openBoard(); });
        // Remembers the path last given to the tree, so that setRoot runs only when the
        // workspace's path or name differs and not on every sync.
        fileTree_->setProperty("vkRoot", workspace->path);
        w_.explorerLayout->addWidget(fileTree_, 1);
    } else if (fileTree_->property("vkRoot").toString() != workspace->path || fileTree_->title() != workspace->name) {
        fileTree_->setProperty("vkRoot", workspace->path);
        fileTree_->setRoot(workspace->path, workspace->name);
    }
    fileTree_->setVisible(shown);
}

void ChromeSync::followServer(bool newServer) {
    if (!statusBar_ || newServer) {
        delete statusBar_;
        // An account with provider "codex" and label "work" starts the command "codex" in a
        // session named "codex · work", under that account's id and with no directory given.
        statusBar_ = new AccountStatusBar(requests_.connection(), [this](const net::AgentAccount& a) {
            actions_.create(QStringList{a.provider}, a.provider + QStringLiteral(" · ") + a.label, std::nullopt, a.id);
        });
        w_.homeLayout->addWidget(statusBar_);
    }
    if (board_) board_->setConfig(state_.config);
    // New settings alone stop here and leave the project tree as it is. For a new server dropTree
    // empties the left pane, and the next syncSidePanes makes the tree on the current connection.
    if (!newServer) return;
    // The tree and its requests belong to one server: a new one starts afresh.
    dropTree();
    // The board, the file tree and the file viewers follow the connection
    // themselves.
}

}  // namespace vk::screens
