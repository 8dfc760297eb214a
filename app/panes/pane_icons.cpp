/*
 * Turns a PaneIcon into a QIcon in two steps: svgOf() picks a black outline, and paneIcon() has it
 * tinted at the wanted size for normal and disabled buttons. The colour is part of the finished
 * pixmaps, so a change of theme needs a new icon.
 */
#include "panes/pane_icons.h"

#include "widgets/glyphs.h"

namespace vk::panes {
namespace {

// 24 x 24 outlines, strokes of width 2 with round ends.
#define VK_PANE_SVG(body)                                                                                   \
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"#000\" "         \
    "stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">" body "</svg>"

const char* svgOf(PaneIcon icon) {
    switch (icon) {
        case PaneIcon::Search: return VK_PANE_SVG("<circle cx=\"10.5\" cy=\"10.5\" r=\"6\"/><path d=\"M15 15 L20 20\"/>");
        case PaneIcon::SearchOff:
            return VK_PANE_SVG("<circle cx=\"10.5\" cy=\"10.5\" r=\"6\"/><path d=\"M15 15 L20 20 M4 4 L20 20\"/>");
        case PaneIcon::Copy:
            return VK_PANE_SVG("<rect x=\"9\" y=\"9\" width=\"11\" height=\"11\" rx=\"2\"/>"
                               "<path d=\"M15 5.5 L15 5 A1 1 0 0 0 14 4 L6 4 A2 2 0 0 0 4 6 L4 14 A1 1 0 0 0 5 15 "
                               "L5.5 15\"/>");
        case PaneIcon::Close: return VK_PANE_SVG("<path d=\"M6 6 L18 18 M18 6 L6 18\"/>");
        case PaneIcon::Previous: return VK_PANE_SVG("<path d=\"M6 15 L12 9 L18 15\"/>");
        case PaneIcon::Next: return VK_PANE_SVG("<path d=\"M6 9 L12 15 L18 9\"/>");
    }
    // Reached only by a value outside the enum, as the switch covers each enumerator; the drawing
    // is then empty.
    return VK_PANE_SVG("");
}

#undef VK_PANE_SVG

}  // namespace

QIcon paneIcon(PaneIcon icon, const QColor& color, int size) {
    const QByteArray svg(svgOf(icon));
    QIcon out;
    for (const qreal ratio : {1.0, 2.0}) out.addPixmap(widgets::tintedSvg(svg, size, color, ratio));
    QColor faded = color;
    // The factor works on the colour's own alpha: an opaque colour fades to 0.38, one at 0.5 to
    // 0.19.
    faded.setAlphaF(color.alphaF() * 0.38f);
    for (const qreal ratio : {1.0, 2.0}) out.addPixmap(widgets::tintedSvg(svg, size, faded, ratio), QIcon::Disabled);
    return out;
}

}  // namespace vk::panes
