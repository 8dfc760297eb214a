/*
 * Keeps each workspace's tabs and active index in maps, and one history of activated tabs for the
 * selected workspace. New tabs go through open, which appends and then calls activate, the one
 * place that adds to the history; click and navigate move the active index without adding to it.
 * The history shares ownership of its tabs, so a closed one stays alive there and is skipped when
 * navigating. Indexes refer to the selected workspace's list and go stale when a tab is removed.
 */
#include "screens/home/tab_model.h"

namespace vk::screens {

void TabModel::selectWorkspace(const QString& key) {
    workspaceKey_ = key;
    history_.clear();
    historyIndex_ = -1;
}

const QList<TabPtr>& TabModel::tabsOf(const QString& key) const {
    // Gives an unknown workspace an empty list to refer to, without adding an entry to the map.
    static const QList<TabPtr> none;
    auto it = tabsByWorkspace_.constFind(key);
    return it == tabsByWorkspace_.constEnd() ? none : *it;
}

TabPtr TabModel::active() const {
    const int i = activeTab();
    const QList<TabPtr>& list = tabs();
    return i >= 0 && i < list.size() ? list[i] : nullptr;
}

// The active index is set before the history is looked at, so false means that the history did not
// grow, not that nothing changed: after a click on another tab, activating the history's current
// tab switches back and returns false.
bool TabModel::activate(int index) {
    setActiveTab(index);
    const QList<TabPtr>& list = tabs();
    if (index < 0 || index >= list.size()) return false;
    const TabPtr& tab = list[index];
    if (historyIndex_ >= 0 && historyIndex_ < history_.size() && history_[historyIndex_] == tab) return false;
    // Drops the entries ahead of the current one. With history A, B, C standing on B, activating D
    // leaves A, B, D with index 2. At index -1 everything is erased.
    history_.erase(history_.begin() + (historyIndex_ + 1), history_.end());
    history_.append(tab);
    historyIndex_ = int(history_.size()) - 1;
    return true;
}

bool TabModel::click(int index) {
    if (index < 0 || index >= tabs().size()) return false;
    setActiveTab(index);
    return true;
}

// Closed tabs are stepped over but stay in the history. delta must not be 0, or the loop would
// stand still on a closed tab.
bool TabModel::navigate(int delta) {
    for (int i = historyIndex_ + delta; i >= 0 && i < history_.size(); i += delta) {
        const int position = indexOf(history_[i]);
        if (position < 0) continue;
        setActiveTab(position);
        historyIndex_ = i;
        return true;
    }
    return false;
}

void TabModel::open(TabPtr tab) {
    QList<TabPtr>& list = tabsByWorkspace_[workspaceKey_];
    list.append(std::move(tab));
    activate(int(list.size()) - 1);
}

// Panes without a session do not match, since an empty optional differs from any string.
bool TabModel::select(const QString& sessionId) {
    const QList<TabPtr>& list = tabs();
    for (qsizetype i = 0; i < list.size(); ++i) {
        for (qsizetype p = 0; p < list[i]->panes.size(); ++p) {
            if (list[i]->panes[p]->sessionId != sessionId) continue;
            const bool grew = activate(int(i));
            list[i]->activePane = int(p);
            return grew;
        }
    }
    auto pane = std::make_shared<TabPane>();
    pane->sessionId = sessionId;
    open(SessionTab::session(std::move(pane)));
    return true;
}

bool TabModel::openFile(const QString& path, const std::optional<QString>& root,
                        const std::optional<QString>& sessionId, const net::FileContent& content) {
    const QList<TabPtr>& list = tabs();
    // Matched by path alone. A tab already open keeps its own content, root and session.
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i]->filePath == path) return activate(int(i));
    TabPtr tab = SessionTab::file(path, root, sessionId);
    tab->fileContent = content;
    open(std::move(tab));
    return true;
}

// Keeps the active index on the same tab where it can. With three tabs and tab 1 active, removing
// tab 0 moves the index to 0; removing tab 1 leaves it at 1, now the right-hand neighbour. With
// tab 2 active, removing any tab leaves the index past the end, so the new last tab is activated
// and may enter the history.
bool TabModel::removeTab(int index) {
    QList<TabPtr>& list = tabsByWorkspace_[workspaceKey_];
    if (index < 0 || index >= list.size()) return false;
    list.removeAt(index);
    const int count = int(list.size());
    const int current = activeTab();
    if (count == 0) {
        setActiveTab(-1);
    } else if (current < count) {
        if (index < current) setActiveTab(current - 1);
    } else {
        activate(count - 1);
    }
    return true;
}

bool TabModel::splitActive(SplitAxis axis) {
    TabPtr tab = active();
    if (!tab || tab->isFile() || tab->panes.size() >= 2) return false;
    tab->split(axis);
    return true;
}

bool TabModel::focusPane(const TabPtr& tab, int index) {
    // Compares with the clamped activeIndex, not the stored activePane, which may lie outside the
    // panes.
    if (!tab || index < 0 || index >= tab->panes.size() || tab->activeIndex() == index) return false;
    tab->activePane = index;
    return true;
}

// The selected key and the history stay as they are; navigate skips history entries whose tabs are
// no longer in the list.
void TabModel::restore(QMap<QString, QList<TabPtr>> tabs, QMap<QString, int> activeTabs) {
    tabsByWorkspace_ = std::move(tabs);
    activeTabByWorkspace_ = std::move(activeTabs);
}

// File tabs have no panes and add nothing. A session shown in two panes is listed twice.
QStringList TabModel::shownSessionIds() const {
    QStringList ids;
    for (const TabPtr& tab : tabs())
        for (const PanePtr& pane : tab->panes)
            if (pane->sessionId) ids.append(*pane->sessionId);
    return ids;
}

}  // namespace vk::screens
