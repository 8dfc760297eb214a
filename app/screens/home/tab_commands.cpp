/*
 * Carries out user actions and server answers on the selected workspace's tabs, by changing the
 * model or a pane through state_.change and saving the layout where the change should outlast a
 * restart. Closing something with sessions goes through confirmClose, whose answer comes later, so
 * its callbacks hold tabs weakly and look up their position again before acting. A pane closed
 * before its session is known is marked closed; bindSession sees the mark and stops the session
 * once its id arrives. Failures to read a file or stop a session are shown as snacks.
 */
#include "screens/home/tab_commands.h"

#include <QtWidgets/QWidget>

#include "l10n/app_localizations.h"
#include "net/file_api.h"
#include "screens/home/home_requests.h"
#include "screens/home/home_sessions.h"
#include "screens/home/tab_close_dialog.h"
#include "widgets/context_menu.h"

namespace vk::screens {
namespace {

const l10n::AppLocalizations& t() { return l10n::appL10n(); }

}  // namespace

TabCommands::TabCommands(HomeState& state, HomeRequests& requests, HomeSessions& sessions, QWidget* window)
    : state_(state), requests_(requests), sessions_(sessions), window_(window) {}

// Saves when the model added a history entry. Choosing the tab on which the history already stands
// still goes through change, but without a save.
void TabCommands::activate(int index) {
    state_.change([&] {
        if (state_.model.activate(index)) state_.save();
    });
}

void TabCommands::click(int index) {
    // The menu passes -1 for a tab that has gone meanwhile; such a call must end here without a
    // change.
    if (index < 0 || index >= state_.tabs().size()) return;
    state_.change([&] { state_.model.click(index); });
}

// The model says whether anything changed; only then is the window synced.
void TabCommands::navigate(int delta) {
    if (state_.model.navigate(delta)) state_.change([] {});
}

void TabCommands::splitActive(SplitAxis axis) {
    if (state_.model.splitActive(axis)) state_.change([] {});
}

void TabCommands::focusPane(const TabPtr& tab, int index) {
    if (state_.model.focusPane(tab, index)) state_.change([] {});
}

// A file tab, a missing tab and a pane already in the wanted mode give nullptr, with neither a
// change nor a save.
PanePtr TabCommands::setChat(bool on) {
    TabPtr tab = state_.active();
    if (!tab || tab->isFile()) return nullptr;
    PanePtr pane = tab->active();
    if (!pane || pane->chat == on) return nullptr;
    state_.change([&] { pane->chat = on; });
    state_.save();
    return pane;
}

void TabCommands::menu(const TabPtr& tab, const QPoint& globalPos) {
    const QList<TabPtr>& list = state_.tabs();
    if (!list.contains(tab)) return;
    // The entries run later, when tabs may have moved or gone. They therefore keep a weak pointer
    // and work out the index at that moment; -1 is turned away by click, closeTab and the split
    // entry.
    std::weak_ptr<SessionTab> weak = tab;
    auto indexOf = [this, weak] { return int(state_.tabs().indexOf(weak.lock())); };
    QList<widgets::ContextMenuAction> actions;
    actions.append({t().pick("開く", "Open"), [this, indexOf] { click(indexOf()); }});
    if (!tab->isFile()) {
        const bool canSplit = tab->panes.size() < 2;
        for (SplitAxis axis : {SplitAxis::Horizontal, SplitAxis::Vertical}) {
            const QString label = axis == SplitAxis::Horizontal ? t().pick("左右に分割", "Split left / right")
                                                                : t().pick("上下に分割", "Split top / bottom");
            std::function<void()> run;
            // With two panes run stays empty: the entry is still listed but has nothing to call.
            if (canSplit)
                run = [this, indexOf, axis] {
                    const int i = indexOf();
                    if (i < 0) return;
                    // splitActive works on the active tab, and the menu may belong to another one,
                    // so this tab is made active first.
                    click(i);
                    splitActive(axis);
                };
            actions.append({label, run});
        }
    }
    actions.append({t().pick("タブを閉じる", "Close tab"), [this, indexOf] { closeTab(indexOf()); }});
    widgets::showContextActions(window_, globalPos, actions);
}

// Returns at once, because open does not wait for the answer. confirmed runs later and on
// acceptance alone, so it must check again whatever it captured, such as a tab's place in the
// list.
void TabCommands::confirmClose(bool running, const QStringList& labels, const QString& title,
                               std::function<void()> confirmed) {
    // A child of the home window: gone with it, so a late answer does nothing.
    auto* dialog = new TabCloseDialog(title, labels, running, window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, window_, [confirmed = std::move(confirmed)](int answer) {
        if (answer == QDialog::Accepted) confirmed();
    });
    dialog->open();
}

void TabCommands::closePane(const TabPtr& tab, int index) {
    if (!tab || index < 0 || index >= tab->panes.size()) return;
    PanePtr pane = tab->panes[index];
    if (!pane->sessionId) {
        // A session it may still be creating is stopped when it arrives.
        pane->closed = true;
        state_.change([&] { tab->closePane(index); });
        return;
    }
    const QString id = *pane->sessionId;
    std::weak_ptr<SessionTab> weakTab = tab;
    confirmClose(sessions_.isRunning(id), {sessions_.label(id)}, t().pick("ペインを閉じる", "Close pane"),
                 [this, weakTab, pane] {
                     TabPtr tab = weakTab.lock();
                     // Positions can shift while the dialog is open: if pane 0 was closed
                     // meanwhile, the former pane 1 is now pane 0. The pane is therefore found by
                     // identity, and -1 means it has gone and nothing is left to do.
                     const int now = tab ? tab->indexOf(pane.get()) : -1;
                     if (now < 0) return;
                     const std::optional<QString> id = pane->sessionId;
                     // The only pane of a tab stays in place, and just its session is stopped.
                     if (tab->panes.size() > 1) state_.change([&] { tab->closePane(now); });
                     if (id) stopSessions({*id});
                 });
}

// Without any session the tab goes at once, its panes marked closed so that a session still on its
// way is stopped. Otherwise the user is asked first, and one running session is enough for the
// stronger warning.
void TabCommands::closeTab(int index) {
    const QList<TabPtr>& list = state_.tabs();
    if (index < 0 || index >= list.size()) return;
    TabPtr tab = list[index];
    QStringList ids;
    for (const PanePtr& pane : tab->panes)
        if (pane->sessionId) ids.append(*pane->sessionId);
    if (ids.isEmpty()) {
        for (const PanePtr& pane : tab->panes) pane->closed = true;
        removeTab(index);
        return;
    }
    bool running = false;
    QStringList labels;
    for (const QString& id : ids) {
        running = running || sessions_.isRunning(id);
        labels.append(sessions_.label(id));
    }
    // state_.tabs() follows the selected workspace, so the key is remembered and an answer given
    // after a switch is dropped.
    const QString key = state_.workspaceKey();
    std::weak_ptr<SessionTab> weak = tab;
    confirmClose(running, labels, t().pick("タブを閉じる", "Close tab"), [this, weak, key] {
        TabPtr tab = weak.lock();
        if (!tab || key != state_.workspaceKey()) return;
        // The lock can succeed for a tab that was already closed, because the navigation history
        // still holds it. Its place in the list decides.
        const int now = int(state_.tabs().indexOf(tab));
        if (now < 0) return;
        // A pane may have got its session while the dialog was open.
        QStringList ids;
        for (const PanePtr& pane : tab->panes) {
            if (pane->sessionId)
                ids.append(*pane->sessionId);
            else
                pane->closed = true;
        }
        removeTab(now);
        stopSessions(ids);
    });
}

// Neither asks, stops sessions nor marks panes closed; closeTab takes care of that around this
// call.
void TabCommands::removeTab(int index) {
    if (index < 0 || index >= state_.tabs().size()) return;
    state_.change([&] { state_.model.removeTab(index); });
    state_.save();
}

void TabCommands::stopSessions(QStringList ids) {
    sessions_.stop(std::move(ids), [this](const QString& error) {
        state_.snack(t().pick("セッションを停止できませんでした: ", "Could not stop the session: ") + error);
    });
}

// The content arrives in a callback. An error is shown whichever workspace is selected by then,
// while content requested for a workspace that is no longer selected is dropped.
void TabCommands::openFile(const QString& path, const std::optional<QString>& root,
                           const std::optional<QString>& sessionId) {
    const QString key = state_.workspaceKey();
    requests_.files().read(path, root, sessionId,
                           [this, key, path, root, sessionId](net::ApiResult<net::FileContent> result) {
                               if (!result.ok()) {
                                   state_.snack(t().pick("開けませんでした", "Could not open") + QStringLiteral(": ") +
                                                result.error().message());
                                   return;
                               }
                               if (key != state_.workspaceKey()) return;
                               const net::FileContent& content = result.value();
                               // The model finds an open file by comparing paths, so two spellings
                               // that resolve to one canonical path share a tab.
                               const QString tabPath = content.canonicalPath.value_or(path);
                               state_.change([&] {
                                   if (state_.model.openFile(tabPath, root, sessionId, content)) state_.save();
                               });
                           });
}

// Saves when the history grew, which includes the case of a new tab; otherwise the tab and pane
// are made active without a save.
void TabCommands::select(const QString& sessionId) {
    state_.change([&] {
        if (state_.model.select(sessionId)) state_.save();
    });
}

void TabCommands::bindSession(const PanePtr& pane, const QString& sessionId) {
    if (pane->closed) {
        // Its tab was closed while the session was being created.
        stopSessions({sessionId});
        return;
    }
    // The same id reported again causes no change and no save.
    if (pane->sessionId == sessionId) return;
    state_.change([&] { pane->sessionId = sessionId; });
    // Saved now, so that a restart attaches to this session instead of
    // starting the agent a second time.
    state_.save();
}

}  // namespace vk::screens
