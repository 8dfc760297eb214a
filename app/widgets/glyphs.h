#pragma once

#include <QtCore/QByteArray>
#include <QtGui/QColor>
#include <QtGui/QPixmap>

namespace vk::widgets {

// The small stock glyphs of the shared widgets, drawn from vector images in
// one colour.
enum class Glyph {
    Plus,
    Place,
    Check,
    Bolt,
    Shield,
    CirclingArrows,
    Pause,  // a pause sign in a ring
    Stop,   // a stop sign in a ring
    Terminal,
    Sparkles,
    Code,
    // The session board and the settings screen.
    Folder,
    Cross,
    Refresh,
    Gear,
    CloudOff,
    ArrowBack,
};

// A vector image drawn at size x size logical pixels with every painted
// pixel in color (its alpha kept), so a one-colour logo takes the colour of
// the text around it.
QPixmap tintedSvg(const QByteArray& svg, int size, const QColor& color, qreal devicePixelRatio = 1.0);

QPixmap glyphPixmap(Glyph glyph, int size, const QColor& color, qreal devicePixelRatio = 1.0);

}  // namespace vk::widgets
