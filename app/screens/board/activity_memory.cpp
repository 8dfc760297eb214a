#include "screens/board/activity_memory.h"

#include "l10n/app_localizations.h"

namespace vk::screens {

QList<BoardNotification> ActivityMemory::detectTransitions(const QList<net::SessionInfo>& sessions, bool notifyOnIdle,
                                                           bool notifyOnExit, const l10n::AppLocalizations& l10n) {
    using net::AgentActivity;
    QList<BoardNotification> raised;
    // The same list as last time: the same activities, nothing to raise.
    if (sessions == lastList_) return raised;
    // The memory of this list replaces the last one, which forgets the
    // sessions it no longer holds.
    QHash<QString, AgentActivity> next;
    next.reserve(sessions.size());
    for (const net::SessionInfo& s : sessions) {
        const AgentActivity now = s.activity();
        if (auto it = last_.constFind(s.id); it != last_.cend() && *it != now) {
            const AgentActivity previous = *it;
            if (previous == AgentActivity::Working && now == AgentActivity::Idle && notifyOnIdle) {
                std::optional<QString> body;
                if (s.agent != QLatin1String("shell")) body = l10n.notifyIdleBody(s.agent);
                raised.append({l10n.notifyIdleTitle(s.name), body});
            } else if (now == AgentActivity::Exited && notifyOnExit) {
                raised.append({l10n.notifyExitTitle(s.name), std::nullopt});
            }
        }
        next.insert(s.id, now);
    }
    last_.swap(next);
    lastList_ = sessions;
    return raised;
}

}  // namespace vk::screens
