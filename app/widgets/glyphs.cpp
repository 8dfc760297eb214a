/*
 * Turns a glyph value into a pixmap of one colour. The value selects an SVG string held in the
 * program, which is rendered into a transparent image at device resolution and then flooded with
 * the wanted colour through the image's own alpha. The black in the SVG strings therefore never
 * reaches the screen; only the coverage of the shapes counts. Nothing is cached here, so each call
 * parses and paints again.
 */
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

// The macro joins its pieces into one string literal at compile time, so the returned pointer
// stays valid for the whole run and must not be freed. Shapes inherit no fill and a stroke of
// width 2 from the root element; a shape that should be solid has to set its own fill.
const char* svgOf(Glyph glyph) {
    switch (glyph) {
    case Glyph::Plus: return VK_SVG("<path d=\"M12 5 L12 19 M5 12 L19 12\"/>");
    case Glyph::Place:
        return VK_SVG("<path d=\"M12 21 C12 21 5 14 5 9.5 A7 7 0 0 1 19 9.5 C19 14 12 21 12 21 Z\"/>"
                      "<circle cx=\"12\" cy=\"9.5\" r=\"2.5\"/>");
    case Glyph::Check: return VK_SVG("<path d=\"M5 12.5 L10 17.5 L19 7\"/>");
    // The fill is added to the inherited stroke, so the solid shape reaches one unit beyond its
    // path and its corners are rounded.
    case Glyph::Bolt: return VK_SVG("<path fill=\"#000\" d=\"M13 2 L4 14 L11 14 L10 22 L20 9 L13 9 Z\"/>");
    case Glyph::Shield:
        return VK_SVG("<path d=\"M12 3 L19 6 L19 11 C19 15.5 16 19 12 21 C8 19 5 15.5 5 11 L5 6 Z\"/>");
    case Glyph::CirclingArrows:
        // The second path is the first turned by 180 degrees about the centre (12, 12): the start
        // 4.5,10.5 becomes 19.5,13.5. Change both together to keep the symmetry.
        return VK_SVG("<path d=\"M4.5 10.5 A8 8 0 0 1 18.2 7 M18.5 3 L18.5 7.5 L14 7.5\"/>"
                      "<path d=\"M19.5 13.5 A8 8 0 0 1 5.8 17 M5.5 21 L5.5 16.5 L10 16.5\"/>");
    case Glyph::Pause: return VK_SVG("<circle cx=\"12\" cy=\"12\" r=\"9\"/><path d=\"M10 9 L10 15 M14 9 L14 15\"/>");
    case Glyph::Stop:
        // Without a stroke the inner square stays exactly 6 units wide, from 9 to 15, centred in
        // the ring.
        return VK_SVG("<circle cx=\"12\" cy=\"12\" r=\"9\"/>"
                      "<rect x=\"9\" y=\"9\" width=\"6\" height=\"6\" fill=\"#000\" stroke=\"none\"/>");
    case Glyph::Terminal:
        return VK_SVG("<rect x=\"3\" y=\"4.5\" width=\"18\" height=\"15\" rx=\"2\"/>"
                      "<path d=\"M7 9.5 L10 12 L7 14.5 M12.5 14.5 L16.5 14.5\"/>");
    case Glyph::Sparkles:
        // Both stars drop the stroke, since its round joins would blunt their points.
        return VK_SVG("<path fill=\"#000\" stroke=\"none\" d=\"M10 3 C10.6 8 12 9.4 17 10 C12 10.6 10.6 12 10 17 "
                      "C9.4 12 8 10.6 3 10 C8 9.4 9.4 8 10 3 Z\"/>"
                      "<path fill=\"#000\" stroke=\"none\" d=\"M18 14 C18.3 16.3 18.7 16.7 21 17 C18.7 17.3 18.3 "
                      "17.7 18 20 C17.7 17.7 17.3 17.3 15 17 C17.3 16.7 17.7 16.3 18 14 Z\"/>");
    case Glyph::Code: return VK_SVG("<path d=\"M8 7 L3 12 L8 17 M16 7 L21 12 L16 17\"/>");
    case Glyph::Folder:
        return VK_SVG("<path d=\"M3 6.5 A1.5 1.5 0 0 1 4.5 5 L9.5 5 L11.5 7 L19.5 7 A1.5 1.5 0 0 1 21 8.5 L21 17.5 "
                      "A1.5 1.5 0 0 1 19.5 19 L4.5 19 A1.5 1.5 0 0 1 3 17.5 Z\"/>");
    case Glyph::FolderOpen:
        // The first path is the back of the folder, left open at the right; the second is the
        // slanted front and closes on itself.
        return VK_SVG("<path d=\"M3 17.5 L3 6.5 A1.5 1.5 0 0 1 4.5 5 L9.5 5 L11.5 7 L18 7 A1.5 1.5 0 0 1 19.5 8.5 "
                      "L19.5 10\"/><path d=\"M3 17.5 L5.6 11 A1.5 1.5 0 0 1 7 10 L21.5 10 L18.6 17.9 A1.5 1.5 0 0 1 "
                      "17.2 19 L4.5 19 A1.5 1.5 0 0 1 3 17.5 Z\"/>");
    case Glyph::File: return VK_SVG("<path d=\"M6 3 L14 3 L19 8 L19 21 L6 21 Z M14 3 L14 8 L19 8\"/>");
    case Glyph::Document:
        // The first path is the same as for File; the two lines of writing are the only
        // difference.
        return VK_SVG("<path d=\"M6 3 L14 3 L19 8 L19 21 L6 21 Z M14 3 L14 8 L19 8\"/>"
                      "<path d=\"M9 12.5 L16 12.5 M9 16 L16 16\"/>");
    case Glyph::Gear:
        // The thinner stroke overrides the inherited 2, so that the eight teeth stay apart at
        // small sizes.
        return VK_SVG("<path stroke-width=\"1.6\" d=\"M19 10.1 L21.4 10.5 L21.4 13.5 L19 13.9 L18.2 15.6 L19.7 17.6 "
                      "L17.6 19.7 L15.6 18.2 L13.9 19 L13.5 21.4 L10.5 21.4 L10.1 19 L8.4 18.2 L6.4 19.7 L4.3 17.6 "
                      "L5.8 15.6 L5 13.9 L2.6 13.5 L2.6 10.5 L5 10.1 L5.8 8.4 L4.3 6.4 L6.4 4.3 L8.4 5.8 L10.1 5 "
                      "L10.5 2.6 L13.5 2.6 L13.9 5 L15.6 5.8 L17.6 4.3 L19.7 6.4 L18.2 8.4 Z\"/>"
                      "<circle cx=\"12\" cy=\"12\" r=\"3\"/>");
    case Glyph::Image:
        return VK_SVG("<rect x=\"3\" y=\"4\" width=\"18\" height=\"16\" rx=\"2\"/><circle cx=\"8.5\" cy=\"9.5\" "
                      "r=\"1.5\"/><path d=\"M21 15 L16 10 L5 20\"/>");
    case Glyph::Lock:
        return VK_SVG("<rect x=\"5\" y=\"11\" width=\"14\" height=\"10\" rx=\"2\"/>"
                      "<path d=\"M8 11 L8 7.5 A4 4 0 0 1 16 7.5 L16 11\"/>");
    case Glyph::Link:
        // The two halves map onto each other by a half turn about the centre, as 10,14 and 14,10
        // show.
        return VK_SVG("<path d=\"M10 14 A4 4 0 0 0 15.7 14 L18.5 11.2 A4 4 0 0 0 12.8 5.5 L11.5 6.8\"/>"
                      "<path d=\"M14 10 A4 4 0 0 0 8.3 10 L5.5 12.8 A4 4 0 0 0 11.2 18.5 L12.5 17.2\"/>");
    // The arc goes the long way round, about 315 degrees, and leaves its gap at the upper right
    // for the arrowhead.
    case Glyph::Reload: return VK_SVG("<path d=\"M20 12 A8 8 0 1 1 17.7 6.3\"/><path d=\"M20 3.5 L20 8.5 L15 8.5\"/>");
    case Glyph::Board:
        return VK_SVG("<rect x=\"3\" y=\"4\" width=\"5\" height=\"16\" rx=\"1\"/><rect x=\"10\" y=\"4\" "
                      "width=\"5\" height=\"11\" rx=\"1\"/><rect x=\"17\" y=\"4\" width=\"4\" height=\"7\" rx=\"1\"/>");
    case Glyph::Back: return VK_SVG("<path d=\"M20 12 L4 12 M10 6 L4 12 L10 18\"/>");
    case Glyph::Eye:
        return VK_SVG("<path d=\"M2 12 C5 6.5 8.5 5 12 5 C15.5 5 19 6.5 22 12 C19 17.5 15.5 19 12 19 C8.5 19 5 17.5 2 "
                      "12 Z\"/><circle cx=\"12\" cy=\"12\" r=\"3\"/>");
    case Glyph::Error:
        return VK_SVG("<circle cx=\"12\" cy=\"12\" r=\"9\"/><path d=\"M12 7.5 L12 13\"/>"
                      "<circle cx=\"12\" cy=\"16.5\" r=\"1\" fill=\"#000\" stroke=\"none\"/>");
    case Glyph::Info:
        // This is Error mirrored top to bottom: the dot moves from 16.5 to 7.5, and the line from
        // 7.5-13 to 11-16.5.
        return VK_SVG("<circle cx=\"12\" cy=\"12\" r=\"9\"/><path d=\"M12 11 L12 16.5\"/>"
                      "<circle cx=\"12\" cy=\"7.5\" r=\"1\" fill=\"#000\" stroke=\"none\"/>");
    case Glyph::ChevronRight: return VK_SVG("<path d=\"M9 6 L15 12 L9 18\"/>");
    // ChevronRight with x and y exchanged, so both have the same size and weight.
    case Glyph::ChevronDown: return VK_SVG("<path d=\"M6 9 L12 15 L18 9\"/>");
    case Glyph::Wrench:
        return VK_SVG("<path d=\"M14.7 6.3 A1 1 0 0 0 14.7 7.7 L16.3 9.3 A1 1 0 0 0 17.7 9.3 L21 6 A6 6 0 0 1 13 14 "
                      "L6.5 20.5 A2.1 2.1 0 0 1 3.5 17.5 L10 11 A6 6 0 0 1 18 3 Z\"/>");
    case Glyph::Send: return VK_SVG("<path d=\"M22 2 L11 13 M22 2 L15 22 L11 13 L2 9 Z\"/>");
    case Glyph::Branches:
        return VK_SVG("<circle cx=\"6\" cy=\"5.5\" r=\"2\"/><circle cx=\"6\" cy=\"18.5\" r=\"2\"/>"
                      "<circle cx=\"18\" cy=\"5.5\" r=\"2\"/><path d=\"M6 7.5 L6 16.5 M18 7.5 C18 13 6 11.5 6 16.5\"/>");
    case Glyph::Pin:
        return VK_SVG("<path d=\"M9 3 L15 3 M10 3 L10 9 L7 13 L17 13 L14 9 L14 3 M12 13 L12 21\"/>");
    case Glyph::PinFilled:
        // The head has the same corners as in Pin, but is closed and filled, so switching between
        // the two does not shift the picture.
        return VK_SVG("<path fill=\"#000\" d=\"M10 3 L14 3 L14 9 L17 13 L7 13 L10 9 Z\"/>"
                      "<path d=\"M9 3 L15 3 M12 13 L12 21\"/>");
    case Glyph::Home:
        return VK_SVG("<path d=\"M4 11 L12 4 L20 11 M6 9.5 L6 20 L18 20 L18 9.5 M10 20 L10 14 L14 14 L14 20\"/>");
    // The lines end at 8.5 and 15.5, which is 12 minus and plus the radius 3.5, so the ring stays
    // hollow.
    case Glyph::Commit: return VK_SVG("<circle cx=\"12\" cy=\"12\" r=\"3.5\"/><path d=\"M3 12 L8.5 12 M15.5 12 L21 12\"/>");
    case Glyph::Cross: return VK_SVG("<path d=\"M6 6 L18 18 M18 6 L6 18\"/>");
    case Glyph::Search: return VK_SVG("<circle cx=\"10.5\" cy=\"10.5\" r=\"6\"/><path d=\"M15 15 L20 20\"/>");
    case Glyph::SubfolderArrow: return VK_SVG("<path d=\"M6 4 L6 12 A3 3 0 0 0 9 15 L19 15 M15 11 L19 15 L15 19\"/>");
    case Glyph::ManageAccounts:
        return VK_SVG("<circle cx=\"9\" cy=\"8\" r=\"3.5\"/><path d=\"M3 20 C3 15.5 6 13.5 9 13.5 C10.4 13.5 11.6 "
                      "13.9 12.6 14.5\"/><circle cx=\"18\" cy=\"17\" r=\"2\"/><path d=\"M18 13 L18 14 M18 20 L18 21 "
                      "M14 17 L15 17 M21 17 L22 17\"/>");
    case Glyph::OpenInNew:
        return VK_SVG("<path d=\"M14 4 L20 4 L20 10 M20 4 L11 13 M18 14 L18 19 A1 1 0 0 1 17 20 L5 20 A1 1 0 0 1 4 19 "
                      "L4 7 A1 1 0 0 1 5 6 L10 6\"/>");
    case Glyph::CloudOff:
        // The outline is left open at the upper left and lower right, where the slash crosses it.
        return VK_SVG("<path d=\"M8 7.6 A5.5 5.5 0 0 1 17.3 10 A4 4 0 0 1 19.5 17.3 M15.5 18 L7 18 A4.5 4.5 0 0 1 "
                      "5.6 9.2\"/><path d=\"M3 3 L21 21\"/>");
    }
    // Reached only by a value without a case above; the empty drawing gives a fully transparent
    // pixmap.
    return VK_SVG("");
}

#undef VK_SVG

}  // namespace

QPixmap tintedSvg(const QByteArray& svg, int size, const QColor& color, qreal devicePixelRatio) {
    // Rounded up so that a fractional scale does not lose a pixel: size 15 at ratio 1.5 is 22.5
    // and gives 23.
    const int pixels = static_cast<int>(std::ceil(size * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and any leftover alpha would be tinted along with the
    // glyph.
    image.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    {
        // The painter lives in its own scope so that it has finished before the image is
        // converted.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
        // Keep the image's alpha, take the colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // SourceIn multiplies the colour by the alpha already there: an edge pixel covered by half
        // ends up with half the colour's alpha, and an untouched pixel stays clear.
        painter.fillRect(image.rect(), color);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    // Without the ratio the pixmap would count as larger: 48 pixels at ratio 2 are to be laid out
    // as 24.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QPixmap glyphPixmap(Glyph glyph, int size, const QColor& color, qreal devicePixelRatio) {
    return tintedSvg(QByteArray(svgOf(glyph)), size, color, devicePixelRatio);
}

}  // namespace vk::widgets
