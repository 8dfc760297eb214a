/*
 * Lays out one row of label, elided status text, tool buttons, connection chip and close button,
 * and keeps it in step with language and theme. The setters hand their values on to the child
 * widgets. Tool buttons are also recorded in tools_, because parts of them have to be made again
 * later: retranslate() calls the stored tooltip functions, restyle() draws the stored icons in the
 * current colour. Both run at the end of the constructor and afterwards from changeEvent().
 */
#include "panes/pane_header.h"

#include <algorithm>

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include "l10n/app_localizations.h"
#include "platform/shortcut_policy.h"
#include "widgets/shown_text.h"
#include "widgets/status_chip.h"
#include "widgets/ui_theme.h"

namespace vk::panes {
namespace {

constexpr int kToolIcon = 16;
constexpr int kCloseIcon = 14;

// Gives the form #rrggbb, without alpha, which a style sheet accepts.
QString css(QRgb c) { return QColor::fromRgb(c).name(); }

// Read from the theme at the time of the call, so a restyle picks up the new colour with no stored
// copy to refresh.
QColor iconColor() { return QColor::fromRgb(widgets::uiTheme().scheme.onSurfaceVariant); }

// One line of text that takes whatever width it gets and ends in an ellipsis
// when that is too little. The text is cut and cleaned once when it is set
// and elided once per size or font, so a paint only draws.
class ElidedText : public QWidget {
public:
    explicit ElidedText(QWidget* parent) : QWidget(parent) {
        // Ignored makes the layout disregard the text's width, so a long status cannot force the
        // pane wider.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        QFont f = font();
        f.setPixelSize(11);
        setFont(f);
    }
    void setText(const QString& text) {
        text_ = widgets::shownText(text);
        // The tooltip holds the whole text, of which the row may show only the start.
        setToolTip(text_);
        elide();
    }
    const QString& text() const { return text_; }
    const QString& shown() const { return shown_; }
    QSize sizeHint() const override { return {0, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QColor::fromRgb(widgets::uiTheme().scheme.error));
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown_);
    }
    void resizeEvent(QResizeEvent*) override { elide(); }
    // A new font has other character widths, so the cut made for the old one no longer fits.
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::FontChange) elide();
    }

private:
    void elide() {
        // text_ stays whole, so a widget that grows wider can show more of it again.
        shown_ = fontMetrics().elidedText(text_, Qt::ElideRight, width());
        update();
    }

    QString text_;
    QString shown_;
};
}  // namespace

PaneHeader::PaneHeader(const QString& label, std::function<void()> onClose, QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    setAutoFillBackground(true);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(10, 0, 6, 0);
    row_->setSpacing(0);
    label_ = new QLabel(this);
    // The gap after the label goes with it when it is hidden.
    label_->setContentsMargins(0, 0, 8, 0);
    row_->addWidget(label_);
    status_ = new ElidedText(this);
    // The stretch of 1 lets the status take up the free width, which keeps what follows it at the
    // right edge.
    row_->addWidget(status_, 1);
    chip_ = new widgets::StatusChip(net::ConnState::Disconnected, this);
    row_->addSpacing(6);
    row_->addWidget(chip_);
    close_ = new QToolButton(this);
    close_->setIconSize(QSize(kCloseIcon, kCloseIcon));
    close_->setAutoRaise(true);
    // A click leaves the keyboard focus where it was, so typing can go on in the terminal.
    close_->setFocusPolicy(Qt::NoFocus);
    // Kept apart from the chip by its own margin, so that it takes no room
    // while hidden.
    close_->setContentsMargins(6, 0, 0, 0);
    // onClose_ is read at click time, so setOnClose() needs no new connection. The local copy
    // keeps the callable alive while it runs, even when it destroys this header.
    connect(close_, &QToolButton::clicked, this, [this] {
        // The callback may close the pane, and this header with it.
        if (std::function<void()> onClose = onClose_) onClose();
    });
    row_->addWidget(close_);
    setLabel(label);
    setOnClose(std::move(onClose));
    retranslate();
    restyle();
}

void PaneHeader::setLabel(const QString& label) {
    label_->setText(widgets::shownText(label));
    label_->setVisible(!label.isEmpty());
}

QString PaneHeader::label() const { return label_->text(); }

// isHidden() reports the button's own hidden flag, so a button that was switched on counts as
// there even before the window is shown.
QToolButton* PaneHeader::closeButton() const { return close_->isHidden() ? nullptr : close_; }

void PaneHeader::setOnClose(std::function<void()> onClose) {
    onClose_ = std::move(onClose);
    close_->setVisible(bool(onClose_));
}

// The state is kept in focused_, since restyle() has to build the same style sheet again with new
// colours.
void PaneHeader::setFocused(bool focused) {
    focused_ = focused;
    const theme::ColorScheme& scheme = widgets::uiTheme().scheme;
    label_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; font-weight: %2")
                              .arg(css(focused ? scheme.primary : scheme.onSurfaceVariant))
                              .arg(focused ? 600 : 400));
}

// status_ is declared as a plain QWidget because ElidedText is known only in this source file. The
// constructor puts nothing else there, so this cast and those of the two getters below hold.
void PaneHeader::setStatus(const QString& text) { static_cast<ElidedText*>(status_)->setText(text); }

QString PaneHeader::status() const { return static_cast<ElidedText*>(status_)->text(); }

QString PaneHeader::shownStatus() const { return static_cast<ElidedText*>(status_)->shown(); }

void PaneHeader::setState(net::ConnState state) { chip_->setState(state); }

// Both functions must be callable: toolTip already runs in here, and calling an empty
// std::function throws.
QToolButton* PaneHeader::addTool(PaneIcon icon, std::function<QString()> toolTip, std::function<void()> clicked) {
    auto* tool = new QToolButton(this);
    tool->setIconSize(QSize(kToolIcon, kToolIcon));
    tool->setAutoRaise(true);
    tool->setFocusPolicy(Qt::NoFocus);
    tool->setToolTip(toolTip());
    // Recorded before setToolIcon(), which looks the button up in tools_.
    tools_.push_back(Tool{tool, icon, std::move(toolTip)});
    setToolIcon(tool, icon);
    connect(tool, &QToolButton::clicked, this, [clicked = std::move(clicked)] { clicked(); });
    // After the status text and the tools before it.
    row_->insertWidget(row_->indexOf(status_) + 1 + toolCount_, tool);
    // With the label at index 0 and the status at 1, the first tool goes to index 2 and the second
    // to 3, in front of the spacing and the chip.
    ++toolCount_;
    return tool;
}

// The tooltip is asked for again along with the icon, because both can depend on the same state,
// as they do for the search toggle.
void PaneHeader::setToolIcon(QToolButton* tool, PaneIcon icon) {
    tool->setIcon(paneIcon(icon, iconColor(), kToolIcon));
    for (Tool& t : tools_)
        if (t.button == tool) {
            t.icon = icon;
            tool->setToolTip(t.toolTip());
        }
}

void PaneHeader::addTerminalTools(std::function<void()> openSearch, std::function<void()> closeSearch,
                                  std::function<void()> copy) {
    const auto withShortcut = [](const QString& text, platform::ShortcutAction action) {
        // NativeText spells the keys as the platform does, with symbols on macOS.
        return text + QStringLiteral(" (") + platform::shortcutSequence(action).toString(QKeySequence::NativeText) +
               QLatin1Char(')');
    };
    searchToggle_ = addTool(
        PaneIcon::Search,
        [this, withShortcut] {
            return searchShown_
                       ? l10n::appL10n().pick("検索を閉じる", "Close search")
                       : withShortcut(l10n::appL10n().pick("検索", "Search"), platform::ShortcutAction::Search);
        },
        [this, openSearch = std::move(openSearch), closeSearch = std::move(closeSearch)] {
            // The click only asks for a change. The button keeps its icon and meaning until
            // setSearchShown() reports the new state.
            if (searchShown_)
                closeSearch();
            else
                openSearch();
        });
    addTool(
        PaneIcon::Copy,
        [withShortcut] {
            return withShortcut(l10n::appL10n().pick("選択範囲をコピー", "Copy selection"),
                                platform::ShortcutAction::Copy);
        },
        std::move(copy));
}

// The flag is set first, since setToolIcon() calls the tooltip function that reads it. Before
// addTerminalTools() there is no toggle and just the flag changes.
void PaneHeader::setSearchShown(bool open) {
    searchShown_ = open;
    if (searchToggle_) setToolIcon(searchToggle_, open ? PaneIcon::SearchOff : PaneIcon::Search);
}

void PaneHeader::retranslate() {
    close_->setToolTip(l10n::appL10n().pick("このペインを閉じる", "Close this pane"));
    for (const Tool& t : tools_) t.button->setToolTip(t.toolTip());
    // The chip's text is drawn in the current language; its width follows.
    chip_->setState(chip_->state());
}

// setPalette() sends a PaletteChange, which comes back here through changeEvent(). The comparison
// of colours ends that loop on the second pass.
void PaneHeader::restyle() {
    const theme::ColorScheme& scheme = widgets::uiTheme().scheme;
    QPalette p = palette();
    const QColor window = QColor::fromRgb(scheme.surfaceContainerHigh);
    const QColor text = QColor::fromRgb(scheme.onSurfaceVariant);
    // Setting the same colours again would only send another change.
    if (p.color(QPalette::Window) != window || p.color(QPalette::WindowText) != text) {
        p.setColor(QPalette::Window, window);
        p.setColor(QPalette::WindowText, text);
        setPalette(p);
    }
    // The label's colour sits in its style sheet, which a new palette does not alter.
    setFocused(focused_);
    close_->setIcon(paneIcon(PaneIcon::Close, iconColor(), kCloseIcon));
    for (const Tool& t : tools_) t.button->setIcon(paneIcon(t.icon, iconColor(), kToolIcon));
    // The status looks its colour up while painting, so a repaint is enough.
    status_->update();
}

void PaneHeader::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
    if (event->type() == QEvent::PaletteChange) restyle();
}

}  // namespace vk::panes
