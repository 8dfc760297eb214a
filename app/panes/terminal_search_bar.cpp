#include "panes/terminal_search_bar.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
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
    const theme::ColorScheme& scheme = widgets::uiTheme().scheme;
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor::fromRgb(scheme.surfaceContainerHighest));
    setPalette(p);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 4, 2);
    row->setSpacing(4);
    const QColor iconColor = QColor::fromRgb(scheme.onSurfaceVariant);
    auto* icon = new QLabel(this);
    icon->setPixmap(paneIcon(PaneIcon::Search, iconColor, kIconSize).pixmap(kIconSize, kIconSize));
    row->addWidget(icon);

    field_ = new QLineEdit(this);
    field_->setFrame(false);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; font-size: 13px; }")
                              .arg(css(scheme.onSurface)));
    row->addWidget(field_, 1);
    counter_ = new QLabel(this);
    row->addWidget(counter_);

    const auto button = [&](PaneIcon glyph) {
        auto* b = new QToolButton(this);
        b->setIcon(paneIcon(glyph, iconColor, kIconSize));
        b->setIconSize(QSize(kIconSize, kIconSize));
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        row->addWidget(b);
        return b;
    };
    previous_ = button(PaneIcon::Previous);
    next_ = button(PaneIcon::Next);
    close_ = button(PaneIcon::Close);

    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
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
    retranslate();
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
    const QSignalBlocker quiet(field_);
    field_->setText(query);
    showHits();
}

void TerminalSearchBar::focusField() {
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
}

void TerminalSearchBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // After the bar has been laid out and drawn once.
    QTimer::singleShot(0, this, [this] {
        if (isVisible()) focusField();
    });
}

}  // namespace vk::panes
