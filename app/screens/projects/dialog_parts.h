#pragma once

#include <QtCore/QString>

class QBoxLayout;
class QDialog;
class QLabel;
class QPushButton;
class QWidget;

// Pieces the dialogs of the project screens share.
namespace vk::screens {

// A row at the end of the layout with a text button that rejects the dialog
// and a filled button; returns the filled one (not connected). With danger
// the filled button takes the error colour.
QPushButton* addDialogButtons(QDialog* dialog, QBoxLayout* layout, const QString& cancel, const QString& confirm,
                              bool danger = false);

// A wrapped explanation in the muted text colour.
QLabel* explanationLabel(const QString& text, QWidget* parent = nullptr);

// A wrapped text in the error colour.
QLabel* errorLabel(const QString& text, QWidget* parent = nullptr);

}  // namespace vk::screens
