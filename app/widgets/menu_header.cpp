/*
 * Shows a bold title above a smaller detail line, which holds either a path in a monospace font or
 * a warning in the error colour. The detail is empty until it is first set. Colours are taken from
 * the theme at the time of each call and then kept in the labels' palettes.
 */
#include "widgets/menu_header.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "theme/fonts.h"
#include "widgets/ui_theme.h"

namespace vk::widgets {
namespace {

void setColor(QLabel* label, QRgb color) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, QColor::fromRgba(color));
    label->setPalette(p);
}

}  // namespace

MenuHeader::MenuHeader(const QString& title, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title)), detail_(new QLabel) {
    QFont titleFont;
    titleFont.setPixelSize(13);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    setColor(title_, uiTheme().scheme.onSurface);
    // The labels are created without a parent; adding them to this layout makes the widget their
    // owner.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(2);
    layout->addWidget(title_);
    layout->addWidget(detail_);
}

void MenuHeader::setDetail(const std::optional<QString>& path, const QString& warning) {
    QFont font;
    font.setPixelSize(11);
    // A path that is present wins even when it is empty, and the warning is then ignored.
    if (path) {
        font.setFamilies(theme::terminalFamilies(QStringLiteral("Menlo")));
        detail_->setText(*path);
        setColor(detail_, uiTheme().scheme.onSurfaceVariant);
    } else {
        detail_->setText(warning);
        setColor(detail_, uiTheme().scheme.error);
    }
    // The font is built anew on each call, so a warning does not inherit the monospace families of
    // an earlier path.
    detail_->setFont(font);
}

QString MenuHeader::title() const { return title_->text(); }

QString MenuHeader::detail() const { return detail_->text(); }

QColor MenuHeader::detailColor() const { return detail_->palette().color(QPalette::WindowText); }

}  // namespace vk::widgets
