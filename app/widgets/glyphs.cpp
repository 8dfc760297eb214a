#include "widgets/glyphs.h"

#include <cmath>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

namespace vk::widgets {
namespace {

// 24 x 24 outlines: strokes of width 2 with round ends, a few filled shapes.
#define VK_SVG(body)                                                                                          \
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"#000\" "           \
    "stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">" body "</svg>"

const char* svgOf(Glyph glyph) {
    switch (glyph) {
    case Glyph::Plus: return VK_SVG("<path d=\"M12 5 L12 19 M5 12 L19 12\"/>");
    case Glyph::Place:
        return VK_SVG("<path d=\"M12 21 C12 21 5 14 5 9.5 A7 7 0 0 1 19 9.5 C19 14 12 21 12 21 Z\"/>"
                      "<circle cx=\"12\" cy=\"9.5\" r=\"2.5\"/>");
    case Glyph::Check: return VK_SVG("<path d=\"M5 12.5 L10 17.5 L19 7\"/>");
    case Glyph::Bolt: return VK_SVG("<path fill=\"#000\" d=\"M13 2 L4 14 L11 14 L10 22 L20 9 L13 9 Z\"/>");
    case Glyph::Shield:
        return VK_SVG("<path d=\"M12 3 L19 6 L19 11 C19 15.5 16 19 12 21 C8 19 5 15.5 5 11 L5 6 Z\"/>");
    case Glyph::CirclingArrows:
        return VK_SVG("<path d=\"M4.5 10.5 A8 8 0 0 1 18.2 7 M18.5 3 L18.5 7.5 L14 7.5\"/>"
                      "<path d=\"M19.5 13.5 A8 8 0 0 1 5.8 17 M5.5 21 L5.5 16.5 L10 16.5\"/>");
    case Glyph::Pause: return VK_SVG("<circle cx=\"12\" cy=\"12\" r=\"9\"/><path d=\"M10 9 L10 15 M14 9 L14 15\"/>");
    case Glyph::Stop:
        return VK_SVG("<circle cx=\"12\" cy=\"12\" r=\"9\"/>"
                      "<rect x=\"9\" y=\"9\" width=\"6\" height=\"6\" fill=\"#000\" stroke=\"none\"/>");
    case Glyph::Terminal:
        return VK_SVG("<rect x=\"3\" y=\"4.5\" width=\"18\" height=\"15\" rx=\"2\"/>"
                      "<path d=\"M7 9.5 L10 12 L7 14.5 M12.5 14.5 L16.5 14.5\"/>");
    case Glyph::Sparkles:
        return VK_SVG("<path fill=\"#000\" stroke=\"none\" d=\"M10 3 C10.6 8 12 9.4 17 10 C12 10.6 10.6 12 10 17 "
                      "C9.4 12 8 10.6 3 10 C8 9.4 9.4 8 10 3 Z\"/>"
                      "<path fill=\"#000\" stroke=\"none\" d=\"M18 14 C18.3 16.3 18.7 16.7 21 17 C18.7 17.3 18.3 "
                      "17.7 18 20 C17.7 17.7 17.3 17.3 15 17 C17.3 16.7 17.7 16.3 18 14 Z\"/>");
    case Glyph::Code: return VK_SVG("<path d=\"M8 7 L3 12 L8 17 M16 7 L21 12 L16 17\"/>");
    case Glyph::Folder:
        return VK_SVG("<path d=\"M3 6.5 A1.5 1.5 0 0 1 4.5 5 L9.5 5 L11.5 7 L19.5 7 A1.5 1.5 0 0 1 21 8.5 L21 17.5 "
                      "A1.5 1.5 0 0 1 19.5 19 L4.5 19 A1.5 1.5 0 0 1 3 17.5 Z\"/>");
    case Glyph::Cross: return VK_SVG("<path d=\"M6 6 L18 18 M18 6 L6 18\"/>");
    case Glyph::Refresh:
        return VK_SVG("<path d=\"M19.5 12 A7.5 7.5 0 1 1 17 6.4\"/><path d=\"M17.5 2.5 L17.5 7 L13 7\"/>");
    case Glyph::Gear:
        return VK_SVG("<path stroke-width=\"1.6\" d=\"M19 10.1 L21.4 10.5 L21.4 13.5 L19 13.9 L18.2 15.6 L19.7 17.6 "
                      "L17.6 19.7 L15.6 18.2 L13.9 19 L13.5 21.4 L10.5 21.4 L10.1 19 L8.4 18.2 L6.4 19.7 L4.3 17.6 "
                      "L5.8 15.6 L5 13.9 L2.6 13.5 L2.6 10.5 L5 10.1 L5.8 8.4 L4.3 6.4 L6.4 4.3 L8.4 5.8 L10.1 5 "
                      "L10.5 2.6 L13.5 2.6 L13.9 5 L15.6 5.8 L17.6 4.3 L19.7 6.4 L18.2 8.4 Z\"/>"
                      "<circle cx=\"12\" cy=\"12\" r=\"3\"/>");
    case Glyph::CloudOff:
        return VK_SVG("<path d=\"M8 7.6 A5.5 5.5 0 0 1 17.3 10 A4 4 0 0 1 19.5 17.3 M15.5 18 L7 18 A4.5 4.5 0 0 1 "
                      "5.6 9.2\"/><path d=\"M3 3 L21 21\"/>");
    case Glyph::ArrowBack: return VK_SVG("<path d=\"M19 12 L5 12 M11 6 L5 12 L11 18\"/>");
    }
    return VK_SVG("");
}

#undef VK_SVG

}  // namespace

QPixmap tintedSvg(const QByteArray& svg, int size, const QColor& color, qreal devicePixelRatio) {
    const int pixels = static_cast<int>(std::ceil(size * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
        // Keep the image's alpha, take the colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QPixmap glyphPixmap(Glyph glyph, int size, const QColor& color, qreal devicePixelRatio) {
    return tintedSvg(QByteArray(svgOf(glyph)), size, color, devicePixelRatio);
}

}  // namespace vk::widgets
