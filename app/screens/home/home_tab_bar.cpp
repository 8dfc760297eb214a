/*
 * Draws the tab chips in a sideways scrolling row, with the new-session button, the terminal/chat
 * switch and the split buttons beside it. The window pushes state in through the show methods, and
 * user input leaves through the Actions callbacks; the bar changes no tab or pane itself. The
 * hidden horizontal scroll bar holds the scroll position: arrows, wheel and automatic reveal all
 * set its value, and its signals keep the arrows current. Chip positions are valid only after a
 * layout pass, so revealing the active chip is put off until then.
 */
#include "screens/home/home_tab_bar.h"

#include <algorithm>
#include <cstdlib>

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTransform>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include "l10n/app_localizations.h"
#include "screens/home/home_icons.h"
#include "screens/home/home_title_bar.h"
#include "widgets/elided_label.h"
#include "widgets/glyphs.h"
#include "widgets/ui_theme.h"

namespace vk::screens {
namespace {

// The chips' row: as wide as the chips when there is room, narrower (and
// scrolled) when not, so that what follows it sits right after the last chip.
class ChipScroll : public QScrollArea {
public:
    // The outer layout gives the row this width when it can, so the hint must follow the chips'
    // own hint and not the scroll area's default.
    QSize sizeHint() const override {
        const QSize chips = widget() ? widget()->sizeHint() : QSize();
        return {chips.width(), QScrollArea::sizeHint().height()};
    }
    // A minimum width of zero lets the outer layout narrow the row below the chips' width, which
    // is when scrolling starts.
    QSize minimumSizeHint() const override { return {0, QScrollArea::minimumSizeHint().height()}; }
};

constexpr int kBarHeight = 34;
// A chip keeps its whole label up to this width and is cut only past it;
// chips that do not fit make the row scroll instead of squeezing.
constexpr int kChipMaxLabelWidth = 180;
constexpr int kArrowIcon = 12;

const l10n::AppLocalizations& t() { return l10n::appL10n(); }
// Read anew at each use and not stored, so the next paint or restyle after a theme change gets the
// new colours.
const theme::ColorScheme& scheme() { return widgets::uiTheme().scheme; }
// Writes #AARRGGBB, a form Qt style sheets read, so the alpha is kept.
QString css(QRgb c) { return QColor::fromRgba(c).name(QColor::HexArgb); }

QToolButton* switchCell(const char* name) {
    auto* cell = new QToolButton;
    cell->setObjectName(QLatin1String(name));
    cell->setCheckable(true);
    cell->setAutoRaise(true);
    cell->setCursor(Qt::PointingHandCursor);
    return cell;
}

QToolButton* arrowButton(const char* name) {
    auto* button = new QToolButton;
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    // A click on an arrow leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(kArrowIcon, kArrowIcon));
    button->setFixedWidth(20);
    // Stays hidden until updateArrows() finds that the chips overflow.
    button->hide();
    return button;
}

}  // namespace

TabChip::TabChip(TabPtr tab, std::function<void(const TabPtr&)> click, std::function<void(const TabPtr&)> close,
                 std::function<void(const TabPtr&, const QPoint&)> menu, QWidget* parent)
    : QWidget(parent), tab_(std::move(tab)), click_(std::move(click)), menu_(std::move(menu)) {
    setObjectName(QStringLiteral("tabChip"));
    setFixedHeight(kBarHeight);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    // The bottom margin of 2 keeps the label and button clear of the 2 pixel underline that
    // paintEvent() draws for the active chip.
    row->setContentsMargins(12, 0, 4, 2);
    row->setSpacing(4);
    label_ = new widgets::ElidedLabel(QString());
    label_->setMaximumWidth(kChipMaxLabelWidth);
    label_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    close_ = new QToolButton;
    close_->setObjectName(QStringLiteral("closeTab"));
    close_->setAutoRaise(true);
    close_->setIconSize(QSize(10, 10));
    close_->setCursor(Qt::PointingHandCursor);
    row->addWidget(label_);
    row->addWidget(close_);
    // The close callback lives in this connection alone, while click_ and menu_ are members
    // because the event handlers need them.
    connect(close_, &QToolButton::clicked, this, [this, close = std::move(close)] { close(tab_); });
}

// Also serves to refresh a chip: retranslate() passes its own label and state back in, and the
// colours, tooltip and icon are read again.
void TabChip::showState(const QString& label, bool active) {
    active_ = active;
    label_->setText(label);
    QFont f = label_->font();
    f.setPixelSize(12);
    f.setWeight(active ? QFont::DemiBold : QFont::Normal);
    // The font goes in before the width below is measured, as bold text is wider. A label that
    // asks for 120 gets a minimum of 120; one that asks for 250 gets 180, the same as its maximum.
    label_->setFont(f);
    // The whole label, or as much of it as the widest chip shows: the
    // chip never squeezes below that.
    label_->setMinimumWidth(std::min(label_->sizeHint().width(), kChipMaxLabelWidth));
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText,
                     QColor::fromRgba(active ? scheme().onSurface : scheme().onSurfaceVariant));
    label_->setPalette(palette);
    const QString closeText = t().pick("タブを閉じる", "Close tab");
    close_->setToolTip(closeText);
    close_->setAccessibleName(closeText);
    // The colour and pixel ratio are baked into the pixmap, so it has to be made again when the
    // theme changes.
    close_->setIcon(widgets::glyphPixmap(widgets::Glyph::Cross, 10, QColor::fromRgba(scheme().onSurfaceVariant),
                                         devicePixelRatioF()));
    update();
}

QString TabChip::label() const { return label_->text(); }

void TabChip::mousePressEvent(QMouseEvent* event) {
    // The tab is chosen on press, without waiting for the release.
    if (event->button() == Qt::LeftButton) click_(tab_);
    QWidget::mousePressEvent(event);
}

void TabChip::contextMenuEvent(QContextMenuEvent* event) { menu_(tab_, event->globalPos()); }

void TabChip::paintEvent(QPaintEvent*) {
    // An inactive chip paints nothing, so the bar's background shows through.
    if (!active_) return;
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(scheme().surface));
    p.fillRect(QRect(0, height() - 2, width(), 2), QColor::fromRgba(scheme().primary));
}

HomeTabBar::HomeTabBar(Actions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("homeTabBar"));
    setFixedHeight(kBarHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 6, 0);
    row->setSpacing(2);

    auto* chips = new QWidget;
    chips->setObjectName(QStringLiteral("chips"));
    chipRow_ = new QHBoxLayout(chips);
    chipRow_->setContentsMargins(0, 0, 0, 0);
    chipRow_->setSpacing(0);
    // The button follows the chips, outside their scrolling row: when they
    // do not fit, it stays at the row's end instead of scrolling away.
    newSession_ = new widgets::NewSessionButton(actions_.create, 15);
    newSession_->setObjectName(QStringLiteral("newSession"));
    // Holds the chips to the left. It stays the last item, because showTabs() inserts chips at
    // indexes 0, 1, 2 and so on before it; a chip's layout index therefore equals its place in the
    // list.
    chipRow_->addStretch(1);
    scroll_ = new ChipScroll;
    scroll_->setObjectName(QStringLiteral("chipScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // The chips' widget fills the viewport but does not shrink below its minimum size. The labels'
    // minimum widths make up that size, so they are what creates a scroll range.
    scroll_->setWidgetResizable(true);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Hidden, yet its range and value still work, and all scrolling here goes through them.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidget(chips);
    scroll_->viewport()->setAutoFillBackground(false);
    // The viewport is watched for wheel and resize events, the chips' widget for layout requests;
    // eventFilter() tells them apart.
    scroll_->viewport()->installEventFilter(this);
    chips->installEventFilter(this);
    chips->setAutoFillBackground(false);
    scrollBack_ = arrowButton("scrollTabsBack");
    scrollOn_ = arrowButton("scrollTabsOn");
    connect(scrollBack_, &QToolButton::clicked, this, [this] { scrollChips(-1); });
    connect(scrollOn_, &QToolButton::clicked, this, [this] { scrollChips(1); });
    QScrollBar* bar = scroll_->horizontalScrollBar();
    // The range changes once the chips are laid out at their new width.
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        updateArrows();
        revealActive();
    });
    connect(bar, &QScrollBar::valueChanged, this, [this] { updateArrows(); });
    row->addWidget(scrollBack_);
    row->addWidget(scroll_);
    row->addWidget(scrollOn_);
    row->addWidget(newSession_);
    // Takes the spare width, so the switch and the split buttons sit at the right edge.
    row->addStretch(1);

    switch_ = new QWidget;
    switch_->setObjectName(QStringLiteral("viewSwitch"));
    auto* cells = new QHBoxLayout(switch_);
    cells->setContentsMargins(1, 1, 1, 1);
    cells->setSpacing(0);
    terminalCell_ = switchCell("terminalCell");
    chatCell_ = switchCell("chatCell");
    cells->addWidget(terminalCell_);
    cells->addWidget(chatCell_);
    // A click on the cell that is not selected switches; the cells show
    // the pane's state, never their own.
    connect(terminalCell_, &QToolButton::clicked, this, [this] {
        // Qt has already toggled the checkable button when clicked arrives, so the check is put
        // back first. With the terminal shown, a click on this cell would otherwise leave it
        // unchecked. The cells change over only when showSwitch() reports the pane's new state.
        terminalCell_->setChecked(!chatShown_);
        if (chatShown_) actions_.setChat(false);
    });
    connect(chatCell_, &QToolButton::clicked, this, [this] {
        chatCell_->setChecked(chatShown_);
        if (!chatShown_) actions_.setChat(true);
    });

    splitH_ = homeButton(HomeIcon::SplitSideBySide, "splitSideBySide");
    splitV_ = homeButton(HomeIcon::SplitStacked, "splitStacked");
    connect(splitH_, &QToolButton::clicked, this, [this] { actions_.split(SplitAxis::Horizontal); });
    connect(splitV_, &QToolButton::clicked, this, [this] { actions_.split(SplitAxis::Vertical); });

    row->addWidget(barDivider());
    row->addWidget(switch_);
    row->addWidget(barDivider());
    row->addWidget(splitH_);
    row->addWidget(splitV_);
    // Must come after every child is made: it styles the switch and, through retranslate(), sets
    // texts and icons on the cells, split buttons and arrows.
    restyle();
    retranslate();
}

// Going from A, B, C to C, A keeps two chips and drops B. C then has index 1 instead of 0 and is
// moved to the front, which leaves A at index 1, where it belongs.
void HomeTabBar::showTabs(const QList<Chip>& wanted) {
    QList<TabChip*> kept;
    for (const Chip& c : wanted) {
        TabChip* chip = nullptr;
        for (TabChip* existing : chips_)
            if (existing->tab() == c.tab) chip = existing;
        if (!chip) chip = new TabChip(c.tab, actions_.click, actions_.close, actions_.menu);
        chip->showState(c.label, c.active);
        kept.append(chip);
    }
    for (TabChip* chip : chips_)
        if (!kept.contains(chip)) {
            chipRow_->removeWidget(chip);
            chip->hide();
            // Deletion waits for the event loop, since this can run inside the chip's own click or
            // close callback, with its event handler still to finish.
            chip->deleteLater();
        }
    for (qsizetype i = 0; i < kept.size(); ++i) {
        // A new chip is not in the layout yet, so its index is -1 and it is always inserted.
        if (chipRow_->indexOf(kept[i]) != i) {
            chipRow_->removeWidget(kept[i]);
            chipRow_->insertWidget(int(i), kept[i]);
        }
        kept[i]->show();
    }
    // A poll that changed nothing leaves the row where the user scrolled it.
    TabPtr active;
    for (const TabChip* chip : kept)
        if (chip->isActiveChip()) active = chip->tab();
    // Compared before chips_ and revealed_ are overwritten below. New labels alone do not count as
    // a move.
    const bool moved = active != revealed_ || kept.size() != chips_.size();
    chips_ = kept;
    revealed_ = active;
    if (moved) revealActiveLater();
}

// With chips at 0, 100, 220 and 340 and the row scrolled to 120, back goes to 100 and on goes to
// 220. Both depend on chips_ running from left to right: going back, the last match wins, so the
// loop runs on; going on, the first match ends it.
void HomeTabBar::scrollChips(int direction) {
    // A chip at a time, so that the row starts with a whole chip.
    QScrollBar* bar = scroll_->horizontalScrollBar();
    const int value = bar->value();
    // Used when no chip qualifies: the row then goes to its very start or end.
    int target = direction < 0 ? 0 : bar->maximum();
    for (const TabChip* chip : chips_) {
        if (direction < 0 && chip->x() < value) target = chip->x();
        if (direction > 0 && chip->x() > value) {
            target = chip->x();
            break;
        }
    }
    // The scroll bar limits the value to its range, so a chip near the end may not reach the left
    // edge.
    bar->setValue(target);
}

void HomeTabBar::revealActiveLater() {
    // A new chip has its place only after the row's next layout.
    QTimer::singleShot(0, this, [this] { revealActive(); });
}

void HomeTabBar::revealActive() {
    const TabChip* active = nullptr;
    for (const TabChip* chip : chips_)
        if (chip->isActiveChip() && chip->isVisibleTo(scroll_->widget())) active = chip;
    if (!active) return;
    QScrollBar* bar = scroll_->horizontalScrollBar();
    const int view = scroll_->viewport()->width();
    const int left = active->x();
    const int right = left + active->width();
    // The smallest scroll that shows the active chip whole. With a view of 300 and the chip from
    // 400 to 520, the start must lie between 220 and 400, so a row at 0 moves to 220. If another
    // chip begins at 270, the loop below then moves the start on to 270. For a chip wider than the
    // view, right - view exceeds left; the inner min keeps the lower bound from passing the upper
    // one, which std::clamp requires.
    int start = std::clamp(bar->value(), std::min(right - view, left), left);
    // The row starts with a whole chip: the first chip from there on, as
    // long as the active one still shows whole.
    for (const TabChip* chip : chips_)
        if (chip->x() >= start) {
            start = std::min(chip->x(), left);
            break;
        }
    bar->setValue(start);
}

void HomeTabBar::updateArrows() {
    const QScrollBar* bar = scroll_->horizontalScrollBar();
    // The maximum is the width that does not fit: chips of 520 in a view of 300 give 220. Showing
    // the arrows takes width from the row, so the range can change and bring control back here.
    const bool overflow = bar->maximum() > 0;
    scrollBack_->setVisible(overflow);
    scrollOn_->setVisible(overflow);
    scrollBack_->setEnabled(bar->value() > bar->minimum());
    scrollOn_->setEnabled(bar->value() < bar->maximum());
}

// A layout request from the chips' widget means its size hint may have changed. updateGeometry()
// then makes the outer layout ask ChipScroll::sizeHint() again.
bool HomeTabBar::eventFilter(QObject* watched, QEvent* event) {
    // The row asks for the chips' width once they changed.
    if (watched == scroll_->widget() && event->type() == QEvent::LayoutRequest) scroll_->updateGeometry();
    if (watched == scroll_->viewport()) {
        if (event->type() == QEvent::Wheel) {
            // An ordinary wheel turns the row sideways; a sideways one moves it
            // its own way.
            const QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
            // The axis with the larger movement wins, and the vertical one on a tie. Turning the
            // wheel down gives a negative step, so a delta of -120 adds 120 to the value and moves
            // on to later tabs.
            const int step = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
            QScrollBar* bar = scroll_->horizontalScrollBar();
            bar->setValue(bar->value() - step);
            // Consumed here, so the scroll area does not handle the same wheel event again.
            return true;
        }
        // Not consumed: the scroll area still has to handle its resize, and the reveal runs after
        // it.
        if (event->type() == QEvent::Resize) revealActiveLater();
    }
    return QWidget::eventFilter(watched, event);
}

void HomeTabBar::showSwitch(bool sessionTab, bool chat, const ChatSwitchState& state) {
    switch_->setToolTip(state.tooltip);
    terminalCell_->setToolTip(state.tooltip);
    chatCell_->setToolTip(state.tooltip);
    terminalCell_->setEnabled(sessionTab);
    chatCell_->setEnabled(state.enabled);
    // The click handlers compare against this. setChecked() does not emit clicked, so showing a
    // state never calls setChat.
    chatShown_ = chat;
    terminalCell_->setChecked(!chat);
    chatCell_->setChecked(chat);
}

void HomeTabBar::showSplit(bool enabled) {
    splitEnabled_ = enabled;
    splitH_->setEnabled(enabled);
    splitV_->setEnabled(enabled);
}

void HomeTabBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A palette change is taken as the sign that the theme's colours changed too.
    if (event->type() == QEvent::PaletteChange) restyle();
    if (event->type() == QEvent::LanguageChange) retranslate();
}

void HomeTabBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(scheme().surfaceContainerLow));
    // The chips are as tall as the bar and paint after it, so the active chip covers this line
    // along its width.
    p.fillRect(QRect(0, height() - 1, width(), 1), QColor::fromRgba(scheme().outlineVariant));
}

void HomeTabBar::restyle() {
    const theme::ColorScheme& s = scheme();
    switch_->setStyleSheet(
        QStringLiteral("QWidget#viewSwitch{border:1px solid %1;border-radius:4px;}"
                       "QToolButton{border:none;border-radius:3px;padding:2px 8px;font-size:11px;color:%2;}"
                       "QToolButton:checked{background-color:%3;color:%4;}"
                       "QToolButton:disabled{color:%5;}"
                       // Without a session tab nothing is chosen: no fill to read dim text on.
                       "QToolButton:checked:disabled{background-color:transparent;}")
            .arg(css(s.outlineVariant), css(s.onSurfaceVariant), css(s.secondaryContainer),
                 css(s.onSecondaryContainer), css(s.outline)));
    switch_->setAttribute(Qt::WA_StyledBackground);
    // The icons carry the old colours in their pixmaps and are made again there.
    retranslate();
}

void HomeTabBar::retranslate() {
    terminalCell_->setText(t().pick("端末", "Terminal"));
    chatCell_->setText(t().pick("チャット", "Chat"));
    setHomeButton(splitH_, HomeIcon::SplitSideBySide, t().pick("左右に分割", "Split left / right"));
    setHomeButton(splitV_, HomeIcon::SplitStacked, t().pick("上下に分割", "Split top / bottom"));
    for (TabChip* chip : chips_) chip->showState(chip->label(), chip->isActiveChip());
    const QColor arrow = QColor::fromRgba(scheme().onSurfaceVariant);
    const QPixmap on = widgets::glyphPixmap(widgets::Glyph::ChevronRight, kArrowIcon, arrow, devicePixelRatioF());
    scrollOn_->setIcon(on);
    // The back arrow is the same glyph mirrored left to right.
    scrollBack_->setIcon(on.transformed(QTransform().scale(-1, 1)));
    scrollBack_->setToolTip(t().pick("前のタブ", "Earlier tabs"));
    scrollOn_->setToolTip(t().pick("後のタブ", "Later tabs"));
}

}  // namespace vk::screens
