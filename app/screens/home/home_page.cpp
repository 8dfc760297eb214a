#include "screens/home/home_page.h"

#include <algorithm>

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "config/settings.h"
#include "l10n/app_localizations.h"
#include "net/file_api.h"
#include "net/project_api.h"
#include "net/retry_delay.h"
#include "net/server_connection.h"
#include "screens/accounts/account_status_bar.h"
#include "screens/accounts/accounts_panel.h"
#include "screens/board/session_list_page.h"
#include "screens/chat/chat_pane.h"
#include "screens/files/file_tree_pane.h"
#include "screens/files/file_viewer.h"
#include "screens/home/empty_pane.h"
#include "screens/home/home_requests.h"
#include "screens/home/home_tab_bar.h"
#include "screens/home/home_title_bar.h"
#include "screens/home/left_pane.h"
#include "screens/home/pane_divider.h"
#include "screens/home/saved_layout.h"
#include "screens/home/side_panes.h"
#include "screens/home/tab_body.h"
#include "screens/home/tab_close_dialog.h"
#include "screens/projects/project_tree.h"
#include "screens/settings/settings_page.h"
#include "widgets/context_menu.h"
#include "widgets/toast.h"

namespace vk::screens {
namespace {

const l10n::AppLocalizations& t() { return l10n::appL10n(); }

QString projectOf(const QString& workspaceId) { return workspaceId.section(QLatin1Char(':'), 0, 0); }

// The view may have asked the server for a session.
const char* const kWasActive = "vkWasActive";
// The server has confirmed the view's session.
const char* const kAttached = "vkAttached";
// What the view's header shows: its label, and whether it has a close button.
const char* const kHeaderLabel = "vkHeaderLabel";
const char* const kHeaderClosable = "vkHeaderClosable";

}  // namespace

HomePage::HomePage(net::ServerConnection& connection, Options options, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      config_(options_.settings.current()),
      requests_(new HomeRequests(connection, this)),
      sessions_(new HomeSessions(*requests_, options_.pollIntervalMs, this)),
      layout_(new SavedLayout(
          options_.settings.stores(), options_.saveDelayMs, [this] { return viewState(); }, this)),
      leftWidth_(kLeftPaneDefaultWidth),
      explorerWidth_(kExplorerDefaultWidth) {
    setObjectName(QStringLiteral("homePage"));
    pages_ = new QStackedLayout(this);
    home_ = new QWidget;
    pages_->addWidget(home_);

    homeLayout_ = new QVBoxLayout(home_);
    homeLayout_->setContentsMargins(0, 0, 0, 0);
    homeLayout_->setSpacing(0);

    titleBar_ = new HomeTitleBar({.back = [this] { navigate(-1); },
                                  .forward = [this] { navigate(1); },
                                  .toggleLeft = [this] { toggleLeftPane(); },
                                  .toggleExplorer = [this] { toggleExplorer(); },
                                  .settings = [this] { openSettings(); }});
    titleBar_->setFixedHeight(kTitleBarHeight);
    homeLayout_->addWidget(titleBar_);

    mainRow_ = new QWidget;
    auto* row = new QHBoxLayout(mainRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    leftPane_ = new LeftPane({.addProject = [this] { if (projectTree_) projectTree_->addProject(); },
                              .openBoard = [this] { openBoard(true); }});
    leftDivider_ = new PaneDivider([this](double delta) { dragPane(true, delta); });
    auto* centre = new QWidget;
    centre->setObjectName(QStringLiteral("centre"));
    auto* column = new QVBoxLayout(centre);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    tabBar_ = new HomeTabBar({.click = [this](const TabPtr& tab) { clickTab(int(tabs().indexOf(tab))); },
                              .close = [this](const TabPtr& tab) { closeTab(int(tabs().indexOf(tab))); },
                              .menu = [this](const TabPtr& tab, const QPoint& at) { tabMenu(tab, at); },
                              .create = [this](const platform::AgentChoice& choice, const std::optional<QString>& cwd,
                                               bool skip) { createFrom(choice, cwd, skip); },
                              .setChat = [this](bool on) { setChat(on); },
                              .split = [this](SplitAxis axis) { splitActive(axis); }});
    tabBar_->setFixedHeight(kTabBarHeight);
    tabArea_ = new QStackedWidget;
    tabArea_->setObjectName(QStringLiteral("tabArea"));
    emptyPane_ = new EmptyPane([this](const platform::AgentChoice& choice) { createFromChoice(choice); });
    tabArea_->addWidget(emptyPane_);
    column->addWidget(tabBar_);
    column->addWidget(tabArea_, 1);
    explorerDivider_ = new PaneDivider([this](double delta) { dragPane(false, delta); });
    explorer_ = new QWidget;
    explorer_->setObjectName(QStringLiteral("explorer"));
    explorerLayout_ = new QVBoxLayout(explorer_);
    explorerLayout_->setContentsMargins(0, 0, 0, 0);
    explorerLayout_->setSpacing(0);
    noWorkspace_ = new NoWorkspaceNote;
    explorerLayout_->addWidget(noWorkspace_);
    row->addWidget(leftPane_);
    row->addWidget(leftDivider_);
    row->addWidget(centre, 1);
    row->addWidget(explorerDivider_);
    row->addWidget(explorer_);
    homeLayout_->addWidget(mainRow_, 1);
    // The row asks only for the centre's room: the side panes give way as
    // the window narrows (syncSidePanes) instead of holding the window wide,
    // and what the centre holds fits itself to the room it gets.
    mainRow_->setMinimumWidth(int(kCentreMinWidth));
    centre->setMinimumWidth(int(kCentreMinWidth));

    snack_ = new widgets::Toast(home_, {});

    connect(sessions_, &HomeSessions::polled, this,
            [this](const QList<net::SessionInfo>& list) { onSessionsLoaded(list, false); });
    qApp->installEventFilter(this);
    connection.follow(this, [this](net::ServerConnection&) {
        rebuildServerPieces(true);
        sync();
    });
    connect(&options_.settings, &config::Settings::applied, this, [this](const config::AppConfig& c) { setConfig(c); });
    rebuildServerPieces(true);
    // The saved layout is read before anything is shown: the first sync
    // builds the project tree, with the projects the user had expanded. The
    // poll starts once it is restored.
    restoreView([this] { sessions_->startPolling(); });
}

HomePage::~HomePage() {
    qApp->removeEventFilter(this);
    // A change that asked for a save in the last moments is written now
    // rather than lost with the window.
    if (layout_->pending()) layout_->write();
    // Answers still on their way go with their clients; the views go before
    // the state their callbacks reach.
    requests_->clear();
    for (auto& [tab, body] : bodies_) delete body.widget;
    bodies_.clear();
    for (const QPointer<QWidget>& view : kept_) delete view.data();
    kept_.clear();
    delete home_;
    while (pages_->count() > 0) delete pages_->widget(0);
}

bool HomePage::savePending() const { return layout_->pending(); }

QString HomePage::title() const {
    if (TabPtr tab = active()) return tab->label(t());
    if (workspace_) return workspace_->name;
    return QStringLiteral("velkaro");
}

config::ViewState HomePage::viewState() const {
    config::ViewState state;
    SavedLayout::saveTabs(model_, state);
    state.leftWidth = leftWidth_;
    state.explorerWidth = explorerWidth_;
    state.showBoard = showBoard_;
    if (workspace_) state.workspaceId = workspace_->id;
    if (projectTree_) state.expandedProjects = projectTree_->expandedProjects();
    return state;
}

void HomePage::change(const std::function<void()>& apply) {
    ++changeDepth_;
    apply();
    --changeDepth_;
    if (changeDepth_ == 0) sync();
}

void HomePage::activate(int index) {
    change([&] {
        if (model_.activate(index)) saveView();
    });
}

void HomePage::clickTab(int index) {
    if (index < 0 || index >= tabs().size()) return;
    change([&] { model_.click(index); });
}

// The model says whether anything changed; only then is the window synced.
void HomePage::navigate(int delta) {
    if (model_.navigate(delta)) change([] {});
}

void HomePage::splitActive(SplitAxis axis) {
    if (model_.splitActive(axis)) change([] {});
}

void HomePage::focusPane(const TabPtr& tab, int index) {
    if (model_.focusPane(tab, index)) change([] {});
}

void HomePage::setChat(bool on) {
    TabPtr tab = active();
    if (!tab || tab->isFile()) return;
    PanePtr pane = tab->active();
    if (!pane || pane->chat == on) return;
    change([&] { pane->chat = on; });
    saveView();
    // The click left the keys on the switch: they go to what the pane shows
    // now, the composer, or the terminal of a session without chat.
    if (auto* terminal = dynamic_cast<panes::TerminalPaneBase*>(paneView(pane.get()))) {
        focusTarget_ = terminal;
        focusActivePane();
    } else if (QWidget* shown = paneView(pane.get())) {
        shown->setFocus(Qt::OtherFocusReason);
    }
}

void HomePage::tabMenu(const TabPtr& tab, const QPoint& globalPos) {
    const QList<TabPtr>& list = tabs();
    if (!list.contains(tab)) return;
    std::weak_ptr<SessionTab> weak = tab;
    auto indexOf = [this, weak] { return int(tabs().indexOf(weak.lock())); };
    QList<widgets::ContextMenuAction> actions;
    actions.append({t().pick("開く", "Open"), [this, indexOf] { clickTab(indexOf()); }});
    if (!tab->isFile()) {
        const bool canSplit = tab->panes.size() < 2;
        for (SplitAxis axis : {SplitAxis::Horizontal, SplitAxis::Vertical}) {
            const QString label = axis == SplitAxis::Horizontal ? t().pick("左右に分割", "Split left / right")
                                                                : t().pick("上下に分割", "Split top / bottom");
            std::function<void()> run;
            if (canSplit)
                run = [this, indexOf, axis] {
                    const int i = indexOf();
                    if (i < 0) return;
                    clickTab(i);
                    splitActive(axis);
                };
            actions.append({label, run});
        }
    }
    actions.append({t().pick("タブを閉じる", "Close tab"), [this, indexOf] { closeTab(indexOf()); }});
    widgets::showContextActions(this, globalPos, actions);
}

void HomePage::confirmClose(bool running, const QStringList& labels, const QString& title,
                            std::function<void()> confirmed) {
    // A child of the home window: gone with it, so a late answer does nothing.
    auto* dialog = new TabCloseDialog(title, labels, running, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [confirmed = std::move(confirmed)](int answer) {
        if (answer == QDialog::Accepted) confirmed();
    });
    dialog->open();
}

void HomePage::closePane(const TabPtr& tab, int index) {
    if (!tab || index < 0 || index >= tab->panes.size()) return;
    PanePtr pane = tab->panes[index];
    if (!pane->sessionId) {
        // A session it may still be creating is stopped when it arrives.
        pane->closed = true;
        change([&] { tab->closePane(index); });
        return;
    }
    const QString id = *pane->sessionId;
    std::weak_ptr<SessionTab> weakTab = tab;
    confirmClose(sessions_->isRunning(id), {sessions_->label(id)}, t().pick("ペインを閉じる", "Close pane"),
                 [this, weakTab, pane] {
                     TabPtr tab = weakTab.lock();
                     const int now = tab ? tab->indexOf(pane.get()) : -1;
                     if (now < 0) return;
                     const std::optional<QString> id = pane->sessionId;
                     if (tab->panes.size() > 1) change([&] { tab->closePane(now); });
                     if (id) killSessions({*id});
                 });
}

void HomePage::closeTab(int index) {
    const QList<TabPtr>& list = tabs();
    if (index < 0 || index >= list.size()) return;
    TabPtr tab = list[index];
    QStringList ids;
    for (const PanePtr& pane : tab->panes)
        if (pane->sessionId) ids.append(*pane->sessionId);
    if (ids.isEmpty()) {
        for (const PanePtr& pane : tab->panes) pane->closed = true;
        removeTab(index);
        return;
    }
    bool running = false;
    QStringList labels;
    for (const QString& id : ids) {
        running = running || sessions_->isRunning(id);
        labels.append(sessions_->label(id));
    }
    const QString key = workspaceKey();
    std::weak_ptr<SessionTab> weak = tab;
    confirmClose(running, labels, t().pick("タブを閉じる", "Close tab"), [this, weak, key] {
        TabPtr tab = weak.lock();
        if (!tab || key != workspaceKey()) return;
        const int now = int(tabs().indexOf(tab));
        if (now < 0) return;
        // A pane may have got its session while the dialog was open.
        QStringList ids;
        for (const PanePtr& pane : tab->panes) {
            if (pane->sessionId)
                ids.append(*pane->sessionId);
            else
                pane->closed = true;
        }
        removeTab(now);
        killSessions(ids);
    });
}

void HomePage::removeTab(int index) {
    if (index < 0 || index >= tabs().size()) return;
    change([&] { model_.removeTab(index); });
    saveView();
}

void HomePage::killSessions(QStringList ids) {
    sessions_->stop(std::move(ids), [this](const QString& error) {
        showSnack(t().pick("セッションを停止できませんでした: ", "Could not stop the session: ") + error);
    });
}

void HomePage::openFile(const QString& path, const std::optional<QString>& root,
                        const std::optional<QString>& sessionId) {
    const QString key = workspaceKey();
    requests_->files().read(path, root, sessionId,
                            [this, key, path, root, sessionId](net::ApiResult<net::FileContent> result) {
                                if (!result.ok()) {
                                    showSnack(t().pick("開けませんでした", "Could not open") + QStringLiteral(": ") +
                                              result.error().message());
                                    return;
                                }
                                if (key != workspaceKey()) return;
                                const net::FileContent& content = result.value();
                                const QString tabPath = content.canonicalPath.value_or(path);
                                change([&] {
                                    if (model_.openFile(tabPath, root, sessionId, content)) saveView();
                                });
                            });
}

void HomePage::createFromChoice(const platform::AgentChoice& choice) {
    createFrom(choice, std::nullopt, config_.yoloAgents);
}

void HomePage::createFrom(const platform::AgentChoice& choice, std::optional<QString> cwd, bool skipApprovals) {
    const std::optional<QStringList> cmd = choice.command(skipApprovals);
    const QString program = cmd && !cmd->isEmpty() ? cmd->first() : QString();
    if (!cwd && workspace_) cwd = workspace_->path;
    const QString key = workspaceKey();
    if (!HomeSessions::runsUnderAccount(program)) {
        startAt(cmd, choice.label, cwd, std::nullopt, key);
        return;
    }

    std::optional<QString> projectId;
    for (const widgets::SessionTarget& target : targets_) {
        if (cwd && target.path == *cwd) {
            projectId = projectOf(target.id);
            break;
        }
    }
    if (!projectId && workspace_ && cwd == workspace_->path) projectId = projectOf(workspace_->id);
    if (!projectId) {
        pickAccount(choice, cmd, cwd, program, key);
        return;
    }

    // Without the account the project names, nothing starts: a session under
    // another account (or none) would spend the wrong quota.
    auto failed = [this] {
        showSnack(t().pick("プロジェクトのアカウント設定を取得・保存できません。別のアカウントでは起動しません。",
                           "Could not load or save project accounts. No fallback account will be used."));
    };
    sessions_->projectAccount(*projectId, program, [=, this](const HomeSessions::Account& account) {
        switch (account.outcome) {
            case HomeSessions::Account::Outcome::Named:
                return startAt(cmd, choice.label + QStringLiteral(" · ") + account.label, cwd, account.id, key);
            case HomeSessions::Account::Outcome::Ask: return pickAccount(choice, cmd, cwd, program, key);
            case HomeSessions::Account::Outcome::Failed: return failed();
        }
    });
}

void HomePage::pickAccount(const platform::AgentChoice& choice, const std::optional<QStringList>& cmd,
                           const std::optional<QString>& cwd, const QString& provider, const QString& key) {
    if (key != workspaceKey()) return;
    // A child of the home window: an answer after it has gone starts nothing.
    auto* picker = new AccountsPanel(
        requests_->connection(), provider, true,
        [this, label = choice.label, cmd, cwd, key](const std::optional<net::AgentAccount>& account) {
            if (!account) return;
            if (account->id.isEmpty())
                startAt(cmd, label, cwd, std::nullopt, key);
            else
                startAt(cmd, label + QStringLiteral(" · ") + account->label, cwd, account->id, key);
        },
        this);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->open();
}

void HomePage::startAt(const std::optional<QStringList>& cmd, const QString& name, const std::optional<QString>& cwd,
                       const std::optional<QString>& accountId, const QString& key) {
    if (key != workspaceKey()) return;
    createAt(cmd, name, cwd, accountId);
}

void HomePage::createAt(const std::optional<QStringList>& cmd, const std::optional<QString>& name,
                        const std::optional<QString>& cwd, const std::optional<QString>& accountId) {
    change([&] {
        auto pane = std::make_shared<TabPane>();
        pane->cmd = cmd;
        pane->name = name;
        pane->cwd = cwd ? cwd : (workspace_ ? std::optional<QString>(workspace_->path) : std::nullopt);
        pane->accountId = accountId;
        model_.open(SessionTab::session(pane));
    });
    saveView();
}

void HomePage::select(const QString& sessionId) {
    change([&] {
        if (model_.select(sessionId)) saveView();
    });
}

void HomePage::bindSession(const PanePtr& pane, const QString& sessionId) {
    releaseKept(pane.get());
    if (pane->closed) {
        // Its tab was closed while the session was being created.
        killSessions({sessionId});
        return;
    }
    if (pane->sessionId == sessionId) return;
    change([&] { pane->sessionId = sessionId; });
    // Saved now, so that a restart attaches to this session instead of
    // starting the agent a second time.
    saveView();
}

void HomePage::refreshSessions() { sessions_->refresh(); }

void HomePage::onSessionsLoaded(const QList<net::SessionInfo>& sessions, bool autoSelect) {
    // A list that changes nothing the window shows (the agents and names of
    // the sessions in its panes) leaves the window as it is.
    const bool watched = sessions_->watch(model_.shownSessionIds());
    const bool shown = sessions_->take(sessions);
    if (fillPaneNames() || shown || watched) change([] {});
    if (!autoSelect || autoSelected_ || !tabs().isEmpty() || sessions.isEmpty()) return;
    autoSelected_ = true;
    const net::SessionInfo* pick = &sessions.first();
    for (const net::SessionInfo& s : sessions) {
        if (s.isRunning()) {
            pick = &s;
            break;
        }
    }
    select(pick->id);
}

bool HomePage::fillPaneNames() {
    bool filled = false;
    for (const TabPtr& tab : tabs()) {
        for (const PanePtr& pane : tab->panes) {
            if (!pane->sessionId || (pane->name && !pane->name->isEmpty())) continue;
            const QString name = sessions_->nameOf(*pane->sessionId);
            if (name.isEmpty()) continue;
            pane->name = name;
            filled = true;
        }
    }
    return filled;
}

void HomePage::selectWorkspace(const net::Workspace& workspace) {
    change([&] {
        workspace_ = workspace;
        model_.selectWorkspace(workspace.id);
    });
    if (fileTree_) fileTree_->reload();
    loadTargets();
    saveView();
}

void HomePage::loadTargets() {
    const quint64 number = ++targetsAsked_;
    auto listWorkspaces = [this, number](const QString& projectId) {
        requests_->projects().listWorkspaces(projectId,
                                             [this, number](const net::ApiResult<QList<net::Workspace>>& result) {
                                                 if (!result.ok() || number != targetsAsked_) return;
                                                 QList<widgets::SessionTarget> targets;
                                                 for (const net::Workspace& w : result.value())
                                                     targets.append({w.id, w.name, w.path});
                                                 change([&] { targets_ = targets; });
                                             });
    };
    if (workspace_) return listWorkspaces(projectOf(workspace_->id));
    requests_->projects().listProjects(
        [this, number, listWorkspaces](const net::ApiResult<QList<net::Project>>& result) {
            if (!result.ok() || result.value().isEmpty() || number != targetsAsked_) return;
            listWorkspaces(result.value().first().id);
        });
}

void HomePage::dragPane(bool left, double delta) {
    change([&] {
        const double w = draggedPaneWidth(left, delta, leftWidth_, explorerWidth_, width());
        (left ? leftWidth_ : explorerWidth_) = w;
    });
    saveView();
}

void HomePage::toggleLeftPane() {
    change([&] { leftWidth_ = leftWidth_ > 0 ? 0 : kLeftPaneDefaultWidth; });
}

void HomePage::toggleExplorer() {
    change([&] { explorerWidth_ = explorerWidth_ > 0 ? 0 : kExplorerDefaultWidth; });
}

void HomePage::openBoard(bool save) {
    change([&] {
        showBoard_ = true;
        leftWidth_ = boardWidth(explorerWidth_, width());
    });
    if (save) saveView();
}

void HomePage::goToProjects() {
    change([&] {
        showBoard_ = false;
        leftWidth_ = kLeftPaneDefaultWidth;
    });
    saveView();
}

void HomePage::openSettings() { pushPage(new SettingsPage(options_.settings, false)); }

void HomePage::pushPage(QWidget* page) {
    if (auto* settings = dynamic_cast<SettingsPage*>(page)) settings->setOnBack([this] { popPage(); });
    pages_->addWidget(page);
    pages_->setCurrentWidget(page);
}

void HomePage::popPage() {
    QWidget* page = pages_->currentWidget();
    if (page == home_) return;
    pages_->removeWidget(page);
    page->hide();
    page->deleteLater();
    pages_->setCurrentWidget(home_);
    // Hiding the page handed the focus to whatever came next in the chain.
    focusActivePane();
}

void HomePage::focusActivePane() {
    if (auto* view = dynamic_cast<panes::TerminalPaneBase*>(focusTarget_.data())) {
        // Becoming active is what moves the keyboard focus into a pane.
        view->setActive(false);
        view->setActive(true);
        return;
    }
    const TabPtr tab = active();
    if (!tab || tab->isFile()) return;
    if (QWidget* view = paneView(tab->active().get())) view->setFocus(Qt::OtherFocusReason);
}

QWidget* HomePage::pushedPage() const {
    QWidget* page = pages_->currentWidget();
    return page == home_ ? nullptr : page;
}

void HomePage::setConfig(const config::AppConfig& config) {
    config_ = config;
    // Open terminals, in sight or not, take the new colours and font at once.
    for (QWidget* widget : findChildren<QWidget*>())
        if (auto* pane = dynamic_cast<panes::TerminalPaneBase*>(widget)) pane->applySettings(config_);
    rebuildServerPieces(false);
    sync();
}

void HomePage::rebuildServerPieces(bool newServer) {
    if (!statusBar_ || newServer) {
        delete statusBar_;
        statusBar_ = new AccountStatusBar(requests_->connection(), [this](const net::AgentAccount& a) {
            createAt(QStringList{a.provider}, a.provider + QStringLiteral(" · ") + a.label, std::nullopt, a.id);
        });
        homeLayout_->addWidget(statusBar_);
    }
    if (board_) board_->setConfig(config_);
    if (!newServer) return;
    // The tree and its requests belong to one server: a new one starts afresh.
    if (projectTree_) {
        expandedProjects_ = projectTree_->expandedProjects();
        leftPane_->setContent(nullptr, false);
        delete projectTree_.data();
    }
    // The board, the file tree and the file viewers follow the connection
    // themselves.
}

void HomePage::saveView() { layout_->schedule(); }

void HomePage::restoreView(std::function<void()> done) {
    const config::ViewState state = layout_->load();
    expandedProjects_ = state.expandedProjects;
    change([&] {
        leftWidth_ = state.leftWidth;
        explorerWidth_ = state.explorerWidth;
        showBoard_ = state.showBoard;
        SavedLayout::restoreTabs(state, model_);
    });
    if (!state.workspaceId) return done();
    restoreWorkspace(*state.workspaceId, 0, std::move(done));
}

void HomePage::restoreWorkspace(const QString& id, int failures, std::function<void()> done) {
    requests_->projects().listWorkspaces(projectOf(id), [this, id, failures,
                                                         done](const net::ApiResult<QList<net::Workspace>>& result) {
        if (!result.ok() && net::unreachable(result.error())) {
            // A window opened before the server came up: asked again, as the
            // panes reconnect, until the user has picked a workspace.
            QTimer::singleShot(net::retryDelayMs(failures), this, [this, id, failures] {
                if (!workspace_) restoreWorkspace(id, failures + 1, {});
            });
        } else if (result.ok()) {
            for (const net::Workspace& w : result.value()) {
                if (w.id != id) continue;
                selectWorkspace(w);
                change([&] {
                    if (activeTab() == -1 && !tabs().isEmpty()) activate(0);
                    if (activeTab() >= 0) activate(activeTab());
                });
                break;
            }
        }
        if (done) done();
    });
}

void HomePage::sync() {
    // The panes' sessions are looked up once per list, not once per look-up.
    sessions_->watch(model_.shownSessionIds());
    syncSidePanes();
    syncTabArea();
    syncTabBar();
    syncTitleBar();
    if (!refocus_) return;
    refocus_ = false;
    // After this turn: a pane that was just shown, and still connecting,
    // may take the focus once shown.
    QTimer::singleShot(0, this, [this] {
        if (dynamic_cast<panes::TerminalPaneBase*>(focusTarget_.data())) focusActivePane();
    });
}

void HomePage::syncTitleBar() {
    titleBar_->showState(title(), model_.canGoBack(), model_.canGoForward(), leftWidth_ > 0, explorerWidth_ > 0);
}

void HomePage::syncSidePanes() {
    const VisiblePanes v = visiblePanes(leftWidth_, explorerWidth_, width());
    leftPane_->setVisible(v.showLeft);
    leftDivider_->setVisible(v.showLeft);
    if (v.showLeft) leftPane_->setFixedWidth(int(leftWidth_));
    explorer_->setVisible(v.showExplorer);
    explorerDivider_->setVisible(v.showExplorer);
    if (v.showExplorer) explorer_->setFixedWidth(int(explorerWidth_));
    syncLeftPane(v.showLeft);
    syncExplorer(v.showExplorer);
}

void HomePage::syncLeftPane(bool shown) {
    const bool wantBoard = shown && showBoard_;
    const bool wantTree = shown && !showBoard_;
    if (!wantTree && projectTree_) {
        expandedProjects_ = projectTree_->expandedProjects();
        leftPane_->setContent(nullptr, false);
        delete projectTree_.data();
    }
    if (!wantBoard && board_) {
        leftPane_->setContent(nullptr, false);
        delete board_.data();
    }
    if (wantTree) {
        if (!projectTree_) {
            projectTree_ =
                new ProjectTree({.connection = &requests_->connection(),
                                 .selectedWorkspaceId = workspace_ ? std::optional(workspace_->id) : std::nullopt,
                                 .onSelect = [this](const net::Workspace& w) { selectWorkspace(w); },
                                 .onProjectsChanged =
                                     [this] {
                                         if (fileTree_) fileTree_->reload();
                                     },
                                 .initiallyExpanded = expandedProjects_,
                                 .onExpansionChanged = [this] { saveView(); },
                                 .refreshIntervalMs = options_.projectRefreshMs});
            leftPane_->setContent(projectTree_, true);
        } else {
            projectTree_->setSelectedWorkspaceId(workspace_ ? std::optional(workspace_->id) : std::nullopt);
        }
    }
    if (wantBoard) {
        if (!board_) {
            SessionListPage::Callbacks c;
            c.onOpenSession = [this](const QString& id) { select(id); };
            c.onCreateSession = [this](const std::optional<QStringList>& cmd, const QString& name,
                                       const std::optional<QString>& cwd) { createAt(cmd, name, cwd); };
            c.onGoToProjects = [this] { goToProjects(); };
            c.showSettingsPage = [this](SettingsPage* page) { pushPage(page); };
            board_ = new SessionListPage(options_.settings, requests_->connection(), c);
            // Only the board's lists may open a session by themselves.
            connect(board_, &SessionListPage::sessionsLoaded, this,
                    [this](const QList<net::SessionInfo>& s) { onSessionsLoaded(s, true); });
            leftPane_->setContent(board_, false);
        }
        board_->setTargets(targets_, workspace_ ? std::optional(workspace_->id) : std::nullopt);
        TabPtr tab = active();
        board_->setActiveSessionId(tab ? tab->activeSessionId() : std::nullopt);
    }
}

void HomePage::syncExplorer(bool shown) {
    noWorkspace_->setVisible(!workspace_);
    if (!workspace_) {
        if (fileTree_) fileTree_->hide();
        return;
    }
    if (!fileTree_) {
        fileTree_ = new FileTreePane(
            requests_->connection(), workspace_->path, workspace_->name,
            [this](const net::FileEntry& entry) {
                if (workspace_) openFile(entry.path, workspace_->path, std::nullopt);
            },
            [this] { openBoard(false); });
        fileTree_->setProperty("vkRoot", workspace_->path);
        explorerLayout_->addWidget(fileTree_, 1);
    } else if (fileTree_->property("vkRoot").toString() != workspace_->path ||
               fileTree_->title() != workspace_->name) {
        fileTree_->setProperty("vkRoot", workspace_->path);
        fileTree_->setRoot(workspace_->path, workspace_->name);
    }
    fileTree_->setVisible(shown);
}

void HomePage::syncTabBar() {
    const QList<TabPtr>& list = tabs();
    const int current = activeTab();
    QList<HomeTabBar::Chip> chips;
    for (qsizetype i = 0; i < list.size(); ++i) chips.append({list[i], list[i]->label(t()), i == current});
    tabBar_->showTabs(chips);

    const TabPtr tab = active();
    const bool sessionTab = tab && !tab->isFile();
    const PanePtr pane = sessionTab ? tab->active() : nullptr;
    const bool chat = pane && pane->chat;
    const bool connected = pane && pane->sessionId;
    const bool supported =
        connected && paneSupportsChat(sessions_->agentOf(pane->sessionId).value_or(QString()), pane->cmd);
    tabBar_->showSwitch(sessionTab, chat, chatSwitch(t(), sessionTab, chat, connected, supported));
    // A file tab shows no panes, so it offers no split.
    tabBar_->showSplit(sessionTab && tab->panes.size() < 2);
    tabBar_->newSessionButton()->setFallbackCwd(workspace_ ? std::optional(workspace_->path) : std::nullopt);
    tabBar_->newSessionButton()->setInitialSkipApprovals(config_.yoloAgents);
}

void HomePage::syncTabArea() {
    emptyPane_->setWorkspace(workspace_);
    const QList<TabPtr>& list = tabs();
    // Bodies of tabs that are gone, or of another workspace, go with their views.
    for (auto it = bodies_.begin(); it != bodies_.end();) {
        TabPtr tab = it->second.tab.lock();
        if (tab && list.contains(tab)) {
            ++it;
            continue;
        }
        dropBody(it->second);
        it = bodies_.erase(it);
    }
    const TabPtr shown = active();
    for (const TabPtr& tab : list) {
        Body& body = bodies_[tab.get()];
        if (!body.widget) {
            body.tab = tab;
            body.widget = new TabBody;
            tabArea_->addWidget(body.widget);
        }
        syncBody(body, tab, tab == shown);
    }
    tabArea_->setCurrentWidget(shown ? static_cast<QWidget*>(bodies_[shown.get()].widget) : emptyPane_);
}

void HomePage::syncBody(Body& body, const TabPtr& tab, bool activeTab) {
    if (tab->isFile()) {
        if (!body.widget->fileView()) {
            std::weak_ptr<SessionTab> weak = tab;
            auto* viewer = new FileViewer(
                requests_->connection(), {*tab->filePath, tab->fileRoot, tab->fileSessionId},
                [this, weak] { closeTab(int(tabs().indexOf(weak.lock()))); }, tab->fileContent);
            viewer->setObjectName(QStringLiteral("file-") + *tab->filePath);
            body.widget->setFileView(viewer);
        }
        return;
    }
    for (auto it = body.cells.begin(); it != body.cells.end();) {
        if (tab->indexOf(it->first) >= 0) {
            ++it;
            continue;
        }
        PaneCell* cell = it->second;
        dropView(cell->takeContent(), cell->pane());
        delete cell;
        it = body.cells.erase(it);
    }
    QList<PaneCell*> cells;
    for (qsizetype i = 0; i < tab->panes.size(); ++i) {
        const PanePtr& pane = tab->panes[i];
        PaneCell*& cell = body.cells[pane.get()];
        if (!cell) cell = new PaneCell(pane, body.widget);
        cells.append(cell);
        syncCell(cell, tab, int(i), activeTab);
    }
    body.widget->arrange(cells, tab->splitAxis);
}

void HomePage::syncCell(PaneCell* cell, const TabPtr& tab, int index, bool activeTab) {
    const PanePtr& pane = cell->pane();
    const bool split = tab->panes.size() >= 2;
    const bool focused = split && index == tab->activeIndex();
    const bool isActive = activeTab && (tab->panes.size() == 1 || index == tab->activeIndex());
    const bool connected = pane->sessionId.has_value();
    const std::optional<QString> agent = sessions_->agentOf(pane->sessionId);
    const bool supported = connected && paneSupportsChat(agent.value_or(QString()), pane->cmd);

    if (pane->chat && supported) {
        const QString key = QStringLiteral("chat-") + pane->key();
        if (cell->contentKey() != key) {
            auto* chat = new ChatPane(requests_->connection(), *pane->sessionId, agent.value_or(QString()));
            chat->setObjectName(key);
            dropView(cell->setContent(key, chat), pane);
        }
    } else {
        // A pane that joins or leaves a split keeps its view, and with it its
        // connection, scroll position, selection and history; only its
        // header follows (the label, also a name the poll fills in later,
        // and the close button of a split pane).
        const QString key = pane->key();
        auto* shown = dynamic_cast<panes::TerminalPaneBase*>(cell->content());
        if (cell->contentKey() != key && shown && pane->sessionId && shown->sessionId() == pane->sessionId) {
            // The view that created the pane's session is attached to it
            // already: a new view would attach a second time and have the
            // server replay what this one shows.
            cell->rekey(key);
            shown->setObjectName(QStringLiteral("pane-") + key);
        } else if (cell->contentKey() != key) {
            std::unique_ptr<QWidget> view = makeTerminal(tab, pane, activeTab, focused);
            dropView(cell->setContent(key, view.release()), pane);
        }
        if (auto* view = dynamic_cast<panes::TerminalPaneBase*>(cell->content())) {
            const QString label = split ? pane->label(t()) : QString();
            if (view->property(kHeaderLabel).toString() != label || view->property(kHeaderClosable).toBool() != split) {
                view->setProperty(kHeaderLabel, label);
                view->setProperty(kHeaderClosable, split);
                view->setPaneHeader(label, split ? closePaneAction(tab, pane) : std::function<void()>());
            }
            // Every pane of the shown tab connects, so both halves of a split
            // show their sessions; once attached, only the active pane stays
            // active, as that is the one that takes the keys.
            const bool attached = view->property(kAttached).toBool();
            view->setPaneFocused(focused);
            view->setActive(isActive || (activeTab && !attached));
            if (isActive && focusTarget_ != view) {
                focusTarget_ = view;
                refocus_ = true;
            } else if (!isActive && focusTarget_ == view) {
                focusTarget_ = nullptr;
            }
            if (activeTab) view->setProperty(kWasActive, true);
        }
    }
    cell->setNotice(pane->chat && !supported ? chatUnavailableReason(t(), connected, supported) : std::nullopt);
    cell->setFocusFrame(focused);
}

std::unique_ptr<QWidget> HomePage::makeTerminal(const TabPtr& tab, const PanePtr& pane, bool connect, bool focused) {
    const bool split = tab->panes.size() >= 2;
    const QString label = split ? pane->label(t()) : QString();
    panes::PaneConfig paneConfig{.connection = &requests_->connection(),
                                 .backend = config_.terminalBackend,
                                 .look = panes::TerminalLook::of(config_),
                                 .cmd = pane->cmd.value_or(QStringList()),
                                 .name = pane->name.value_or(QString()),
                                 .cwd = pane->cwd.value_or(QString()),
                                 .sessionId = pane->sessionId,
                                 .accountId = pane->accountId,
                                 .isActive = connect,
                                 .paneLabel = label,
                                 .paneFocused = focused,
                                 .onClosePane = {},
                                 // The view holds its pane, so that a session named after the
                                 // pane's tab was closed still finds the closed mark.
                                 .onOpenFile = [this, pane](const QString& path) {
                                     if (pane->sessionId) openFile(path, std::nullopt, pane->sessionId);
                                 }};
    if (split) paneConfig.onClosePane = closePaneAction(tab, pane);
    std::unique_ptr<panes::TerminalPaneBase> view = options_.paneFactory(std::move(paneConfig), nullptr);
    panes::TerminalPaneBase* made = view.get();
    QObject::connect(made, &panes::TerminalPaneBase::sessionChanged, this, [this, pane, made](const QString& id) {
        made->setProperty(kAttached, true);
        // The program redraws for the pane, which is no work to tell of.
        if (board_) board_->sessionAttached(id);
        bindSession(pane, id);
        // An attached pane that is not the active one goes back to waiting.
        if (!pane->closed) sync();
    });
    view->setObjectName(QStringLiteral("pane-") + pane->key());
    view->setProperty(kHeaderLabel, label);
    view->setProperty(kHeaderClosable, split);
    return view;
}

std::function<void()> HomePage::closePaneAction(const TabPtr& tab, const PanePtr& pane) {
    std::weak_ptr<SessionTab> weakTab = tab;
    return [this, weakTab, pane] {
        TabPtr tab = weakTab.lock();
        if (tab) closePane(tab, tab->indexOf(pane.get()));
    };
}

void HomePage::dropBody(Body& body) {
    for (auto& [pane, cell] : body.cells) dropView(cell->takeContent(), cell->pane());
    delete body.widget;
    body.widget = nullptr;
    body.cells.clear();
}

void HomePage::dropView(QWidget* view, const PanePtr& pane) {
    if (!view) return;
    view->hide();
    view->setParent(home_);
    // A terminal that may have asked for a session which the server has not
    // named yet stays (out of sight) until it does: the session is then
    // recorded, or stopped when its tab was closed, instead of left running
    // unknown.
    if (!pane->sessionId && view->property(kWasActive).toBool() && dynamic_cast<panes::TerminalPaneBase*>(view)) {
        kept_.insert(pane.get(), view);
        QTimer::singleShot(options_.pendingPaneKeepMs, view, [view] { view->deleteLater(); });
        return;
    }
    view->deleteLater();
}

void HomePage::releaseKept(const TabPane* pane) {
    for (const QPointer<QWidget>& view : kept_.values(pane))
        if (view) view->deleteLater();
    kept_.remove(pane);
}

ProjectTree* HomePage::projectTree() const { return projectTree_.data(); }
SessionListPage* HomePage::board() const { return board_.data(); }
FileTreePane* HomePage::fileTree() const { return fileTree_.data(); }

QWidget* HomePage::shownBody() const { return tabArea_->currentWidget(); }

PaneCell* HomePage::paneCell(const TabPane* pane) const {
    for (const auto& [tab, body] : bodies_) {
        auto it = body.cells.find(pane);
        if (it != body.cells.end()) return it->second;
    }
    return nullptr;
}

QWidget* HomePage::paneView(const TabPane* pane) const {
    PaneCell* cell = paneCell(pane);
    return cell ? cell->content() : nullptr;
}

QWidget* HomePage::fileView(const SessionTab* tab) const {
    auto it = bodies_.find(tab);
    return it == bodies_.end() ? nullptr : it->second.widget->fileView();
}

void HomePage::showSnack(const QString& text) { snack_->showMessage(text); }

QString HomePage::snackText() const { return snack_->shownMessage(); }

bool HomePage::eventFilter(QObject* watched, QEvent* event) {
    // A press anywhere in a pane of a split tab makes it the active pane.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        for (auto* w = static_cast<QWidget*>(watched); w && w != this; w = w->parentWidget()) {
            auto* cell = dynamic_cast<PaneCell*>(w);
            if (!cell) continue;
            TabPtr tab = active();
            if (tab && tab->panes.size() > 1) focusPane(tab, tab->indexOf(cell->pane().get()));
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HomePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    syncSidePanes();
}

void HomePage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) sync();
}

}  // namespace vk::screens
