#pragma once

#include <QtWidgets/QDialog>

class QLabel;
class QPushButton;

namespace vk::screens {

// Asks before a running session is stopped: "Stop session" with the
// session's name and the warning that running work is lost; "Cancel" or
// dismissing answers no (rejected), "Stop" yes (accepted).
class StopSessionDialog : public QDialog {
public:
    StopSessionDialog(const QString& sessionName, QWidget* parent);

    QString title() const;
    QString body() const;
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* stopButton() const { return stop_; }

private:
    QLabel* title_;
    QLabel* body_;
    QPushButton* cancel_;
    QPushButton* stop_;
};

}  // namespace vk::screens
