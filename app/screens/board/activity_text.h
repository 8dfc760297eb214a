#pragma once

#include <QtCore/QString>

#include "net/records.h"

namespace vk::l10n {
class AppLocalizations;
}

namespace vk::screens {

// The idle text of a running session: "Producing output" below three
// seconds of quiet, else the whole seconds, minutes or hours of quiet.
QString formatIdle(const l10n::AppLocalizations& l10n, qint64 idleMs);

// A card's detail line: for a running session its agent, " · " and
// formatIdle; for any other session its command.
QString activityDetail(const l10n::AppLocalizations& l10n, const net::SessionInfo& session);

}  // namespace vk::screens
