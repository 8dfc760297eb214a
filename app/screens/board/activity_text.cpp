/*
 * Writes a session card's detail line, with the quiet time in its largest whole unit.
 */
#include "screens/board/activity_text.h"

#include "l10n/app_localizations.h"

namespace vk::screens {

QString formatIdle(const l10n::AppLocalizations& l10n, qint64 idleMs) {
    if (idleMs < net::kIdleAfterMs) return l10n.pick("出力中", "Producing output");
    // Integer division drops the rest at each step: 119999 ms are 119 seconds, shown as 1 minute.
    const qint64 s = idleMs / 1000;
    if (s < 60) return l10n.boardIdleSeconds(s);
    if (s < 3600) return l10n.boardIdleMinutes(s / 60);
    return l10n.boardIdleHours(s / 3600);
}

QString activityDetail(const l10n::AppLocalizations& l10n, const net::SessionInfo& session) {
    if (!session.isRunning()) return session.command;
    return session.agent + QStringLiteral(" · ") + formatIdle(l10n, session.idleMs);
}

}  // namespace vk::screens
