/*
 * Composes the question asked before closing and hands it to a ConfirmDialog. tabCloseWarning
 * builds the body from the session labels, closeTexts adds the title and button texts, and
 * TabCloseDialog passes the result to its base class during construction. The same running flag
 * picks the body and the confirm button, so the two agree.
 */
#include "screens/home/tab_close_dialog.h"

#include "l10n/app_localizations.h"

namespace vk::screens {

// A single label gets its own sentence; other counts take the form with a number. Two labels with
// running false give an English text that starts with “2 sessions (” and says they have already
// exited. One flag covers the whole list, so with running true an exited session in it is also
// described as being stopped.
QString tabCloseWarning(const l10n::AppLocalizations& l10n, const QStringList& labels, bool running) {
    if (labels.size() == 1) {
        const QString& label = labels.first();
        if (l10n.isJa())
            return QStringLiteral("「") + label +
                   (running ? QStringLiteral("」を停止します。実行中の作業は失われます。")
                            : QStringLiteral("」は既に終了しています。ボードから消します。"));
        return running ? QStringLiteral("Stop “") + label + QStringLiteral("”? Work that is running will be lost.")
                       : QStringLiteral("“") + label +
                             QStringLiteral("” has already exited. It will be removed from the board.");
    }
    const QString n = QString::number(labels.size());
    const QString joined = l10n.listSeparator(labels);
    if (l10n.isJa())
        return n + QStringLiteral(" 個のセッション（") + joined +
               (running ? QStringLiteral("）を停止します。実行中の作業は失われます。")
                        : QStringLiteral("）は既に終了しています。ボードから消します。"));
    return running ? QStringLiteral("Stop ") + n + QStringLiteral(" sessions (") + joined +
                         QStringLiteral(")? Work that is running will be lost.")
                   : n + QStringLiteral(" sessions (") + joined +
                         QStringLiteral(") have already exited. They will be removed from the board.");
}

namespace {

// Body and buttons take their language from the same object, so they do not mix languages.
widgets::ConfirmDialog::Texts closeTexts(const QString& title, const QStringList& labels, bool running) {
    const l10n::AppLocalizations& t = l10n::appL10n();
    return {.title = title,
            .body = tabCloseWarning(t, labels, running),
            .cancel = t.pick("キャンセル", "Cancel"),
            .confirm = running ? t.pick("停止して閉じる", "Stop and close") : t.pick("閉じる", "Close")};
}

}  // namespace

TabCloseDialog::TabCloseDialog(const QString& title, const QStringList& labels, bool running, QWidget* parent)
    : ConfirmDialog(closeTexts(title, labels, running), 380, parent) {
    setObjectName(QStringLiteral("tabCloseDialog"));
}

}  // namespace vk::screens
