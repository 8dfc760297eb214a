#pragma once

#include <QtWidgets/QLabel>

class QTimer;

namespace vk::screens {

// A short message along the bottom of its host widget, shown for a few
// seconds over whatever the host shows there; a new message replaces the
// one shown.
class Toast : public QLabel {
public:
    static constexpr int kShownMs = 3000;

    explicit Toast(QWidget* host);

    void showMessage(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void place();
    void restyle();

    QTimer* timer_;
};

}  // namespace vk::screens
