#pragma once

#include <optional>

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "screens/home/session_tab.h"

namespace vk::screens {

// The home window's tabs without its widgets: every workspace's tabs and
// active tab, the selected workspace's key, and the navigation history over
// activated tabs. Operations that the user would expect to survive a
// restart answer true when the layout should be saved; the window saves and
// redraws.
class TabModel {
public:
    // The selected workspace ("" for none). Another workspace starts a fresh
    // history; its tabs stay as they were.
    const QString& workspaceKey() const { return workspaceKey_; }
    void selectWorkspace(const QString& key);

    const QList<TabPtr>& tabs() const { return tabsOf(workspaceKey_); }
    const QList<TabPtr>& tabsOf(const QString& key) const;
    const QMap<QString, QList<TabPtr>>& allTabs() const { return tabsByWorkspace_; }
    const QMap<QString, int>& activeTabs() const { return activeTabByWorkspace_; }
    // The index of the selected workspace's active tab (-1: none) and the tab.
    int activeTab() const { return activeTabByWorkspace_.value(workspaceKey_, -1); }
    TabPtr active() const;
    int indexOf(const TabPtr& tab) const { return int(tabs().indexOf(tab)); }
    const QList<TabPtr>& history() const { return history_; }
    int historyIndex() const { return historyIndex_; }
    bool canGoBack() const { return historyIndex_ >= 1; }
    bool canGoForward() const { return historyIndex_ >= 0 && historyIndex_ < history_.size() - 1; }

    // Makes a tab active and records it in the history; true when it added
    // a history entry.
    bool activate(int index);
    // Active without a history entry (a click on its chip); false when the
    // index is outside the tabs.
    bool click(int index);
    // Back (-1) or forward (+1) to the nearest entry whose tab is still
    // open; false when there is none.
    bool navigate(int delta);
    // Appends a tab to the selected workspace and activates it.
    void open(TabPtr tab);
    // The first tab showing the session, with that pane made active, or a
    // new tab attached to it; true when the history grew.
    bool select(const QString& sessionId);
    // The file's tab if one is open, else a new one with the content; true
    // when the history grew.
    bool openFile(const QString& path, const std::optional<QString>& root, const std::optional<QString>& sessionId,
                  const net::FileContent& content);
    // Removes a tab; the active tab moves with its neighbours, and when the
    // active last tab goes, the new last one is activated.
    bool removeTab(int index);
    // Splits the active session tab with fewer than two panes; false when
    // there is none.
    bool splitActive(SplitAxis axis);
    // Makes a pane of a tab the active one; false when it already is.
    bool focusPane(const TabPtr& tab, int index);
    // The saved tabs and active tabs replace every workspace's.
    void restore(QMap<QString, QList<TabPtr>> tabs, QMap<QString, int> activeTabs);

    // The session ids shown by the selected workspace's panes.
    QStringList shownSessionIds() const;

private:
    void setActiveTab(int index) { activeTabByWorkspace_[workspaceKey_] = index; }

    QString workspaceKey_;
    QMap<QString, QList<TabPtr>> tabsByWorkspace_;
    QMap<QString, int> activeTabByWorkspace_;
    QList<TabPtr> history_;
    int historyIndex_ = -1;
};

}  // namespace vk::screens
