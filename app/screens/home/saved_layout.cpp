/*
 * Delays and writes the saved layout, and converts tabs between the model and their stored form. A
 * change calls schedule, the timer fires write, and write asks the capture callback for the state
 * at that moment. The static functions touch neither the timer nor the store.
 */
#include "screens/home/saved_layout.h"

#include <algorithm>

#include <QtCore/QTimer>

#include "config/view_store.h"
#include "screens/home/tab_model.h"

namespace vk::screens {
namespace {

PanePtr paneFromSaved(const config::SavedPane& saved) {
    auto pane = std::make_shared<TabPane>();
    pane->accountId = saved.accountId;
    pane->sessionId = saved.sessionId;
    pane->cmd = saved.cmd;
    pane->name = saved.name;
    pane->cwd = saved.cwd;
    pane->chat = saved.chat;
    return pane;
}

}  // namespace

SavedLayout::SavedLayout(config::ConfigStores stores, int delayMs, std::function<config::ViewState()> capture,
                         QObject* parent)
    : QObject(parent), stores_(stores), capture_(std::move(capture)), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setInterval(delayMs);
    connect(timer_, &QTimer::timeout, this, [this] { write(); });
}

// Starting a running timer restarts it: with a delay of 500 ms, calls at 0 and 300 lead to one
// write at about 800.
void SavedLayout::schedule() { timer_->start(); }

bool SavedLayout::pending() const { return timer_->isActive(); }

void SavedLayout::write() {
    // For a direct call while a save is pending: without this the timer would write a second time.
    timer_->stop();
    config::ViewStore(stores_.preferences, stores_.profile).save(capture_());
}

config::ViewState SavedLayout::load() const { return config::ViewStore(stores_.preferences, stores_.profile).load(); }

void SavedLayout::saveTabs(const TabModel& model, config::ViewState& state) {
    state.tabs.clear();
    for (auto it = model.allTabs().constBegin(); it != model.allTabs().constEnd(); ++it) {
        // Checked before state.tabs[...] below, which would create an entry for a workspace
        // without tabs.
        if (it->isEmpty()) continue;
        QList<config::SavedTab>& saved = state.tabs[it.key()];
        for (const TabPtr& tab : *it) saved.append(savedFromTab(*tab));
    }
    state.activeTab = model.activeTabs();
}

void SavedLayout::restoreTabs(const config::ViewState& state, TabModel& model) {
    QMap<QString, QList<TabPtr>> tabs;
    for (auto it = state.tabs.constBegin(); it != state.tabs.constEnd(); ++it) {
        QList<TabPtr>& list = tabs[it.key()];
        for (const config::SavedTab& saved : *it) list.append(tabFromSaved(saved));
    }
    model.restore(std::move(tabs), state.activeTab);
}

config::SavedTab savedFromTab(const SessionTab& tab) {
    config::SavedTab saved;
    saved.filePath = tab.filePath;
    saved.fileRoot = tab.fileRoot;
    saved.fileSessionId = tab.fileSessionId;
    saved.activePane = tab.activePane;
    saved.verticalSplit = tab.splitAxis == SplitAxis::Vertical;
    // The values are matched by position, and several share a type, so a changed order would
    // compile and mix up fields such as the session and account ids.
    for (const PanePtr& pane : tab.panes)
        saved.panes.append({pane->sessionId, pane->accountId, pane->cmd, pane->name, pane->cwd, pane->chat});
    return saved;
}

TabPtr tabFromSaved(const config::SavedTab& saved) {
    if (saved.filePath) return SessionTab::file(*saved.filePath, saved.fileRoot, saved.fileSessionId);
    // A saved session tab without panes gets a fresh one, so the tab has at least one pane and the
    // upper bound of the clamp below is not negative.
    auto tab = SessionTab::session(saved.panes.isEmpty() ? std::make_shared<TabPane>() : paneFromSaved(saved.panes[0]));
    for (qsizetype i = 1; i < saved.panes.size(); ++i) tab->panes.append(paneFromSaved(saved.panes[i]));
    tab->splitAxis = saved.verticalSplit ? SplitAxis::Vertical : SplitAxis::Horizontal;
    // A stored index of 3 with two panes becomes 1, and -2 becomes 0.
    tab->activePane = std::clamp(saved.activePane, 0, int(tab->panes.size()) - 1);
    return tab;
}

}  // namespace vk::screens
