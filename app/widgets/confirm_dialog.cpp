/*
 * Builds a modal question with a heading, a wrapped text and two buttons. The answer is the
 * dialog's result code: confirming accepts, cancelling rejects.
 */
#include "widgets/confirm_dialog.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace vk::widgets {

ConfirmDialog::ConfirmDialog(const Texts& texts, int minimumWidth, QWidget* parent) : QDialog(parent) {
    setModal(true);
    setWindowTitle(texts.title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    title_ = new QLabel(texts.title);
    QFont heading;
    heading.setPixelSize(16);
    heading.setWeight(QFont::DemiBold);
    title_->setFont(heading);
    body_ = new QLabel(texts.body);
    // Plain text shows characters such as < and & as they are, where the label would otherwise
    // guess whether the text is markup.
    body_->setTextFormat(Qt::PlainText);
    body_->setWordWrap(true);
    layout->addWidget(title_);
    layout->addWidget(body_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new QPushButton(texts.cancel);
    cancel_->setObjectName(QStringLiteral("cancel"));
    confirm_ = new QPushButton(texts.confirm);
    confirm_->setObjectName(QStringLiteral("confirm"));
    confirm_->setProperty("filled", true);
    // Push buttons in a dialog are auto-default and take over the default role when focused.
    // Switching that off here leaves Cancel as the default, so Enter does not confirm by accident.
    confirm_->setAutoDefault(false);
    cancel_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    layout->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
    setMinimumWidth(minimumWidth);
}

QString ConfirmDialog::title() const { return title_->text(); }
QString ConfirmDialog::body() const { return body_->text(); }

}  // namespace vk::widgets
