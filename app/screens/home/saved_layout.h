#pragma once

#include <functional>

#include <QtCore/QObject>

#include "config/app_config.h"
#include "config/view_state.h"
#include "screens/home/session_tab.h"

class QTimer;

namespace vk::screens {

class TabModel;

// The home window's saved layout without its widgets: a save is written a
// delay after the last change that asked for one, so a burst of changes (a
// divider drag, several tabs opened in a row) is written once, with the
// layout as it is when the delay ends; and the tabs go to and from their
// saved form.
class SavedLayout : public QObject {
public:
    // capture: the layout as it would be saved now.
    SavedLayout(config::ConfigStores stores, int delayMs, std::function<config::ViewState()> capture,
                QObject* parent = nullptr);

    // Asks for a save after the delay, replacing one still pending.
    void schedule();
    bool pending() const;
    // Writes the layout now; a pending save is then done.
    void write();
    // The stored layout, or the empty one when nothing readable is stored.
    config::ViewState load() const;

    // Every workspace with tabs and every active tab of the model into state.
    static void saveTabs(const TabModel& model, config::ViewState& state);
    // The saved tabs and active tabs replace the model's.
    static void restoreTabs(const config::ViewState& state, TabModel& model);

private:
    config::ConfigStores stores_;
    std::function<config::ViewState()> capture_;
    QTimer* timer_;
};

// A tab to and from its saved form. A pane's closed flag and a file tab's
// content are not saved.
config::SavedTab savedFromTab(const SessionTab& tab);
// A saved file tab comes back without its content (the viewer reads the file
// again) and without panes; a saved session tab always gets a pane, and its
// active pane is clamped into its panes.
TabPtr tabFromSaved(const config::SavedTab& saved);

}  // namespace vk::screens
