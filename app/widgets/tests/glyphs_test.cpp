/*
 * Renders a list of glyphs at one size and checks each image pixel by pixel, then against those
 * drawn before it. The list is written by hand, so a new glyph is tested here only once it is
 * added.
 */
#include <gtest/gtest.h>

#include <QtGui/QImage>

#include "widgets/glyphs.h"

namespace vk::widgets {
namespace {

// Each glyph draws something in its colour, and no two glyphs look alike.
TEST(Glyphs, EveryGlyphDrawsItsOwnShapeInTheColour) {
    const Glyph glyphs[] = {Glyph::Plus,     Glyph::Place,       Glyph::Check,       Glyph::Bolt,   Glyph::Shield,
                            Glyph::CirclingArrows, Glyph::Pause, Glyph::Stop,        Glyph::Terminal,
                            Glyph::Sparkles, Glyph::Code,        Glyph::Folder,      Glyph::FolderOpen, Glyph::File,
                            Glyph::Document, Glyph::Gear,        Glyph::Image,       Glyph::Lock,   Glyph::Link,
                            Glyph::Reload,   Glyph::Board,       Glyph::Back,        Glyph::Eye,    Glyph::Error,
                            Glyph::Info,     Glyph::ChevronRight, Glyph::ChevronDown, Glyph::Wrench, Glyph::Send};
    QList<QImage> seen;
    for (Glyph glyph : glyphs) {
        SCOPED_TRACE(static_cast<int>(glyph));
        // The three channels all differ, so a swapped pair would show up as a wrong colour.
        const QImage image = glyphPixmap(glyph, 24, QColor(10, 200, 30)).toImage();
        int painted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Transparent pixels are background and count neither as painted nor as wrongly
                // coloured.
                if (c.alpha() == 0) continue;
                ++painted;
                // Edges blend; the full pixels are the colour.
                if (c.alpha() == 255) {
                    EXPECT_EQ(c.rgb(), QColor(10, 200, 30).rgb());
                }
            }
        // A floor of 20 pixels catches a blank or nearly blank glyph, with partly transparent edge
        // pixels counted too.
        EXPECT_GT(painted, 20);
        EXPECT_FALSE(seen.contains(image));
        seen.append(image);
    }
}

}  // namespace
}  // namespace vk::widgets
