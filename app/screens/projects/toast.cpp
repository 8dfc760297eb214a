/*
 * Shows a message strip over the bottom edge of the host widget and hides it after a fixed time.
 * Each message is set first and measured next, because the strip's height follows from the wrapped
 * text. An event filter on the host keeps a visible strip in place when the host is resized, and a
 * palette change rebuilds the style sheet from the theme's colours.
 */
#include "screens/projects/toast.h"

#include <algorithm>

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QColor>

#include "widgets/shown_text.h"
#include "widgets/ui_theme.h"

namespace vk::screens {
namespace {

constexpr int kMargin = 8;

QString css(QRgb c) { return QColor::fromRgba(c).name(QColor::HexArgb); }

}  // namespace

Toast::Toast(QWidget* host) : QLabel(host), timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("toast"));
    setWordWrap(true);
    restyle();
    timer_->setSingleShot(true);
    timer_->setInterval(kShownMs);
    connect(timer_, &QTimer::timeout, this, &QWidget::hide);
    host->installEventFilter(this);
    hide();
}

void Toast::restyle() {
    const theme::ColorScheme& s = widgets::uiTheme().scheme;
    // The inverse surface, as a snack bar has.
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
    setText(widgets::shownText(text));
    place();
    show();
    raise();
    // Starting a running timer restarts it, so a message that replaces another gets its full time.
    timer_->start();
}

bool Toast::eventFilter(QObject* watched, QEvent* event) {
    // A hidden toast can keep an outdated position, since showMessage places it again.
    if (watched == parent() && event->type() == QEvent::Resize && isVisible()) place();
    return QLabel::eventFilter(watched, event);
}

void Toast::place() {
    auto* host = parentWidget();
    // A host 200 wide gives 184; one narrower than both margins gives 0, not a negative width.
    const int width = std::max(0, host->width() - 2 * kMargin);
    const int height = heightForWidth(width);
    setGeometry(kMargin, host->height() - height - kMargin, width, height);
}

}  // namespace vk::screens
