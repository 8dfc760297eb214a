#pragma once

#include <QtWidgets/QDialog>

class QLabel;
class QPushButton;

namespace vk::widgets {

// A modal question before something that cannot be undone: a heading, a
// plain-text explanation, the cancel button (rejects, and is the default so
// that Return does nothing harmful) and the filled confirm button (accepts).
class ConfirmDialog : public QDialog {
public:
    struct Texts {
        QString title;
        QString body;
        QString cancel;
        QString confirm;
    };

    ConfirmDialog(const Texts& texts, int minimumWidth, QWidget* parent);

    QString title() const;
    QString body() const;
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* confirmButton() const { return confirm_; }

private:
    QLabel* title_;
    QLabel* body_;
    QPushButton* cancel_;
    QPushButton* confirm_;
};

}  // namespace vk::widgets
