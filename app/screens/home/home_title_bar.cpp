/*
 * Builds the home window's top bar as a row of buttons around a title, and recolours it when the
 * theme changes. Clicks go straight to the callbacks given to the constructor. What the bar
 * displays comes in through showState, which also remembers which side panes are shown; restyle
 * later sets the icons again from that memory and from the tooltips already in place. The
 * constructor therefore has to create the buttons before it calls restyle.
 */
#include "screens/home/home_title_bar.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include "config/app_profile.h"
#include "l10n/app_localizations.h"
#include "platform/window_title_area.h"
#include "screens/home/home_icons.h"
#include "theme/title_bar_metrics.h"
#include "widgets/elided_label.h"
#include "widgets/ui_theme.h"

namespace vk::screens {
namespace {

const l10n::AppLocalizations& t() { return l10n::appL10n(); }
const theme::ColorScheme& scheme() { return widgets::uiTheme().scheme; }
// HexArgb writes the alpha first, as in #80ff0000 for a half-transparent red, a form Qt style
// sheets read; the plain name() would drop the alpha.
QString css(QRgb c) { return QColor::fromRgba(c).name(QColor::HexArgb); }

// Gives a button a title area of its own with the flag false, inside the row's area whose flag is
// true, so that a double-click on the button does not zoom the window.
QWidget* noZoom(QWidget* control) { return new platform::WindowTitleArea(control, false); }

class BarDivider : public QWidget {
public:
    explicit BarDivider(QWidget* parent) : QWidget(parent) { setFixedSize(9, 16); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // With the fixed width of 9, width() / 2 is 4, which leaves four empty pixels on each side
        // of the line.
        p.fillRect(QRect(width() / 2, 0, 1, height()), QColor::fromRgba(scheme().outlineVariant));
    }
};

}  // namespace

QWidget* barDivider(QWidget* parent) { return new BarDivider(parent); }

HomeTitleBar::HomeTitleBar(Actions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("homeTitleBar"));
    setFixedHeight(34);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4 + theme::kWindowButtonRoom, 0, 6, 0);
    layout->setSpacing(2);
    outer->addWidget(new platform::WindowTitleArea(row, true));

    back_ = homeButton(HomeIcon::Back, "back");
    forward_ = homeButton(HomeIcon::Forward, "forward");
    title_ = new widgets::ElidedLabel(QString());
    title_->setObjectName(QStringLiteral("title"));
    QFont titleFont = title_->font();
    titleFont.setPixelSize(12);
    title_->setFont(titleFont);
    leftToggle_ = homeButton(HomeIcon::LeftPanel, "leftToggle");
    explorerToggle_ = homeButton(HomeIcon::RightPanel, "explorerToggle");
    settings_ = homeButton(HomeIcon::Settings, "settings");

    layout->addWidget(noZoom(back_));
    layout->addWidget(noZoom(forward_));
    layout->addSpacing(6);
    // The only item with a stretch factor: the title takes the spare width and pushes what follows
    // to the right edge.
    layout->addWidget(title_, 1);
    // Decided once, at construction. Without a badge the member stays nullptr, which restyle has
    // to check for.
    if (config::AppProfile::current().showBadge()) {
        badge_ = new QLabel(config::AppProfile::current().name());
        badge_->setObjectName(QStringLiteral("profileBadge"));
        layout->addWidget(badge_);
        layout->addSpacing(8);
    }
    layout->addWidget(noZoom(leftToggle_));
    layout->addWidget(noZoom(explorerToggle_));
    layout->addWidget(barDivider());
    layout->addWidget(noZoom(settings_));

    // The callbacks are called without a check, and an empty std::function throws when called, so
    // the owner must set all five.
    connect(back_, &QToolButton::clicked, this, [this] { actions_.back(); });
    connect(forward_, &QToolButton::clicked, this, [this] { actions_.forward(); });
    connect(leftToggle_, &QToolButton::clicked, this, [this] { actions_.toggleLeft(); });
    connect(explorerToggle_, &QToolButton::clicked, this, [this] { actions_.toggleExplorer(); });
    connect(settings_, &QToolButton::clicked, this, [this] { actions_.settings(); });
    restyle();
}

// The tooltips are picked from the catalogue at each call, so a language change shows only after
// another call: changeEvent reacts to theme changes alone.
void HomeTitleBar::showState(const QString& title, bool canGoBack, bool canGoForward, bool leftShown,
                             bool explorerShown) {
    title_->setText(title);
    back_->setEnabled(canGoBack);
    forward_->setEnabled(canGoForward);
    leftShown_ = leftShown;
    explorerShown_ = explorerShown;
    setHomeButton(back_, HomeIcon::Back, t().pick("戻る", "Back"));
    setHomeButton(forward_, HomeIcon::Forward, t().pick("進む", "Forward"));
    // The last argument is the opposite of the shown flag: with leftShown true, the tooltip offers
    // to hide the panel and the argument is false.
    setHomeButton(leftToggle_, HomeIcon::LeftPanel,
                  leftShown ? t().pick("左パネルを隠す", "Hide the left panel")
                            : t().pick("左パネルを表示", "Show the left panel"),
                  !leftShown);
    setHomeButton(explorerToggle_, HomeIcon::RightPanel,
                  explorerShown ? t().pick("エクスプローラーを隠す", "Hide the explorer")
                                : t().pick("エクスプローラーを表示", "Show the explorer"),
                  !explorerShown);
    setHomeButton(settings_, HomeIcon::Settings, t().pick("設定", "Settings"));
}

QString HomeTitleBar::titleText() const { return title_->text(); }
QWidget* HomeTitleBar::titleLabel() const { return title_; }

void HomeTitleBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (widgets::isThemeChange(*event)) restyle();
}

void HomeTitleBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(scheme().surfaceContainerLow));
    p.fillRect(QRect(0, height() - 1, width(), 1), QColor::fromRgba(scheme().outlineVariant));
}

void HomeTitleBar::restyle() {
    // From a style sheet of the label's own: the application style sheet's
    // repolish, which may reach the label after this bar's StyleChange, puts
    // back the palette the label had when last polished, but reads this sheet.
    const QString titleSheet = QStringLiteral("#title{color:%1;}").arg(css(scheme().onSurface));
    // Setting a style sheet makes Qt polish the label again even when the text is the same, so an
    // unchanged sheet is left alone.
    if (title_->styleSheet() != titleSheet) title_->setStyleSheet(titleSheet);
    if (badge_) {
        QFont f = badge_->font();
        f.setPixelSize(10);
        badge_->setFont(f);
        badge_->setStyleSheet(QStringLiteral("QLabel#profileBadge{background-color:%1;color:%2;border-radius:4px;"
                                             "padding:1px 6px;}")
                                  .arg(css(scheme().secondaryContainer), css(scheme().onSecondaryContainer)));
    }
    // There is no new text here, so each button is handed the tooltip it already has; showState is
    // what changes the wording.
    setHomeButton(back_, HomeIcon::Back, back_->toolTip());
    setHomeButton(forward_, HomeIcon::Forward, forward_->toolTip());
    setHomeButton(leftToggle_, HomeIcon::LeftPanel, leftToggle_->toolTip(), !leftShown_);
    setHomeButton(explorerToggle_, HomeIcon::RightPanel, explorerToggle_->toolTip(), !explorerShown_);
    setHomeButton(settings_, HomeIcon::Settings, settings_->toolTip());
    update();
}

}  // namespace vk::screens
