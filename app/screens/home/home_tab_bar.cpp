#include "screens/home/home_tab_bar.h"

#include <QtCore/QEvent>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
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

constexpr int kBarHeight = 34;
constexpr int kChipMaxLabelWidth = 180;

const l10n::AppLocalizations& t() { return l10n::appL10n(); }
const theme::ColorScheme& scheme() { return widgets::uiTheme().scheme; }
QString css(QRgb c) { return QColor::fromRgba(c).name(QColor::HexArgb); }

QToolButton* switchCell(const char* name) {
    auto* cell = new QToolButton;
    cell->setObjectName(QLatin1String(name));
    cell->setCheckable(true);
    cell->setAutoRaise(true);
    cell->setCursor(Qt::PointingHandCursor);
    return cell;
}

}  // namespace

TabChip::TabChip(TabPtr tab, std::function<void(const TabPtr&)> click, std::function<void(const TabPtr&)> close,
                 std::function<void(const TabPtr&, const QPoint&)> menu, QWidget* parent)
    : QWidget(parent), tab_(std::move(tab)), click_(std::move(click)), menu_(std::move(menu)) {
    setObjectName(QStringLiteral("tabChip"));
    setFixedHeight(kBarHeight);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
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
    connect(close_, &QToolButton::clicked, this, [this, close = std::move(close)] { close(tab_); });
}

void TabChip::showState(const QString& label, bool active) {
    active_ = active;
    label_->setText(label);
    QFont f = label_->font();
    f.setPixelSize(12);
    f.setWeight(active ? QFont::DemiBold : QFont::Normal);
    label_->setFont(f);
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText,
                     QColor::fromRgba(active ? scheme().onSurface : scheme().onSurfaceVariant));
    label_->setPalette(palette);
    const QString closeText = t().pick("タブを閉じる", "Close tab");
    close_->setToolTip(closeText);
    close_->setAccessibleName(closeText);
    close_->setIcon(widgets::glyphPixmap(widgets::Glyph::Cross, 10, QColor::fromRgba(scheme().onSurfaceVariant),
                                         devicePixelRatioF()));
    update();
}

QString TabChip::label() const { return label_->text(); }

void TabChip::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) click_(tab_);
    QWidget::mousePressEvent(event);
}

void TabChip::contextMenuEvent(QContextMenuEvent* event) { menu_(tab_, event->globalPos()); }

void TabChip::paintEvent(QPaintEvent*) {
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
    newSession_ = new widgets::NewSessionButton(actions_.create, 15);
    newSession_->setObjectName(QStringLiteral("newSession"));
    chipRow_->addWidget(newSession_);
    chipRow_->addStretch(1);
    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("chipScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidget(chips);
    scroll_->viewport()->setAutoFillBackground(false);
    chips->setAutoFillBackground(false);
    row->addWidget(scroll_, 1);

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
    restyle();
    retranslate();
}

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
            chip->deleteLater();
        }
    for (qsizetype i = 0; i < kept.size(); ++i) {
        if (chipRow_->indexOf(kept[i]) != i) {
            chipRow_->removeWidget(kept[i]);
            chipRow_->insertWidget(int(i), kept[i]);
        }
        kept[i]->show();
    }
    chips_ = kept;
}

void HomeTabBar::showSwitch(bool sessionTab, bool chat, const ChatSwitchState& state) {
    switch_->setToolTip(state.tooltip);
    terminalCell_->setToolTip(state.tooltip);
    chatCell_->setToolTip(state.tooltip);
    terminalCell_->setEnabled(sessionTab);
    chatCell_->setEnabled(state.enabled);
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
    if (event->type() == QEvent::PaletteChange) restyle();
    if (event->type() == QEvent::LanguageChange) retranslate();
}

void HomeTabBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(scheme().surfaceContainerLow));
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
    retranslate();
}

void HomeTabBar::retranslate() {
    terminalCell_->setText(t().pick("端末", "Terminal"));
    chatCell_->setText(t().pick("チャット", "Chat"));
    setHomeButton(splitH_, HomeIcon::SplitSideBySide, t().pick("左右に分割", "Split left / right"));
    setHomeButton(splitV_, HomeIcon::SplitStacked, t().pick("上下に分割", "Split top / bottom"));
    for (TabChip* chip : chips_) chip->showState(chip->label(), chip->isActiveChip());
}

}  // namespace vk::screens
