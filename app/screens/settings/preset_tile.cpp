/*
 * Draws a selectable tile with a colour swatch on the left, a name and optional description beside
 * it, and a check mark when selected. The setters store what paintEvent draws and ask for a
 * repaint. Measuring and painting share the same fonts and text rectangle, so the height given to
 * the layout fits the text as it will wrap. A change to one side must therefore be made to the
 * other.
 */
#include "screens/settings/preset_tile.h"

#include <algorithm>

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "widgets/glyphs.h"
#include "widgets/ui_theme.h"

namespace vk::screens {
namespace {

constexpr int kPadding = 10;
constexpr int kSwatchWidth = 64;
constexpr int kSwatchHeight = 40;
constexpr int kStripeWidth = 6;
constexpr int kStripeGap = 4;
constexpr int kCheckSize = 16;
constexpr qreal kRadius = 4;

QFont nameFont() {
    QFont f;
    f.setPixelSize(13);
    f.setWeight(QFont::DemiBold);
    return f;
}

QFont descriptionFont() {
    QFont f;
    f.setPixelSize(11);
    return f;
}

}  // namespace

PresetTile::PresetTile(QString presetId, QWidget* parent) : QAbstractButton(parent), id_(std::move(presetId)) {
    setCursor(Qt::PointingHandCursor);
    // Tiles share a row evenly, whatever their names.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Without this flag a layout would take the height from sizeHint and not ask again for the
    // width the tile really gets.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void PresetTile::setTexts(const QString& name, const QString& description) {
    name_ = name;
    description_ = description;
    setAccessibleName(name);
    // New texts can wrap to a different number of lines, so the layout has to ask for the height
    // again.
    updateGeometry();
    update();
}

void PresetTile::setSwatch(const QColor& background, const QList<QColor>& stripes) {
    background_ = background;
    stripes_ = stripes;
    update();
}

// Selection is kept apart from the button's own checked state; a click does not change it here, so
// the owner has to call this.
void PresetTile::setSelected(bool selected) {
    selected_ = selected;
    update();
}

QRect PresetTile::textRect(int width) const {
    const int left = kPadding + kSwatchWidth + 12;
    // Room for the check mark is kept even when the tile is not selected, so selecting it never
    // rewraps the text. A width of 300 leaves 300 - 86 - 10 - 16 - 6 = 182 for text. The height of
    // 10000 is just ample space for measuring.
    return QRect(left, kPadding, std::max(40, width - left - kPadding - kCheckSize - 6), 10000);
}

int PresetTile::heightForWidth(int width) const {
    const QRect area = textRect(width);
    int text = QFontMetrics(nameFont()).boundingRect(area, Qt::TextWordWrap, name_).height();
    if (!description_.isEmpty())
        text += 2 + QFontMetrics(descriptionFont()).boundingRect(area, Qt::TextWordWrap, description_).height();
    // The swatch sets the least height: text 17 high gives 40 + 20 = 60, and text 55 high gives
    // 75.
    return std::max(kSwatchHeight, text) + 2 * kPadding;
}

QSize PresetTile::sizeHint() const {
    // Wide enough for the name on one line; the description is left out because it can wrap. A
    // name 60 wide needs 178, which is raised to 200 below.
    const int width = kPadding + kSwatchWidth + 12 + QFontMetrics(nameFont()).horizontalAdvance(name_) + kCheckSize +
                      6 + kPadding;
    return {std::max(width, 200), heightForWidth(std::max(width, 200))};
}

QSize PresetTile::minimumSizeHint() const { return {kSwatchWidth + 2 * kPadding + 80, heightForWidth(200)}; }

void PresetTile::paintEvent(QPaintEvent*) {
    const theme::ColorScheme& s = widgets::uiTheme().scheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath frame;
    // The pen is centred on the path, so the inset of 1 keeps the 2-wide outline of a selected
    // tile inside the widget.
    frame.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kRadius, kRadius);
    painter.fillPath(frame, QColor::fromRgba(selected_ ? s.surfaceContainerHigh : s.surfaceContainerLow));
    if (underMouse() && !selected_) {
        QColor over = QColor::fromRgba(s.onSurface);
        over.setAlphaF(0.05f);
        painter.fillPath(frame, over);
    }
    painter.setPen(QPen(QColor::fromRgba(selected_ ? s.primary : s.outlineVariant), selected_ ? 2 : 1));
    painter.drawPath(frame);

    const QRectF swatch(kPadding, (height() - kSwatchHeight) / 2.0, kSwatchWidth, kSwatchHeight);
    QPainterPath box;
    box.addRoundedRect(swatch, 3, 3);
    painter.fillPath(box, background_);
    // Stripes start 8 inside the box and advance by 10, so the first is at x = 18 and a fifth ends
    // at 64, within the box's right edge at 74. Nothing clips a longer list.
    qreal x = swatch.left() + 8;
    for (const QColor& stripe : stripes_) {
        painter.fillRect(QRectF(x, swatch.top() + 8, kStripeWidth, swatch.height() - 16), stripe);
        x += kStripeWidth + kStripeGap;
    }
    painter.setPen(QPen(QColor::fromRgba(s.outlineVariant), 1));
    painter.drawPath(box);

    const QRect area = textRect(width());
    painter.setPen(QColor::fromRgba(s.onSurface));
    painter.setFont(nameFont());
    // A long name takes a second line rather than losing its end.
    const int nameHeight = QFontMetrics(nameFont()).boundingRect(area, Qt::TextWordWrap, name_).height();
    int top = area.top();
    // A name on its own is centred vertically: 17 high in a tile of 60, it starts at 21.
    if (description_.isEmpty()) top = (height() - nameHeight) / 2;
    painter.drawText(QRect(area.left(), top, area.width(), nameHeight), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter,
                     name_);
    if (!description_.isEmpty()) {
        painter.setPen(QColor::fromRgba(s.onSurfaceVariant));
        painter.setFont(descriptionFont());
        painter.drawText(QRect(area.left(), top + nameHeight + 2, area.width(), height() - top - nameHeight),
                         Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, description_);
    }
    if (selected_) {
        const QPixmap check = widgets::glyphPixmap(widgets::Glyph::Check, kCheckSize, QColor::fromRgba(s.primary),
                                                   devicePixelRatioF());
        // At a width of 300 the mark starts at 274, clear of the text area, which ends at 268.
        painter.drawPixmap(width() - kPadding - kCheckSize, kPadding, check);
    }
    if (hasFocus()) {
        painter.setPen(QPen(QColor::fromRgba(s.primary), 1, Qt::DotLine));
        painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), kRadius, kRadius);
    }
}

// The hover tint depends on underMouse, so the tile is repainted when the pointer enters and when
// it leaves.
void PresetTile::enterEvent(QEnterEvent*) { update(); }
void PresetTile::leaveEvent(QEvent*) { update(); }

}  // namespace vk::screens
