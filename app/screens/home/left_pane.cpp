/*
 * Lays out a fixed header above one exchangeable content widget and paints the background behind
 * both. The owner swaps the content through setContent and gets the old widget back, while the
 * header's two buttons only run the callbacks given at construction. Texts and colours are set
 * together in retranslate, which runs once the header's widgets exist and again on each language
 * or theme change.
 */
#include "screens/home/left_pane.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "l10n/app_localizations.h"
#include "screens/home/home_icons.h"
#include "widgets/ui_theme.h"

namespace vk::screens {
namespace {

const l10n::AppLocalizations& t() { return l10n::appL10n(); }
const theme::ColorScheme& scheme() { return widgets::uiTheme().scheme; }

}  // namespace

LeftPane::LeftPane(Actions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("leftPane"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    header_ = new QWidget;
    header_->setObjectName(QStringLiteral("projectsHeader"));
    header_->setFixedHeight(34);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(12, 0, 4, 0);
    row->setSpacing(2);
    title_ = new QLabel;
    title_->setObjectName(QStringLiteral("projectsTitle"));
    QFont f = title_->font();
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    title_->setFont(f);
    addProject_ = homeButton(HomeIcon::AddProject, "addProject");
    board_ = homeButton(HomeIcon::Board, "openBoard");
    row->addWidget(title_, 1);
    row->addWidget(addProject_);
    row->addWidget(board_);
    layout_->addWidget(header_);
    connect(addProject_, &QToolButton::clicked, this, [this] { actions_.addProject(); });
    connect(board_, &QToolButton::clicked, this, [this] { actions_.openBoard(); });
    retranslate();
}

// The header is shown or hidden even when the content stays the same. A nullptr result means that
// there was no earlier content or that it is the very widget passed in, so the caller has nothing
// to dispose of. Passing nullptr leaves the pane without content.
QWidget* LeftPane::setContent(QWidget* content, bool withHeader) {
    header_->setVisible(withHeader);
    QWidget* previous = content_;
    if (previous == content) return nullptr;
    if (previous) {
        // Taking a widget out of a layout does not change its parent: the old content stays a
        // child of this pane, and is deleted with it, until the caller deletes it or gives it
        // another parent. It is hidden because it would otherwise stay on screen at its last
        // position.
        layout_->removeWidget(previous);
        previous->hide();
    }
    content_ = content;
    if (content) {
        layout_->addWidget(content, 1);
        content->show();
    }
    return previous;
}

QString LeftPane::headerTitle() const { return title_->text(); }

void LeftPane::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || widgets::isThemeChange(*event)) retranslate();
}

void LeftPane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(scheme().surfaceContainerLow));
    // isHidden() reads the header's own flag, as set by setContent. The line covers the last of
    // the header's 34 rows, y = 33, and is left out when the content stands alone.
    if (!header_->isHidden())
        p.fillRect(QRect(0, header_->height() - 1, width(), 1), QColor::fromRgba(scheme().outlineVariant));
}

void LeftPane::retranslate() {
    title_->setText(t().pick("プロジェクト", "Projects"));
    // From a style sheet of the heading's own, which the application style
    // sheet's repolish reads again, where it would put back an older palette.
    const QString titleSheet =
        QStringLiteral("QLabel{color:%1;}").arg(QColor::fromRgba(scheme().onSurface).name(QColor::HexArgb));
    if (title_->styleSheet() != titleSheet) title_->setStyleSheet(titleSheet);
    setHomeButton(addProject_, HomeIcon::AddProject, t().pick("プロジェクトを追加", "Add project"));
    setHomeButton(board_, HomeIcon::Board, t().pick("ボード（いま動いているもの）", "Board (what is running now)"));
}

}  // namespace vk::screens
