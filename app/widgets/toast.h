#pragma once

#include <functional>

#include <QtCore/QRect>
#include <QtWidgets/QLabel>

class QTimer;

namespace vk::widgets {

// A short message over the bottom of its host widget, in the theme's snack
// bar colours (the inverse surface), shown for a while over whatever the host
// shows there. A new message replaces the one shown and starts its time
// again. The text is the server's or ours, made safe and cut short
// (shownText), and the message never reaches above the host's top edge.
// Clicks go through it to what lies below.
class Toast : public QLabel {
public:
    struct Options {
        int shownMs = 3000;
        // 0: across the host's width, as a screen's snack bar; else a
        // floating message of this width (at most the host's), centred.
        int width = 0;
        // A floating message: a rectangle of the host it must leave in
        // sight (a terminal's cursor line, where the prompt is); when the
        // message would cover it at the bottom, it shows at the top, below
        // topInset, instead.
        std::function<QRect()> keepClear = {};
        int topInset = 0;
    };

    // The most characters a message keeps; a longer one ends in an ellipsis.
    static constexpr qsizetype kTextLimit = 300;

    Toast(QWidget* host, Options options);

    void showMessage(const QString& text);
    // The message while it shows, else empty.
    QString shownMessage() const;
    int shownMs() const { return options_.shownMs; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void place();
    void restyle();

    Options options_;
    QTimer* timer_;
};

}  // namespace vk::widgets
