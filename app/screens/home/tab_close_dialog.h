#pragma once

#include <QtCore/QStringList>

#include "widgets/confirm_dialog.h"

namespace vk::l10n {
class AppLocalizations;
}

namespace vk::screens {

// What closing a tab or pane does to its sessions (labels: one per session;
// running: any of them still runs or is not in the last session list).
QString tabCloseWarning(const l10n::AppLocalizations& l10n, const QStringList& labels, bool running);

// Asks before a tab or pane with sessions is closed: the title, the warning,
// "Cancel" (rejects; the default, so Return stops nothing) and "Stop and
// close" while a session runs, else "Close" (accepts).
class TabCloseDialog : public widgets::ConfirmDialog {
public:
    TabCloseDialog(const QString& title, const QStringList& labels, bool running, QWidget* parent);
};

}  // namespace vk::screens
