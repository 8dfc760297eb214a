/*
 * Shows a short message over a host widget and hides it when a single-shot timer runs out.
 * showMessage() sets the text, computes the geometry, shows the label on top and starts the timer.
 * An event filter on the host repeats the placement while the message is visible, and a palette
 * change rebuilds the style sheet from the current theme.
 */
#include "widgets/toast.h"

#include <algorithm>

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QColor>

#include "widgets/shown_text.h"
#include "widgets/ui_theme.h"

namespace vk::widgets {
namespace {

constexpr int kMargin = 8;
// A floating message keeps more room below it than a snack bar.
constexpr int kFloatingBottom = 16;

// Gives #AARRGGBB, a form that Qt style sheets read with its alpha.
QString css(QRgb c) { return QColor::fromRgba(c).name(QColor::HexArgb); }

}  // namespace

// The host must not be null, as the event filter is installed on it. The timer is a child of the
// toast and goes with it.
Toast::Toast(QWidget* host, Options options) : QLabel(host), options_(options), timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("toast"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (options_.width > 0) setAlignment(Qt::AlignCenter);
    restyle();
    timer_->setSingleShot(true);
    timer_->setInterval(options_.shownMs);
    connect(timer_, &QTimer::timeout, this, &QWidget::hide);
    // A child widget gets no event when its parent is resized, so the toast has to listen to the
    // host's.
    host->installEventFilter(this);
    hide();
}

void Toast::restyle() {
    const theme::ColorScheme& s = uiTheme().scheme;
    const QString sheet = QStringLiteral(
                              "QLabel#toast{background-color:%1;color:%2;border-radius:4px;padding:8px 12px;"
                              "font-size:12px;}")
                              .arg(css(s.onSurface), css(s.surface));
    // Setting the same sheet again would only send another change.
    if (styleSheet() != sheet) setStyleSheet(sheet);
}

void Toast::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyle();
}

void Toast::showMessage(const QString& text) {
    // The text comes before place(), which derives the height from it.
    setText(shownText(text, kTextLimit));
    place();
    show();
    raise();
    // Starting a running timer begins its interval anew, so a replacing message gets its full
    // time.
    timer_->start();
}

// The text stays in the label after hiding, so the hidden state decides. isHidden() concerns the
// toast alone, whether or not its host is on screen.
QString Toast::shownMessage() const { return isHidden() ? QString() : text(); }

bool Toast::eventFilter(QObject* watched, QEvent* event) {
    // A hidden toast can keep an outdated geometry, because showMessage() places it before showing
    // it.
    if (watched == parent() && event->type() == QEvent::Resize && isVisible()) place();
    return QLabel::eventFilter(watched, event);
}

void Toast::place() {
    const QWidget* host = parentWidget();
    // Held at zero for a host narrower than both margins, so that the width never becomes
    // negative.
    const int room = std::max(0, host->width() - 2 * kMargin);
    const int width = options_.width > 0 ? std::min(options_.width, room) : room;
    const int bottom = options_.width > 0 ? kFloatingBottom : kMargin;
    // The wrapped text's height, cut to what the host leaves between the top margin and the bottom
    // gap: in a 100 high host at most 84 for a snack bar and 76 for a floating message.
    const int height = std::min(heightForWidth(width), std::max(0, host->height() - kMargin - bottom));
    QRect at((host->width() - width) / 2, host->height() - height - bottom, width, height);
    if (options_.width > 0 && options_.keepClear) {
        // Asked anew on each placement, since the rectangle may have moved. An invalid one means
        // there is nothing to keep in sight.
        const QRect clear = options_.keepClear();
        if (clear.isValid() && at.intersects(clear)) at.moveTop(options_.topInset + kMargin);
    }
    setGeometry(at);
}

}  // namespace vk::widgets
