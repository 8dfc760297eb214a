/*
 * Builds the button row and the wrapped texts for dialogs, taking colours from the current UI
 * theme at the moment of the call. A later theme change does not recolour them, because the
 * colours are written into style sheets.
 */
#include "screens/projects/dialog_parts.h"

#include <QtGui/QColor>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include "widgets/ui_theme.h"

namespace vk::screens {
namespace {

// Gives the #AARRGGBB form that style sheets accept: 0xffff0000 becomes "#ffff0000".
QString css(QRgb c) { return QColor::fromRgba(c).name(QColor::HexArgb); }

QLabel* wrapped(const QString& text, QRgb color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color:%1;").arg(css(color)));
    return label;
}

}  // namespace

QPushButton* addDialogButtons(QDialog* dialog, QBoxLayout* layout, const QString& cancel, const QString& confirm,
                              bool danger) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancelButton = new QPushButton(cancel, dialog);
    cancelButton->setObjectName(QStringLiteral("cancel"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a field would
    // then press one. The confirm button turns this off too, so a caller that wants Enter to
    // confirm must connect it.
    cancelButton->setAutoDefault(false);
    QObject::connect(cancelButton, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addWidget(cancelButton);
    auto* confirmButton = new QPushButton(confirm, dialog);
    confirmButton->setObjectName(QStringLiteral("confirm"));
    confirmButton->setProperty("filled", true);
    confirmButton->setAutoDefault(false);
    if (danger) {
        const theme::ColorScheme& s = widgets::uiTheme().scheme;
        confirmButton->setStyleSheet(
            QStringLiteral("QPushButton{background-color:%1;color:%2;}").arg(css(s.error), css(s.onError)));
    }
    row->addWidget(confirmButton);
    layout->addLayout(row);
    return confirmButton;
}

QLabel* explanationLabel(const QString& text, QWidget* parent) {
    return wrapped(text, widgets::uiTheme().scheme.onSurfaceVariant, parent);
}

QLabel* errorLabel(const QString& text, QWidget* parent) {
    return wrapped(text, widgets::uiTheme().scheme.error, parent);
}

}  // namespace vk::screens
