#include "screens/home/saved_layout.h"

#include <algorithm>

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

config::SavedTab savedFromTab(const SessionTab& tab) {
    config::SavedTab saved;
    saved.filePath = tab.filePath;
    saved.fileRoot = tab.fileRoot;
    saved.fileSessionId = tab.fileSessionId;
    saved.activePane = tab.activePane;
    saved.verticalSplit = tab.splitAxis == SplitAxis::Vertical;
    for (const PanePtr& pane : tab.panes)
        saved.panes.append({pane->sessionId, pane->accountId, pane->cmd, pane->name, pane->cwd, pane->chat});
    return saved;
}

TabPtr tabFromSaved(const config::SavedTab& saved) {
    if (saved.filePath) return SessionTab::file(*saved.filePath, saved.fileRoot, saved.fileSessionId);
    auto tab = SessionTab::session(saved.panes.isEmpty() ? std::make_shared<TabPane>() : paneFromSaved(saved.panes[0]));
    for (qsizetype i = 1; i < saved.panes.size(); ++i) tab->panes.append(paneFromSaved(saved.panes[i]));
    tab->splitAxis = saved.verticalSplit ? SplitAxis::Vertical : SplitAxis::Horizontal;
    tab->activePane = std::clamp(saved.activePane, 0, int(tab->panes.size()) - 1);
    return tab;
}

}  // namespace vk::screens
