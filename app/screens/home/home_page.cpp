/*
 * Builds the home window's widgets, holds the state they show and connects the parts that act on
 * it. A click or a call from a pane enters through one of the page's methods, which passes it to a
 * part or changes the state itself; sync() then brings the side panes, tab views and bars in line
 * with that state. Session lists arrive by polling and from the board and meet in
 * onSessionsLoaded. Construction runs in a fixed order: state callbacks, widgets, parts, signals,
 * then the restore of the saved layout, after which polling starts.
 */
#include "screens/home/home_page.h"

#include <QtCore/QEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include "config/settings.h"
#include "net/server_connection.h"
#include "screens/accounts/account_status_bar.h"
#include "screens/board/session_list_page.h"
#include "screens/files/file_tree_pane.h"
#include "screens/home/empty_pane.h"
#include "screens/home/home_requests.h"
#include "screens/home/home_sessions.h"
#include "screens/home/home_tab_bar.h"
#include "screens/home/home_title_bar.h"
#include "screens/home/left_pane.h"
#include "screens/home/new_session_flow.h"
#include "screens/home/page_stack.h"
#include "screens/home/pane_divider.h"
#include "screens/home/tab_body.h"
#include "screens/home/tab_commands.h"
#include "screens/home/view_memory.h"
#include "screens/projects/project_tree.h"
#include "screens/settings/settings_page.h"
#include "widgets/toast.h"

namespace vk::screens {
namespace {

constexpr int kTitleBarHeight = 34;
constexpr int kTabBarHeight = 34;

// Names the unnamed panes whose sessions have a name; true when it named one.
bool fillPaneNames(const QList<TabPtr>& tabs, const HomeSessions& sessions) {
    // Panes without a session and panes that already have a name are skipped, so a name once given
    // is not overwritten here. A session whose name is still empty leaves its pane unnamed until a
    // later list brings one.
    bool filled = false;
    for (const TabPtr& tab : tabs) {
        for (const PanePtr& pane : tab->panes) {
            if (!pane->sessionId || (pane->name && !pane->name->isEmpty())) continue;
            const QString name = sessions.nameOf(*pane->sessionId);
            if (name.isEmpty()) continue;
            pane->name = name;
            filled = true;
        }
    }
    return filled;
}

}  // namespace

HomePage::HomePage(net::ServerConnection& connection, Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), requests_(new HomeRequests(connection, this)) {
    setObjectName(QStringLiteral("homePage"));
    state_.config = options_.settings.current();
    sessions_ = new HomeSessions(*requests_, options_.pollIntervalMs, this);
    // These callbacks are stored before the parts they use exist. They capture the page and read
    // memory_ and snack_ when they run, so they must not be called until makeParts has returned.
    state_.sync = [this] { sync(); };
    state_.save = [this] { memory_->save(); };
    state_.snack = [this](const QString& text) { snack_->showMessage(text); };
    // The widgets are built first because the parts take pointers to them: bars_ is filled in as a
    // side effect, and the tab area's places come back as the argument.
    makeParts(buildWidgets());

    // Polled lists pass false, so they update the window without opening a session by themselves;
    // lists from the board pass true.
    connect(sessions_, &HomeSessions::polled, this,
            [this](const QList<net::SessionInfo>& list) { onSessionsLoaded(list, false); });
    // The filter sits on the application because a press is delivered to the innermost widget of a
    // pane, where the page itself would not see it.
    qApp->installEventFilter(this);
    // When another connection takes over, what surrounds the tabs is pointed at it before sync()
    // runs, so that the sync works with the new server.
    connection.follow(this, [this](net::ServerConnection&) {
        chrome_->followServer(true);
        sync();
    });
    connect(&options_.settings, &config::Settings::applied, this, [this](const config::AppConfig& c) { setConfig(c); });
    chrome_->followServer(true);
    // The saved layout is read before anything is shown: the first sync
    // builds the project tree, with the projects the user had expanded. The
    // poll starts once it is restored.
    memory_->restore([this] { sessions_->startPolling(); });
}

TabViews::Places HomePage::buildWidgets() {
    home_ = new QWidget;
    // The stack is made before views_. The callback reads the member when it runs, by which time
    // makeParts has set it.
    stack_ = std::make_unique<PageStack>(this, home_, [this] { views_->focusActivePane(); });
    bars_.window = this;
    bars_.homeLayout = new QVBoxLayout(home_);
    bars_.homeLayout->setContentsMargins(0, 0, 0, 0);
    bars_.homeLayout->setSpacing(0);

    // The bar gets callbacks instead of the page itself. Each one goes through a page method, so a
    // click and a direct call to that method take the same path.
    bars_.titleBar = new HomeTitleBar({.back = [this] { navigate(-1); },
                                       .forward = [this] { navigate(1); },
                                       .toggleLeft = [this] { toggleLeftPane(); },
                                       .toggleExplorer = [this] { toggleExplorer(); },
                                       .settings = [this] { openSettings(); }});
    bars_.titleBar->setFixedHeight(kTitleBarHeight);
    bars_.homeLayout->addWidget(bars_.titleBar);

    auto* mainRow = new QWidget;
    auto* row = new QHBoxLayout(mainRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    bars_.leftPane = new LeftPane({.addProject =
                                       [this] {
                                           if (ProjectTree* tree = projectTree()) tree->addProject();
                                       },
                                   .openBoard = [this] { openBoard(true); }});
    bars_.leftDivider = new PaneDivider([this](double delta) { dragPane(true, delta); });
    auto* centre = new QWidget;
    centre->setObjectName(QStringLiteral("centre"));
    auto* column = new QVBoxLayout(centre);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The bar's callbacks name a tab by its pointer, because positions shift as tabs are opened
    // and closed. The index is looked up at the time of the click, and is -1 for a tab that has
    // left the current list.
    bars_.tabBar =
        new HomeTabBar({.click = [this](const TabPtr& tab) { clickTab(int(tabs().indexOf(tab))); },
                        .close = [this](const TabPtr& tab) { closeTab(int(tabs().indexOf(tab))); },
                        .menu = [this](const TabPtr& tab, const QPoint& at) { commands_->menu(tab, at); },
                        .create = [this](const platform::AgentChoice& choice, const std::optional<QString>& cwd,
                                         bool skip) { createFrom(choice, cwd, skip); },
                        .setChat = [this](bool on) { setChat(on); },
                        .split = [this](SplitAxis axis) { splitActive(axis); }});
    bars_.tabBar->setFixedHeight(kTabBarHeight);
    auto* tabArea = new QStackedWidget;
    tabArea->setObjectName(QStringLiteral("tabArea"));
    // newSessions_ is still null here; the callback needs it at the time of a click, after
    // makeParts.
    auto* emptyPane = new EmptyPane([this](const platform::AgentChoice& choice) { newSessions_->fromChoice(choice); });
    tabArea->addWidget(emptyPane);
    column->addWidget(bars_.tabBar);
    column->addWidget(tabArea, 1);
    bars_.explorerDivider = new PaneDivider([this](double delta) { dragPane(false, delta); });
    bars_.explorer = new QWidget;
    bars_.explorer->setObjectName(QStringLiteral("explorer"));
    bars_.explorerLayout = new QVBoxLayout(bars_.explorer);
    bars_.explorerLayout->setContentsMargins(0, 0, 0, 0);
    bars_.explorerLayout->setSpacing(0);
    bars_.noWorkspace = new NoWorkspaceNote;
    bars_.explorerLayout->addWidget(bars_.noWorkspace);
    row->addWidget(bars_.leftPane);
    row->addWidget(bars_.leftDivider);
    // The centre has the row's only stretch factor, so extra width goes to the tabs and the side
    // panes keep their own widths.
    row->addWidget(centre, 1);
    row->addWidget(bars_.explorerDivider);
    row->addWidget(bars_.explorer);
    bars_.homeLayout->addWidget(mainRow, 1);
    // The row asks only for the centre's room: the side panes give way as
    // the window narrows (ChromeSync::syncSidePanes) instead of holding the
    // window wide, and what the centre holds fits itself to the room it gets.
    mainRow->setMinimumWidth(int(kCentreMinWidth));
    centre->setMinimumWidth(int(kCentreMinWidth));

    snack_ = new widgets::Toast(home_, {});
    // The home widget doubles as the parking place for the views, which keeps parked views among
    // the page's descendants, where setConfig finds them.
    return {.page = this, .parking = home_, .area = tabArea, .emptyPane = emptyPane};
}

// The parts share one HomeState by reference and reach each other through callbacks that capture
// the page. A callback may therefore name a part made further down, as long as no constructor here
// runs it.
void HomePage::makeParts(const TabViews::Places& places) {
    commands_ = std::make_unique<TabCommands>(state_, *requests_, *sessions_, this);
    newSessions_ = std::make_unique<NewSessionFlow>(state_, *requests_, *sessions_, this);
    memory_ = std::make_unique<ViewMemory>(
        state_, *requests_, options_.settings.stores(), options_.saveDelayMs, this,
        ViewMemory::Hooks{.expandedProjects = [this]() -> std::optional<QStringList> {
                              // No value means that there is no tree to ask, which differs from an
                              // empty list, where a tree exists with nothing expanded.
                              if (ProjectTree* tree = projectTree()) return tree->expandedProjects();
                              return std::nullopt;
                          },
                          .selectWorkspace = [this](const net::Workspace& w) { selectWorkspace(w); },
                          .activate = [this](int index) { commands_->activate(index); }});
    chrome_ = std::make_unique<ChromeSync>(
        state_, *requests_, *sessions_, options_.settings, options_.projectRefreshMs, bars_,
        ChromeSync::Actions{
            .selectWorkspace = [this](const net::Workspace& w) { selectWorkspace(w); },
            .openFile = [this](const QString& path, const QString& root) { openFile(path, root, std::nullopt); },
            .openBoard = [this] { openBoard(false); },
            .goToProjects = [this] { goToProjects(); },
            .select = [this](const QString& id) { select(id); },
            .create = [this](const std::optional<QStringList>& cmd, const QString& name,
                             const std::optional<QString>& cwd,
                             const std::optional<QString>& accountId) { createAt(cmd, name, cwd, accountId); },
            .pushPage = [this](SettingsPage* page) { stack_->push(page); },
            .boardSessions = [this](const QList<net::SessionInfo>& s) { onSessionsLoaded(s, true); }});
    views_ = std::make_unique<TabViews>(
        state_, *requests_, *sessions_, options_.paneFactory, options_.pendingPaneKeepMs, places,
        TabViews::Actions{.closeTab = [this](const TabPtr& tab) { closeTab(int(tabs().indexOf(tab))); },
                          .closePane = [this](const TabPtr& tab, int index) { closePane(tab, index); },
                          .openFile = [this](const QString& path,
                                             const QString& sessionId) { openFile(path, std::nullopt, sessionId); },
                          .attached =
                              [this](const PanePtr& pane, const QString& id) {
                                  // The program redraws for the pane, which is no work to tell of.
                                  if (SessionListPage* b = board()) b->sessionAttached(id);
                                  // The session has its pane now, so the hold on a pane still
                                  // waiting for its session ends before the id is bound to it.
                                  views_->releaseKept(pane.get());
                                  commands_->bindSession(pane, id);
                                  // An attached pane that is not the active one goes back to waiting.
                                  if (!pane->closed) sync();
                              }});
}

HomePage::~HomePage() {
    // The filter goes first, so that events sent during the teardown no longer enter eventFilter,
    // which reads the state and the views' cells.
    qApp->removeEventFilter(this);
    // A change that asked for a save in the last moments is written now
    // rather than lost with the window.
    memory_->flush();
    // Answers still on their way go with their clients; the views go before
    // the state their callbacks reach.
    requests_->clear();
    // Reset by hand because the order matters: left to the members' own destruction, the views
    // would go after the command and session parts, which their callbacks use.
    views_.reset();
    stack_->deleteAll();
}

const QList<net::SessionInfo>& HomePage::sessions() const { return sessions_->list(); }
bool HomePage::savePending() const { return memory_->pending(); }
QString HomePage::title() const { return ChromeSync::title(state_); }

// These methods hold no logic of their own: TabCommands does the work on the shared state, and
// callers inside and outside the page use the same entry points.
void HomePage::clickTab(int index) { commands_->click(index); }
void HomePage::navigate(int delta) { commands_->navigate(delta); }
void HomePage::splitActive(SplitAxis axis) { commands_->splitActive(axis); }
void HomePage::focusPane(const TabPtr& tab, int index) { commands_->focusPane(tab, index); }
void HomePage::closeTab(int index) { commands_->closeTab(index); }
void HomePage::closePane(const TabPtr& tab, int index) { commands_->closePane(tab, index); }
void HomePage::removeTab(int index) { commands_->removeTab(index); }
void HomePage::select(const QString& sessionId) { commands_->select(sessionId); }

void HomePage::setChat(bool on) {
    // The click left the keys on the switch: they go to what the pane shows
    // now, the composer, or the terminal of a session without chat.
    if (PanePtr pane = commands_->setChat(on)) views_->focusPane(pane.get());
}

void HomePage::openFile(const QString& path, const std::optional<QString>& root,
                        const std::optional<QString>& sessionId) {
    commands_->openFile(path, root, sessionId);
}

void HomePage::createFrom(const platform::AgentChoice& choice, std::optional<QString> cwd, bool skipApprovals) {
    newSessions_->from(choice, std::move(cwd), skipApprovals);
}

void HomePage::createAt(const std::optional<QStringList>& cmd, const std::optional<QString>& name,
                        const std::optional<QString>& cwd, const std::optional<QString>& accountId) {
    newSessions_->at(cmd, name, cwd, accountId);
}

void HomePage::refreshSessions() { sessions_->refresh(); }

// Takes in a session list from either source. It updates the pane names, refreshes the window if
// something shown changed and, for a board list, may open one session when no tab is open.
void HomePage::onSessionsLoaded(const QList<net::SessionInfo>& sessions, bool autoSelect) {
    // A list that changes nothing the window shows (the agents and names of
    // the sessions in its panes) leaves the window as it is.
    const bool watched = sessions_->watch(state_.model.shownSessionIds());
    // Both results are stored before the test below, because || stops at the first true operand
    // and would skip a call written further along. fillPaneNames stands first there for the same
    // reason: it has to run for each list.
    const bool shown = sessions_->take(sessions);
    if (fillPaneNames(tabs(), *sessions_) || shown || watched) state_.change([] {});
    // An empty list returns before the flag is set, so a later list can still open a session. For
    // example, an empty board list followed by one with two sessions opens one of the two.
    if (!autoSelect || state_.autoSelected || !tabs().isEmpty() || sessions.isEmpty()) return;
    // Set before select() runs, so that a list arriving as a result of the selection does not
    // start a second one.
    state_.autoSelected = true;
    // The first running session wins, otherwise the first of the list: stopped A, running B,
    // running C gives B, while stopped A, stopped D gives A. The list is not empty at this point,
    // so first() is valid.
    const net::SessionInfo* pick = &sessions.first();
    for (const net::SessionInfo& s : sessions) {
        if (s.isRunning()) {
            pick = &s;
            break;
        }
    }
    select(pick->id);
}

void HomePage::selectWorkspace(const net::Workspace& workspace) {
    // The workspace and the model's tab list switch inside one change; a sync between the two
    // would show one workspace's name with another's tabs.
    state_.change([&] {
        state_.workspace = workspace;
        state_.model.selectWorkspace(workspace.id);
    });
    // The file tree is looked up after the change, so this reloads the one that is in place for
    // the new workspace. There may be none.
    if (FileTreePane* files = fileTree()) files->reload();
    newSessions_->loadTargets();
    memory_->save();
}

void HomePage::dragPane(bool left, double delta) {
    state_.change([&] {
        // The new width is worked out from both side panes and the window's width, then stored for
        // the dragged side alone. The conditional below yields a reference to the chosen member,
        // which is what makes it assignable.
        const double w = draggedPaneWidth(left, delta, state_.leftWidth, state_.explorerWidth, width());
        (left ? state_.leftWidth : state_.explorerWidth) = w;
    });
    memory_->save();
}

void HomePage::toggleLeftPane() {
    // A width of 0 is the hidden state; there is no separate flag. Showing the pane again uses the
    // default width, so a width set by dragging is not brought back by hiding and showing.
    state_.change([&] { state_.leftWidth = state_.leftWidth > 0 ? 0 : kLeftPaneDefaultWidth; });
}

void HomePage::toggleExplorer() {
    // The same rule as for the left pane: 0 hides the explorer, and anything above 0 counts as
    // shown.
    state_.change([&] { state_.explorerWidth = state_.explorerWidth > 0 ? 0 : kExplorerDefaultWidth; });
}

void HomePage::openBoard(bool save) {
    // The board takes the left pane's place, and its width depends on the explorer's and the
    // window's. Flag and width change together so that one sync shows the board at its new size.
    state_.change([&] {
        state_.showBoard = true;
        state_.leftWidth = boardWidth(state_.explorerWidth, width());
    });
    if (save) memory_->save();
}

void HomePage::goToProjects() {
    state_.change([&] {
        state_.showBoard = false;
        // The board's width would be left on the project tree otherwise, so the pane returns to
        // its default width along with the tree.
        state_.leftWidth = kLeftPaneDefaultWidth;
    });
    memory_->save();
}

void HomePage::openSettings() { stack_->push(new SettingsPage(options_.settings, false)); }

QWidget* HomePage::pushedPage() const { return stack_->pushed(); }

void HomePage::setConfig(const config::AppConfig& config) {
    // Stored first, so that panes made during the sync below start with the new record.
    state_.config = config;
    // Open terminals, in sight or not, take the new colours and font at once.
    for (QWidget* widget : findChildren<QWidget*>())
        if (auto* pane = dynamic_cast<panes::TerminalPaneBase*>(widget)) pane->applySettings(state_.config);
    // The argument is false because the settings changed while the connection stayed; the
    // constructor and a replaced connection pass true.
    chrome_->followServer(false);
    sync();
}

// Brings the widgets in line with the state and may be run at any time after construction. The
// focus comes last, since a pane can take the keys only once its view is in place.
void HomePage::sync() {
    // The panes' sessions are looked up once per list, not once per look-up.
    sessions_->watch(state_.model.shownSessionIds());
    chrome_->syncSidePanes();
    views_->sync();
    chrome_->syncBars();
    views_->refocusIfAsked();
}

ProjectTree* HomePage::projectTree() const { return chrome_->projectTree(); }
SessionListPage* HomePage::board() const { return chrome_->board(); }
FileTreePane* HomePage::fileTree() const { return chrome_->fileTree(); }
AccountStatusBar* HomePage::statusBar() const { return chrome_->statusBar(); }

QString HomePage::snackText() const { return snack_->shownMessage(); }

bool HomePage::eventFilter(QObject* watched, QEvent* event) {
    // A press anywhere in a pane of a split tab makes it the active pane.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        // Climbs from the pressed widget to the pane cell around it. The walk ends at the page, or
        // at a top-level widget when the press was in another window, and then nothing changes.
        for (auto* w = static_cast<QWidget*>(watched); w && w != this; w = w->parentWidget()) {
            auto* cell = dynamic_cast<PaneCell*>(w);
            if (!cell) continue;
            TabPtr tab = active();
            // A tab with a single pane has no other pane to switch from, so it is left alone.
            if (tab && tab->panes.size() > 1) focusPane(tab, tab->indexOf(cell->pane().get()));
            break;
        }
    }
    // The press is observed and not consumed: the base class returns false, so the widget under
    // the pointer still gets it.
    return QWidget::eventFilter(watched, event);
}

void HomePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A resize changes no state, but the room for the side panes depends on the window's width, so
    // they are fitted again without a full sync.
    chrome_->syncSidePanes();
}

void HomePage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Texts that the parts set during a sync are in the old language until they are set again,
    // which a full sync does.
    if (event->type() == QEvent::LanguageChange) sync();
}

}  // namespace vk::screens
