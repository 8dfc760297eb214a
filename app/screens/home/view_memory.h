#pragma once

#include <functional>
#include <optional>

#include <QtCore/QStringList>

#include "config/app_config.h"
#include "config/view_state.h"
#include "screens/home/home_state.h"

class QObject;

namespace vk::screens {

class HomeRequests;
class SavedLayout;

// The home window's layout across restarts: what it saves (the tabs, the
// side panes' widths, the board, the selected workspace and the projects
// expanded in the tree), a save asked for after a change, and bringing it
// all back when the window is made. A workspace the server cannot be asked
// about yet (a window opened before the server came up) is asked for again
// until the user picks one.
class ViewMemory {
public:
    struct Hooks {
        // The projects expanded in the tree while it is shown.
        std::function<std::optional<QStringList>()> expandedProjects;
        // What the window does when the saved workspace comes back.
        std::function<void(const net::Workspace&)> selectWorkspace;
        std::function<void(int)> activate;
    };

    // owner: the context of the timers; the save timer is its child.
    ViewMemory(HomeState& state, HomeRequests& requests, config::ConfigStores stores, int saveDelayMs, QObject* owner,
               Hooks hooks);

    // The layout as it would be saved now.
    config::ViewState viewState() const;
    // Asks for a save after the delay (a burst of changes saves once).
    void save();
    bool pending() const;
    // A pending save is written now.
    void flush();
    // Reads the saved layout into the state, then asks for its workspace;
    // done runs once that answer is in (at once without a workspace).
    void restore(std::function<void()> done);

private:
    void restoreWorkspace(const QString& id, int failures, std::function<void()> done);

    HomeState& state_;
    HomeRequests& requests_;
    QObject* owner_;
    Hooks hooks_;
    SavedLayout* layout_;
};

}  // namespace vk::screens
