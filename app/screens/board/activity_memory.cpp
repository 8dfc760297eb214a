#include "screens/board/activity_memory.h"

#include <optional>

#include <QtCore/QHash>

#include "l10n/app_localizations.h"

namespace vk::screens {

QList<BoardNotification> ActivityMemory::detectTransitions(const QList<net::SessionInfo>& sessions, bool notifyOnIdle,
                                                           bool notifyOnExit, const l10n::AppLocalizations& l10n) {
    using net::AgentActivity;
    QList<BoardNotification> raised;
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
        const AgentActivity previous = last.at(at).activity();
        const AgentActivity now = s.activity();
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
    return raised;
}

}  // namespace vk::screens
