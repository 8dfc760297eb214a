/*
 * Lays out the program's name, a heading and read-only text box per licence entry, and a Close
 * button, all in the constructor. The text boxes share one object name, by which shownTexts()
 * finds them again, so the dialog keeps no list of its own.
 */
#include "shell/about_dialog.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "l10n/app_localizations.h"
#include "platform/licenses.h"
#include "shell/app_delegate.h"

namespace vk::shell {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(l10n::appL10n().appMenuAbout(AppDelegate::appName()));
    resize(560, 480);
    auto* column = new QVBoxLayout(this);
    auto* name = new QLabel(AppDelegate::appName());
    QFont big = name->font();
    big.setPixelSize(18);
    big.setWeight(QFont::DemiBold);
    name->setFont(big);
    column->addWidget(name);
    // Read now: the texts may come from files the process opens only here.
    for (const platform::LicenseEntry& entry : platform::licenses()) {
        auto* heading = new QLabel(entry.name);
        // Without this QLabel guesses the format, and a name that looks like markup would be
        // rendered as rich text.
        heading->setTextFormat(Qt::PlainText);
        column->addWidget(heading);
        auto* text = new QPlainTextEdit(entry.text());
        text->setObjectName(QStringLiteral("licenseText"));
        text->setReadOnly(true);
        column->addWidget(text, 1);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->button(QDialogButtonBox::Close)->setText(l10n::appL10n().close());
    // The Close button has the reject role, so a click on it emits rejected, not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
}

QStringList AboutDialog::shownTexts() const {
    QStringList out;
    for (const QPlainTextEdit* text : findChildren<QPlainTextEdit*>(QStringLiteral("licenseText")))
        out << text->toPlainText();
    return out;
}

}  // namespace vk::shell
