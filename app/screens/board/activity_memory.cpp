#include "screens/board/activity_memory.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <QtCore/QHash>
#include <QtCore/QSet>

#include "l10n/app_localizations.h"

namespace vk::screens {

QList<BoardNotification> ActivityMemory::detectTransitions(const QList<net::SessionInfo>& sessions, bool notifyOnIdle,
                                                           bool notifyOnExit, const l10n::AppLocalizations& l10n) {
    using net::AgentActivity;
    QList<BoardNotification> raised;
    // Settling sessions remembered with another activity than their record's.
    QList<std::pair<QString, AgentActivity>> kept;
    // A list is mostly the last one again, in the same order: each session
    // is looked for where the one before it was found, one step on, and
    // only when it is not there in an index of the last list, made once.
    // A board of many thousands then costs one pass, not a table of them.
    const QList<net::SessionInfo>& last = last_;
    std::optional<QHash<QString, qsizetype>> positions;
    qsizetype expected = 0;
    for (const net::SessionInfo& s : sessions) {
        qsizetype at = -1;
        if (expected < last.size() && last.at(expected).id == s.id) {
            at = expected;
        } else {
            if (!positions) {
                positions.emplace();
                positions->reserve(last.size());
                for (qsizetype i = 0; i < last.size(); ++i) positions->insert(last.at(i).id, i);
            }
            at = positions->value(s.id, -1);
        }
        if (at < 0) continue;  // seen for the first time
        expected = at + 1;
        const net::SessionInfo& before = last.at(at);
        if (s.pid && before.pid && *s.pid != *before.pid) settling_.insert(s.id, {});
        const AgentActivity previous = before.activity();
        AgentActivity now = s.activity();
        if (!settling_.isEmpty()) {
            if (auto it = settling_.find(s.id); it != settling_.end()) {
                if (now == AgentActivity::Working) {
                    // Remembered as it was, so that the quiet after the
                    // redraw is no change.
                    it->worked = true;
                    now = previous == AgentActivity::Exited ? AgentActivity::Idle : previous;
                    kept.append({s.id, now});
                } else if (it->worked || now == AgentActivity::Exited || --it->quietLeft <= 0) {
                    settling_.erase(it);
                }
            }
        }
        if (previous == now) continue;
        if (previous == AgentActivity::Working && now == AgentActivity::Idle && notifyOnIdle) {
            std::optional<QString> body;
            if (s.agent != QLatin1String("shell")) body = l10n.notifyIdleBody(s.agent);
            raised.append({l10n.notifyIdleTitle(s.name), body});
        } else if (now == AgentActivity::Exited && notifyOnExit) {
            raised.append({l10n.notifyExitTitle(s.name), std::nullopt});
        }
    }
    // This list replaces the last one, which forgets the sessions it no
    // longer holds.
    last_ = sessions;
    for (const auto& [id, activity] : kept) {
        for (net::SessionInfo& s : last_) {
            if (s.id != id) continue;
            s.idleMs = activity == AgentActivity::Idle ? std::max(s.idleMs, net::kIdleAfterMs) : 0;
            break;
        }
    }
    // Settling ends with the session: one that is gone is new when it comes back.
    if (!settling_.isEmpty()) {
        QSet<QString> listed;
        for (const net::SessionInfo& s : sessions) listed.insert(s.id);
        settling_.removeIf([&listed](const auto& entry) { return !listed.contains(entry.key()); });
    }
    return raised;
}

}  // namespace vk::screens
