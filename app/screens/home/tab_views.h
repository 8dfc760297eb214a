#pragma once

#include <functional>
#include <memory>
#include <unordered_map>

#include <QtCore/QHash>
#include <QtCore/QPointer>

#include "panes/build_terminal_pane.h"
#include "screens/home/home_state.h"

class QStackedWidget;

namespace vk::screens {

class EmptyPane;
class HomeRequests;
class HomeSessions;
class PaneCell;
class TabBody;

// Makes the terminal pane of a tab (the tests give their own).
using PaneFactory =
    std::function<std::unique_ptr<panes::TerminalPaneBase>(panes::PaneConfig paneConfig, QWidget* parent)>;

// The tab area's views, reconciled with the state by key: a pane's view is
// made once per pane key (the session id, or a pending key until the
// session is known) and lives while its workspace is selected; tabs of other
// workspaces have no views, so their connections close, and they attach
// again when their workspace comes back. A pane whose session is still being
// created keeps its view, out of sight, until the server has named the
// session, so that the session is recorded (or stopped, when its tab was
// closed) instead of being left behind.
class TabViews {
public:
    struct Actions {
        // A file viewer's close button.
        std::function<void(const TabPtr& tab)> closeTab;
        // A split pane's close button.
        std::function<void(const TabPtr& tab, int index)> closePane;
        // A path a pane's session links to.
        std::function<void(const QString& path, const QString& sessionId)> openFile;
        // The server has named (or confirmed) the session of a pane's view.
        std::function<void(const PanePtr& pane, const QString& sessionId)> attached;
    };
    struct Places {
        // The context of the views' connections and timers.
        QWidget* page;
        // Where views out of sight wait until they go.
        QWidget* parking;
        QStackedWidget* area;
        EmptyPane* emptyPane;
    };

    TabViews(HomeState& state, HomeRequests& requests, HomeSessions& sessions, PaneFactory factory,
             int pendingPaneKeepMs, Places places, Actions actions);
    // The views go, the kept ones too.
    ~TabViews();

    // Reconciles the bodies and their panes' views with the current tabs.
    void sync();
    // A pane just shown (and still connecting) takes the keyboard focus
    // after this turn, when the last sync asked for it.
    void refocusIfAsked();
    // Gives the keyboard focus to the active pane of the shown tab.
    void focusActivePane();
    // Gives the keys to what a pane shows now: its terminal, or its chat.
    void focusPane(const TabPane* pane);
    // The views kept for a pane whose session has now been named go.
    void releaseKept(const TabPane* pane);

    EmptyPane* emptyPane() const { return places_.emptyPane; }
    QWidget* shownBody() const;
    PaneCell* paneCell(const TabPane* pane) const;
    QWidget* paneView(const TabPane* pane) const;
    QWidget* fileView(const SessionTab* tab) const;

private:
    struct Body {
        std::weak_ptr<SessionTab> tab;
        TabBody* widget = nullptr;
        std::unordered_map<const TabPane*, PaneCell*> cells;
    };
    void syncBody(Body& body, const TabPtr& tab, bool activeTab);
    void syncCell(PaneCell* cell, const TabPtr& tab, int index, bool activeTab);
    // connect: the view may create or attach its session now.
    std::unique_ptr<QWidget> makeTerminal(const TabPtr& tab, const PanePtr& pane, bool connect, bool focused);
    std::function<void()> closePaneAction(const TabPtr& tab, const PanePtr& pane);
    void dropBody(Body& body);
    void dropView(QWidget* view, const PanePtr& pane);

    HomeState& state_;
    HomeRequests& requests_;
    HomeSessions& sessions_;
    PaneFactory factory_;
    int pendingPaneKeepMs_;
    Places places_;
    Actions actions_;
    std::unordered_map<const SessionTab*, Body> bodies_;
    // Views of panes whose session was still being created when the pane
    // went out of sight, by pane.
    QMultiHash<const TabPane*, QPointer<QWidget>> kept_;
    // The pane view that was last given the keyboard focus.
    QPointer<QWidget> focusTarget_;
    bool refocus_ = false;
};

}  // namespace vk::screens
