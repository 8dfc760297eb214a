/*
 * Builds the search row and passes what the user does in it to the owner's callbacks; it does no
 * searching itself. The owner answers through setHits, which stores the count and the current
 * index. The counter and the two step buttons are then redrawn from those stored numbers and the
 * field's text in showHits. Restyling and retranslating both end there too, because the counter's
 * colour comes from the theme and its wording from the language.
 */
#include "panes/terminal_search_bar.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

#include "l10n/app_localizations.h"
#include "panes/pane_icons.h"
#include "widgets/ui_theme.h"

namespace vk::panes {
namespace {

constexpr int kIconSize = 16;

QString css(QRgb c) { return QColor::fromRgb(c).name(); }

}  // namespace

TerminalSearchBar::TerminalSearchBar(Callbacks callbacks, QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)) {
    // A plain child widget paints no background of its own, so without this the window colour set
    // in restyle would not show.
    setAutoFillBackground(true);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 4, 2);
    row->setSpacing(4);
    icon_ = new QLabel(this);
    row->addWidget(icon_);

    field_ = new QLineEdit(this);
    field_->setFrame(false);
    row->addWidget(field_, 1);
    // The filter sees Escape before the field does.
    field_->installEventFilter(this);
    counter_ = new QLabel(this);
    row->addWidget(counter_);

    const auto button = [&] {
        auto* b = new QToolButton(this);
        b->setIconSize(QSize(kIconSize, kIconSize));
        b->setAutoRaise(true);
        // A click on a button leaves the keyboard focus in the field, so typing and Enter go on
        // working.
        b->setFocusPolicy(Qt::NoFocus);
        row->addWidget(b);
        return b;
    };
    previous_ = button();
    next_ = button();
    close_ = button();

    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Runs before the callback: the counter appears or hides with the text at once, and a
        // setHits made inside the callback is drawn last.
        showHits();
        if (callbacks_.queryChanged) callbacks_.queryChanged(text);
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (callbacks_.next) callbacks_.next();
    });
    connect(previous_, &QToolButton::clicked, this, [this] {
        if (callbacks_.previous) callbacks_.previous();
    });
    connect(next_, &QToolButton::clicked, this, [this] {
        if (callbacks_.next) callbacks_.next();
    });
    connect(close_, &QToolButton::clicked, this, [this] {
        if (callbacks_.close) callbacks_.close();
    });
    // Both touch every widget of the row, so they come after all of them have been created.
    retranslate();
    restyle();
}

void TerminalSearchBar::restyle() {
    const theme::ColorScheme& scheme = widgets::uiTheme().scheme;
    QPalette p = palette();
    const QColor window = QColor::fromRgb(scheme.surfaceContainerHighest);
    // Setting the same colour again would only send another change.
    if (p.color(QPalette::Window) != window) {
        p.setColor(QPalette::Window, window);
        // The palette change this sends comes back through changeEvent into restyle; that nested
        // run finds the colour already set, so the recursion ends there.
        setPalette(p);
    }
    const QColor iconColor = QColor::fromRgb(scheme.onSurfaceVariant);
    icon_->setPixmap(paneIcon(PaneIcon::Search, iconColor, kIconSize).pixmap(kIconSize, kIconSize));
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; font-size: 13px; }")
                              .arg(css(scheme.onSurface)));
    previous_->setIcon(paneIcon(PaneIcon::Previous, iconColor, kIconSize));
    next_->setIcon(paneIcon(PaneIcon::Next, iconColor, kIconSize));
    close_->setIcon(paneIcon(PaneIcon::Close, iconColor, kIconSize));
    showHits();
}

void TerminalSearchBar::retranslate() {
    const l10n::AppLocalizations& texts = l10n::appL10n();
    field_->setPlaceholderText(texts.pick("スクロールバック内を検索", "Search the scrollback"));
    previous_->setToolTip(texts.pick("前へ", "Previous"));
    next_->setToolTip(texts.pick("次へ", "Next"));
    close_->setToolTip(texts.pick("閉じる", "Close"));
    showHits();
}

void TerminalSearchBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
    if (event->type() == QEvent::PaletteChange) restyle();
}

bool TerminalSearchBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched != field_) return QWidget::eventFilter(watched, event);
    const bool escape = (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
                        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    if (!escape) return false;
    // The field's, not a shortcut's elsewhere in the window.
    event->accept();
    // Accepting the ShortcutOverride makes Qt deliver the key as an ordinary KeyPress, and only
    // that second event closes the bar, so one press calls close once.
    if (event->type() == QEvent::KeyPress && callbacks_.close) callbacks_.close();
    return true;
}

void TerminalSearchBar::setHits(int count, int current) {
    count_ = count;
    current_ = current;
    showHits();
}

void TerminalSearchBar::showHits() {
    const theme::ColorScheme& scheme = widgets::uiTheme().scheme;
    counter_->setVisible(!field_->text().isEmpty());
    if (count_ > 0) {
        // The index counts from zero: current 2 of 17 hits reads "3/17".
        counter_->setText(QStringLiteral("%1/%2").arg(current_ + 1).arg(count_));
        counter_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px").arg(css(scheme.onSurface)));
    } else {
        counter_->setText(l10n::appL10n().pick("0 件", "0 hits"));
        counter_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px").arg(css(scheme.error)));
    }
    previous_->setEnabled(count_ > 0);
    next_->setEnabled(count_ > 0);
}

QString TerminalSearchBar::query() const { return field_->text(); }

void TerminalSearchBar::setQuery(const QString& query) {
    if (field_->text() == query) return;
    // Blocking the field's signals also silences the textChanged handler, so the counter has to be
    // refreshed by hand below.
    const QSignalBlocker quiet(field_);
    field_->setText(query);
    showHits();
}

void TerminalSearchBar::focusField() {
    field_->setFocus(Qt::ShortcutFocusReason);
    // With the old query selected, the next key typed replaces it.
    field_->selectAll();
}

void TerminalSearchBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // After the bar has been laid out and drawn once.
    QTimer::singleShot(0, this, [this] {
        // The bar may have been hidden again before the timer fires, and a hidden bar must not
        // take the focus.
        if (isVisible()) focusField();
    });
}

}  // namespace vk::panes
