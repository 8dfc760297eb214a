#include "screens/board/activity_memory.h"

#include <QtCore/QSet>

#include "l10n/app_localizations.h"

namespace vk::screens {

QList<BoardNotification> ActivityMemory::detectTransitions(const QList<net::SessionInfo>& sessions, bool notifyOnIdle,
                                                           bool notifyOnExit, const l10n::AppLocalizations& l10n) {
    using net::AgentActivity;
    QList<BoardNotification> raised;
    QSet<QString> listed;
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
        last_.insert(s.id, now);
        listed.insert(s.id);
    }
    last_.removeIf([&listed](const auto& entry) { return !listed.contains(entry.key()); });
    return raised;
}

}  // namespace vk::screens
