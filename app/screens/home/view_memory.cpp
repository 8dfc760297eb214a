/*
 * Collects the window's layout into one record for saving, and spreads a stored record back over
 * the state. SavedLayout does the timing and the storing, and calls back into viewState() when it
 * needs the record, so a delayed save carries the latest state. Restoring has two stages: widths,
 * board and tabs are set at once, then the workspace is looked up on the server and selected
 * through the hooks.
 */
#include "screens/home/view_memory.h"

#include <QtCore/QTimer>

#include "net/project_api.h"
#include "net/retry_delay.h"
#include "screens/home/home_requests.h"
#include "screens/home/saved_layout.h"

namespace vk::screens {
namespace {

// The part before the first colon: "p1:alpha/feat" gives "p1". An id without a colon comes back
// whole.
QString projectOf(const QString& workspaceId) { return workspaceId.section(QLatin1Char(':'), 0, 0); }

}  // namespace

ViewMemory::ViewMemory(HomeState& state, HomeRequests& requests, config::ConfigStores stores, int saveDelayMs,
                       QObject* owner, Hooks hooks)
    : state_(state),
      requests_(requests),
      owner_(owner),
      hooks_(std::move(hooks)),
      layout_(new SavedLayout(
          stores, saveDelayMs, [this] { return viewState(); }, owner)) {}

config::ViewState ViewMemory::viewState() const {
    config::ViewState saved;
    SavedLayout::saveTabs(state_.model, saved);
    saved.leftWidth = state_.leftWidth;
    saved.explorerWidth = state_.explorerWidth;
    saved.showBoard = state_.showBoard;
    // Without a selected workspace the id stays unset, and the next restore finishes without
    // asking the server.
    if (state_.workspace) saved.workspaceId = state_.workspace->id;
    if (std::optional<QStringList> expanded = hooks_.expandedProjects()) saved.expandedProjects = *expanded;
    return saved;
}

void ViewMemory::save() { layout_->schedule(); }

bool ViewMemory::pending() const { return layout_->pending(); }

void ViewMemory::flush() {
    if (layout_->pending()) layout_->write();
}

void ViewMemory::restore(std::function<void()> done) {
    const config::ViewState saved = layout_->load();
    state_.expandedProjects = saved.expandedProjects;
    state_.change([&] {
        state_.leftWidth = saved.leftWidth;
        state_.explorerWidth = saved.explorerWidth;
        state_.showBoard = saved.showBoard;
        SavedLayout::restoreTabs(saved, state_.model);
    });
    if (!saved.workspaceId) return done();
    restoreWorkspace(*saved.workspaceId, 0, std::move(done));
}

void ViewMemory::restoreWorkspace(const QString& id, int failures, std::function<void()> done) {
    requests_.projects().listWorkspaces(
        projectOf(id), [this, id, failures, done](const net::ApiResult<QList<net::Workspace>>& result) {
            if (!result.ok() && net::unreachable(result.error())) {
                // A window opened before the server came up: asked again, as the
                // panes reconnect, until the user has picked a workspace.
                QTimer::singleShot(net::retryDelayMs(failures), owner_, [this, id, failures] {
                    // The retry carries no done, since the first answer, even a failed one,
                    // already ran it. The count grows by one each time and sets the next delay.
                    if (!state_.workspace) restoreWorkspace(id, failures + 1, {});
                });
            } else if (result.ok()) {
                for (const net::Workspace& w : result.value()) {
                    // If no id matches, the loop ends with nothing selected; the restored tabs
                    // stay in the model.
                    if (w.id != id) continue;
                    hooks_.selectWorkspace(w);
                    state_.change([&] {
                        // These two steps build on each other: when no tab was active, activating
                        // the first makes the index 0, so the next line activates it once more.
                        if (state_.model.activeTab() == -1 && !state_.tabs().isEmpty()) hooks_.activate(0);
                        if (state_.model.activeTab() >= 0) hooks_.activate(state_.model.activeTab());
                    });
                    break;
                }
            }
            if (done) done();
        });
}

}  // namespace vk::screens
