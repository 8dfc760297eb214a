#pragma once

#include <functional>
#include <optional>

#include <QtCore/QList>
#include <QtCore/QStringList>

#include "config/app_config.h"
#include "net/records.h"
#include "screens/home/side_panes.h"
#include "screens/home/tab_model.h"
#include "widgets/new_session_button.h"

namespace vk::screens {

// What the parts of the home window share: the state they read and change,
// and the three things every change may end in. Each part is handed this
// (and only the services it uses) instead of reaching for the window.
struct HomeState {
    // The newest settings record.
    config::AppConfig config;
    // The tabs of every workspace and the history over activated tabs.
    TabModel model;
    std::optional<net::Workspace> workspace;
    double leftWidth = kLeftPaneDefaultWidth;
    double explorerWidth = kExplorerDefaultWidth;
    bool showBoard = false;
    // The board has opened a session by itself once.
    bool autoSelected = false;
    // The projects expanded in the tree while no tree is shown.
    QStringList expandedProjects;
    // The workspaces of the selected project, for the new-session menus.
    QList<widgets::SessionTarget> targets;

    // Set by the window: reconciles the widgets with the state; asks for a
    // layout save; shows a line in the snack bar.
    std::function<void()> sync;
    std::function<void()> save;
    std::function<void(const QString&)> snack;

    // One state change: the change, then one sync (nested changes sync once).
    void change(const std::function<void()>& apply) {
        ++changeDepth_;
        apply();
        --changeDepth_;
        if (changeDepth_ == 0) sync();
    }
    const QString& workspaceKey() const { return model.workspaceKey(); }
    TabPtr active() const { return model.active(); }
    const QList<TabPtr>& tabs() const { return model.tabs(); }

private:
    int changeDepth_ = 0;
};

}  // namespace vk::screens
