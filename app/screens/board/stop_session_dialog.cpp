/*
 * Words the confirmation for stopping one session and hands it to the shared confirm dialog at a
 * width of 360.
 */
#include "screens/board/stop_session_dialog.h"

#include "l10n/app_localizations.h"
#include "widgets/shown_text.h"

namespace vk::screens {
namespace {

widgets::ConfirmDialog::Texts stopTexts(const QString& sessionName) {
    const l10n::AppLocalizations& t = l10n::appL10n();
    return {.title = t.pick("セッションを終了", "Stop session"),
            .body = t.sessionsKillBodyRunning(widgets::shownText(sessionName)),
            .cancel = t.pick("キャンセル", "Cancel"),
            .confirm = t.pick("終了", "Stop")};
}

}  // namespace

// The base receives finished strings, so the wanted language must be current before construction.
StopSessionDialog::StopSessionDialog(const QString& sessionName, QWidget* parent)
    : ConfirmDialog(stopTexts(sessionName), 360, parent) {
    setObjectName(QStringLiteral("stopSessionDialog"));
}

}  // namespace vk::screens
