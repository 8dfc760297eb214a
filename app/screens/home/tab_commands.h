#pragma once

#include <functional>
#include <optional>

#include <QtCore/QPoint>
#include <QtCore/QStringList>

#include "screens/home/home_state.h"

class QWidget;

namespace vk::screens {

class HomeRequests;
class HomeSessions;

// What the tab bar, the chips' menu, the panes and the board run on the tabs
// of the selected workspace and on their panes: activating, navigating,
// splitting, focusing, closing (after asking, when sessions would stop) and
// stopping. Every answer, the dialogs' and the server's, is applied only
// while the window exists and, where it belongs to one, while its workspace
// is still the selected one.
class TabCommands {
public:
    // window: the parent of the dialogs and menus, gone with the window.
    TabCommands(HomeState& state, HomeRequests& requests, HomeSessions& sessions, QWidget* window);

    // Makes a tab active and records it in the history.
    void activate(int index);
    // A click on a tab's chip: active, without a history entry.
    void click(int index);
    void navigate(int delta);
    void splitActive(SplitAxis axis);
    void focusPane(const TabPtr& tab, int index);
    // The active pane shows its session as a chat (on) or a terminal; the
    // pane switched, or nullptr when nothing changed.
    PanePtr setChat(bool on);
    void closeTab(int index);
    void closePane(const TabPtr& tab, int index);
    void removeTab(int index);
    // The chip's menu at globalPos.
    void menu(const TabPtr& tab, const QPoint& globalPos);
    void openFile(const QString& path, const std::optional<QString>& root, const std::optional<QString>& sessionId);
    // Shows the session's pane, in a new tab when none shows it.
    void select(const QString& sessionId);
    // The server named a pane's session: recorded, or stopped when the
    // pane was closed meanwhile.
    void bindSession(const PanePtr& pane, const QString& sessionId);
    void stopSessions(QStringList ids);

private:
    void confirmClose(bool running, const QStringList& labels, const QString& title, std::function<void()> confirmed);

    HomeState& state_;
    HomeRequests& requests_;
    HomeSessions& sessions_;
    QWidget* window_;
};

}  // namespace vk::screens
