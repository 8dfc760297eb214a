#include "screens/home/tab_close_dialog.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "l10n/app_localizations.h"

namespace vk::screens {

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

TabCloseDialog::TabCloseDialog(const QString& title, const QStringList& labels, bool running, QWidget* parent)
    : QDialog(parent) {
    const l10n::AppLocalizations& t = l10n::appL10n();
    setObjectName(QStringLiteral("tabCloseDialog"));
    setModal(true);
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    title_ = new QLabel(title);
    QFont heading;
    heading.setPixelSize(16);
    heading.setWeight(QFont::DemiBold);
    title_->setFont(heading);
    body_ = new QLabel(tabCloseWarning(t, labels, running));
    body_->setTextFormat(Qt::PlainText);
    body_->setWordWrap(true);
    layout->addWidget(title_);
    layout->addWidget(body_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new QPushButton(t.pick("キャンセル", "Cancel"));
    cancel_->setObjectName(QStringLiteral("cancel"));
    confirm_ = new QPushButton(running ? t.pick("停止して閉じる", "Stop and close") : t.pick("閉じる", "Close"));
    confirm_->setObjectName(QStringLiteral("confirm"));
    confirm_->setProperty("filled", true);
    confirm_->setAutoDefault(false);
    cancel_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    layout->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
    setMinimumWidth(380);
}

QString TabCloseDialog::title() const { return title_->text(); }
QString TabCloseDialog::body() const { return body_->text(); }

}  // namespace vk::screens
