#include "screens/home/tab_views.h"

#include <QtCore/QTimer>
#include <QtWidgets/QStackedWidget>

#include "l10n/app_localizations.h"
#include "net/server_connection.h"
#include "screens/chat/chat_pane.h"
#include "screens/files/file_viewer.h"
#include "screens/home/chat_switch.h"
#include "screens/home/empty_pane.h"
#include "screens/home/home_requests.h"
#include "screens/home/home_sessions.h"
#include "screens/home/tab_body.h"

namespace vk::screens {
namespace {

const l10n::AppLocalizations& t() { return l10n::appL10n(); }

// The view may have asked the server for a session.
const char* const kWasActive = "vkWasActive";
// The server has confirmed the view's session.
const char* const kAttached = "vkAttached";
// What the view's header shows: its label, and whether it has a close button.
const char* const kHeaderLabel = "vkHeaderLabel";
const char* const kHeaderClosable = "vkHeaderClosable";

}  // namespace

TabViews::TabViews(HomeState& state, HomeRequests& requests, HomeSessions& sessions, PaneFactory factory,
                   int pendingPaneKeepMs, Places places, Actions actions)
    : state_(state),
      requests_(requests),
      sessions_(sessions),
      factory_(std::move(factory)),
      pendingPaneKeepMs_(pendingPaneKeepMs),
      places_(places),
      actions_(std::move(actions)) {}

TabViews::~TabViews() {
    for (auto& [tab, body] : bodies_) delete body.widget;
    bodies_.clear();
    for (const QPointer<QWidget>& view : kept_) delete view.data();
    kept_.clear();
}

void TabViews::sync() {
    places_.emptyPane->setWorkspace(state_.workspace);
    const QList<TabPtr>& list = state_.tabs();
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
    const TabPtr shown = state_.active();
    for (const TabPtr& tab : list) {
        Body& body = bodies_[tab.get()];
        if (!body.widget) {
            body.tab = tab;
            body.widget = new TabBody;
            places_.area->addWidget(body.widget);
        }
        syncBody(body, tab, tab == shown);
    }
    places_.area->setCurrentWidget(shown ? static_cast<QWidget*>(bodies_[shown.get()].widget)
                                         : static_cast<QWidget*>(places_.emptyPane));
}

void TabViews::refocusIfAsked() {
    if (!refocus_) return;
    refocus_ = false;
    // After this turn: a pane that was just shown, and still connecting,
    // may take the focus once shown.
    QTimer::singleShot(0, places_.page, [this] {
        if (dynamic_cast<panes::TerminalPaneBase*>(focusTarget_.data())) focusActivePane();
    });
}

void TabViews::syncBody(Body& body, const TabPtr& tab, bool activeTab) {
    if (tab->isFile()) {
        if (!body.widget->fileView()) {
            std::weak_ptr<SessionTab> weak = tab;
            auto* viewer = new FileViewer(
                requests_.connection(), {*tab->filePath, tab->fileRoot, tab->fileSessionId},
                [this, weak] { actions_.closeTab(weak.lock()); }, tab->fileContent);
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

void TabViews::syncCell(PaneCell* cell, const TabPtr& tab, int index, bool activeTab) {
    const PanePtr& pane = cell->pane();
    const bool split = tab->panes.size() >= 2;
    const bool focused = split && index == tab->activeIndex();
    const bool isActive = activeTab && (tab->panes.size() == 1 || index == tab->activeIndex());
    const bool connected = pane->sessionId.has_value();
    const std::optional<QString> agent = sessions_.agentOf(pane->sessionId);
    const bool supported = connected && paneSupportsChat(agent.value_or(QString()), pane->cmd);

    if (pane->chat && supported) {
        const QString key = QStringLiteral("chat-") + pane->key();
        if (cell->contentKey() != key) {
            auto* chat = new ChatPane(requests_.connection(), *pane->sessionId, agent.value_or(QString()));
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

std::unique_ptr<QWidget> TabViews::makeTerminal(const TabPtr& tab, const PanePtr& pane, bool connect, bool focused) {
    const bool split = tab->panes.size() >= 2;
    const QString label = split ? pane->label(t()) : QString();
    const config::AppConfig& config = state_.config;
    panes::PaneConfig paneConfig{.connection = &requests_.connection(),
                                 .backend = config.terminalBackend,
                                 .look = panes::TerminalLook::of(config),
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
                                     if (pane->sessionId) actions_.openFile(path, *pane->sessionId);
                                 }};
    if (split) paneConfig.onClosePane = closePaneAction(tab, pane);
    std::unique_ptr<panes::TerminalPaneBase> view = factory_(std::move(paneConfig), nullptr);
    panes::TerminalPaneBase* made = view.get();
    QObject::connect(made, &panes::TerminalPaneBase::sessionChanged, places_.page,
                     [this, pane, made](const QString& id) {
                         made->setProperty(kAttached, true);
                         actions_.attached(pane, id);
                     });
    view->setObjectName(QStringLiteral("pane-") + pane->key());
    view->setProperty(kHeaderLabel, label);
    view->setProperty(kHeaderClosable, split);
    return view;
}

std::function<void()> TabViews::closePaneAction(const TabPtr& tab, const PanePtr& pane) {
    std::weak_ptr<SessionTab> weakTab = tab;
    return [this, weakTab, pane] {
        TabPtr tab = weakTab.lock();
        if (tab) actions_.closePane(tab, tab->indexOf(pane.get()));
    };
}

void TabViews::dropBody(Body& body) {
    for (auto& [pane, cell] : body.cells) dropView(cell->takeContent(), cell->pane());
    delete body.widget;
    body.widget = nullptr;
    body.cells.clear();
}

void TabViews::dropView(QWidget* view, const PanePtr& pane) {
    if (!view) return;
    view->hide();
    view->setParent(places_.parking);
    // A terminal that may have asked for a session which the server has not
    // named yet stays (out of sight) until it does: the session is then
    // recorded, or stopped when its tab was closed, instead of left running
    // unknown.
    if (!pane->sessionId && view->property(kWasActive).toBool() && dynamic_cast<panes::TerminalPaneBase*>(view)) {
        kept_.insert(pane.get(), view);
        QTimer::singleShot(pendingPaneKeepMs_, view, [view] { view->deleteLater(); });
        return;
    }
    view->deleteLater();
}

void TabViews::releaseKept(const TabPane* pane) {
    for (const QPointer<QWidget>& view : kept_.values(pane))
        if (view) view->deleteLater();
    kept_.remove(pane);
}

void TabViews::focusActivePane() {
    if (auto* view = dynamic_cast<panes::TerminalPaneBase*>(focusTarget_.data())) {
        // Becoming active is what moves the keyboard focus into a pane.
        view->setActive(false);
        view->setActive(true);
        return;
    }
    const TabPtr tab = state_.active();
    if (!tab || tab->isFile()) return;
    if (QWidget* view = paneView(tab->active().get())) view->setFocus(Qt::OtherFocusReason);
}

void TabViews::focusPane(const TabPane* pane) {
    if (auto* terminal = dynamic_cast<panes::TerminalPaneBase*>(paneView(pane))) {
        focusTarget_ = terminal;
        focusActivePane();
    } else if (QWidget* shown = paneView(pane)) {
        shown->setFocus(Qt::OtherFocusReason);
    }
}

QWidget* TabViews::shownBody() const { return places_.area->currentWidget(); }

PaneCell* TabViews::paneCell(const TabPane* pane) const {
    for (const auto& [tab, body] : bodies_) {
        auto it = body.cells.find(pane);
        if (it != body.cells.end()) return it->second;
    }
    return nullptr;
}

QWidget* TabViews::paneView(const TabPane* pane) const {
    PaneCell* cell = paneCell(pane);
    return cell ? cell->content() : nullptr;
}

QWidget* TabViews::fileView(const SessionTab* tab) const {
    auto it = bodies_.find(tab);
    return it == bodies_.end() ? nullptr : it->second.widget->fileView();
}

}  // namespace vk::screens
