/*
 * Builds the two window-modal workspace dialogs and hands their outcome to a callback. Both start
 * from the same frame, return while still open, and report from the dialog's finished signal, so
 * confirming and dismissing share one exit. The name dialog carries its text to that exit in a
 * shared optional, while the removal dialog needs only the result code.
 */
#include "screens/projects/workspace_dialogs.h"

#include <memory>

#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "l10n/app_localizations.h"
#include "screens/projects/dialog_parts.h"

namespace vk::screens {
namespace {

// Texts are picked while a dialog is being built, so one that is already open keeps its language.
const l10n::AppLocalizations& t() { return l10n::appL10n(); }

QDialog* modalDialog(QWidget* parent, const QString& name, const QString& title) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(name);
    // Qt deletes the dialog after it closes, so a caller must not use the returned pointer beyond
    // that point.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(360);
    return dialog;
}

}  // namespace

QDialog* askWorkspaceName(QWidget* parent, const net::Project& project,
                          std::function<void(std::optional<QString>)> done) {
    const QString title = t().isJa() ? project.name + QStringLiteral(" にワークスペースを追加")
                                     : QStringLiteral("Add a workspace to ") + project.name;
    QDialog* dialog = modalDialog(parent, QStringLiteral("addWorkspaceDialog"), title);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(explanationLabel(project.isGit ? t().pick("git worktree を作り、新しいブランチを切ります。",
                                                                "Creates a git worktree and a new branch.")
                                                     : t().pick("サブディレクトリを作ります。", "Creates a subdirectory."),
                                       dialog));
    auto* name = new QLineEdit(dialog);
    name->setObjectName(QStringLiteral("workspaceName"));
    name->setPlaceholderText(QStringLiteral("feature-login"));
    layout->addWidget(name);
    QPushButton* create = addDialogButtons(dialog, layout, t().pick("中止", "Cancel"), t().pick("作成", "Create"));

    // Shared by the two handlers below, which outlive this function. It starts empty and only take
    // fills it, so a dialog dismissed in another way reports nullopt, while a blank field that is
    // confirmed reports an empty string.
    auto answer = std::make_shared<std::optional<QString>>();
    // The text is stored before accept, because accept emits finished, whose handler reads the
    // answer at once.
    auto take = [dialog, name, answer] {
        *answer = name->text();
        dialog->accept();
    };
    QObject::connect(create, &QPushButton::clicked, dialog, take);
    QObject::connect(name, &QLineEdit::returnPressed, dialog, take);
    QObject::connect(dialog, &QDialog::finished, dialog, [answer, done = std::move(done)] { done(*answer); });
    dialog->open();
    // Lets the user type the name without clicking the field first.
    name->setFocus();
    return dialog;
}

// Only asks the question: the deletion itself is left to the callback.
QDialog* confirmWorkspaceRemoval(QWidget* parent, const net::Workspace& workspace, std::function<void(bool)> done) {
    QDialog* dialog = modalDialog(parent, QStringLiteral("removeWorkspaceDialog"),
                                  t().pick("ワークスペースを削除", "Delete workspace"));
    auto* layout = new QVBoxLayout(dialog);
    auto* text = new QLabel(t().isJa() ? workspace.name + QStringLiteral(" を削除します。ディスク上のファイルも消えます。")
                                       : QStringLiteral("Deletes ") + workspace.name +
                                             QStringLiteral(". Files on disk are removed too."),
                            dialog);
    text->setObjectName(QStringLiteral("message"));
    text->setWordWrap(true);
    layout->addWidget(text);
    QPushButton* remove =
        addDialogButtons(dialog, layout, t().pick("中止", "Cancel"), t().pick("削除", "Delete"), /*danger=*/true);
    QObject::connect(remove, &QPushButton::clicked, dialog, &QDialog::accept);
    // Any result other than Accepted, such as the one from Escape, reports false, so done is also
    // called when the user declines.
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [done = std::move(done)](int result) { done(result == QDialog::Accepted); });
    dialog->open();
    return dialog;
}

}  // namespace vk::screens
