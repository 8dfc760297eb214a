/*
 * Checks agent logos and stock glyphs by rendering them and comparing pixels. The images are
 * brought to one format first, so that equality depends on what was drawn. The tests cover where
 * the colour comes from, which names have a logo, and that no two marks in a set look the same.
 */
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include "widgets/agent_icon.h"
#include "widgets/glyphs.h"

namespace vk::widgets {
namespace {

QImage image(const QPixmap& p) { return p.toImage().convertToFormat(QImage::Format_ARGB32); }

// Counts exact matches, alpha included, so blended edge pixels are left out.
int opaquePixels(const QImage& image, const QColor& color) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y) == color;
    return n;
}

TEST(AgentIcon, TheLogoTakesTheColourItIsGiven) {
    for (QColor color : {QColor(Qt::red), QColor(Qt::blue)}) {
        AgentIcon icon(QStringLiteral("claude"), 32);
        icon.setColor(color);
        QImage shot = icon.grab().toImage();
        EXPECT_EQ(shot.pixelColor(16, 16), color);  // the mark's middle
    }
    // Without a colour of its own, the colour of the text around it.
    QWidget parent;
    QPalette p = parent.palette();
    p.setColor(QPalette::WindowText, Qt::green);
    parent.setPalette(p);
    // The parent deletes this icon, so it is made with new and not on the stack.
    auto* icon = new AgentIcon(QStringLiteral("claude"), 32, &parent);
    EXPECT_EQ(icon->color(), QColor(Qt::green));
    EXPECT_EQ(icon->grab().toImage().pixelColor(16, 16), QColor(Qt::green));
}

TEST(AgentIcon, EachKnownAgentHasItsLogoAndEveryOtherTheTerminalGlyph) {
    const QImage terminal = image(glyphPixmap(Glyph::Terminal, 24, Qt::black));
    QList<QImage> logos;
    for (const char* agent : {"claude", "codex", "gemini"}) {
        SCOPED_TRACE(agent);
        QImage logo = image(agentIconPixmap(QString::fromLatin1(agent), 24, Qt::black));
        EXPECT_NE(logo, terminal);
        // Painted pixels in the colour, the rest transparent.
        EXPECT_GT(opaquePixels(logo, Qt::black), 20);
        EXPECT_EQ(logo.pixelColor(0, 0).alpha(), 0);
        // Each logo is compared with those before it, which covers every pair by the end of the
        // loop.
        for (const QImage& other : logos) EXPECT_NE(logo, other);
        logos << logo;
    }
    // Names must match exactly: "Claude" with a capital and the empty name both get the terminal
    // glyph.
    for (const char* agent : {"shell", "aider", "", "Claude"}) {
        SCOPED_TRACE(agent);
        EXPECT_EQ(image(agentIconPixmap(QString::fromLatin1(agent), 24, Qt::black)), terminal);
    }
}

TEST(Glyphs, EveryStockGlyphDrawsAMarkOfItsOwn) {
    QList<QImage> drawn;
    // Walks the enum by number, so Plus and OpenInNew must stay its ends for the loop to reach the
    // glyphs between them.
    for (int g = static_cast<int>(Glyph::Plus); g <= static_cast<int>(Glyph::OpenInNew); ++g) {
        SCOPED_TRACE(g);
        QImage mark = image(glyphPixmap(static_cast<Glyph>(g), 24, Qt::black));
        EXPECT_GT(opaquePixels(mark, Qt::black), 10);
        for (const QImage& other : drawn) EXPECT_NE(mark, other);
        drawn << mark;
    }
}

}  // namespace
}  // namespace vk::widgets
