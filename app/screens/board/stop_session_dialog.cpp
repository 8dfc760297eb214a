#include "screens/board/stop_session_dialog.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "l10n/app_localizations.h"

namespace vk::screens {

StopSessionDialog::StopSessionDialog(const QString& sessionName, QWidget* parent) : QDialog(parent) {
    const l10n::AppLocalizations& t = l10n::appL10n();
    setObjectName(QStringLiteral("stopSessionDialog"));
    setModal(true);
    setWindowTitle(t.pick("セッションを終了", "Stop session"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    title_ = new QLabel(windowTitle());
    QFont heading;
    heading.setPixelSize(16);
    heading.setWeight(QFont::DemiBold);
    title_->setFont(heading);
    body_ = new QLabel(t.sessionsKillBodyRunning(sessionName));
    body_->setTextFormat(Qt::PlainText);
    body_->setWordWrap(true);
    layout->addWidget(title_);
    layout->addWidget(body_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new QPushButton(t.pick("キャンセル", "Cancel"));
    stop_ = new QPushButton(t.pick("終了", "Stop"));
    stop_->setProperty("filled", true);
    // Return never stops a process by accident.
    stop_->setAutoDefault(false);
    cancel_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(stop_);
    layout->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(stop_, &QPushButton::clicked, this, &QDialog::accept);
    setMinimumWidth(360);
}

QString StopSessionDialog::title() const { return title_->text(); }
QString StopSessionDialog::body() const { return body_->text(); }

}  // namespace vk::screens
