#include <gtest/gtest.h>

#include <QtGui/QFont>
#include <QtGui/QFontInfo>
#include <QtGui/QGlyphRun>
#include <QtGui/QRawFont>
#include <QtGui/QTextLayout>

#include "theme/fonts.h"
#include "theme/title_bar_metrics.h"

namespace vk::theme {
namespace {

// The families that drew each run of the text.
QStringList drawingFamilies(const QFont& font, const QString& text) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    for (const QGlyphRun& run : layout.glyphRuns()) families.append(run.rawFont().familyName());
    return families;
}

TEST(Fonts, FamilyListsEndInTheInstalledMonospaceAndCjkFonts) {
    const QStringList platform{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("IPAGothic")};
    EXPECT_EQ(platformFallbackFamilies(), platform);
    EXPECT_EQ(terminalFamilies(QString()), platform);
    EXPECT_EQ(terminalFamilies(QStringLiteral("Menlo")), QStringList{QStringLiteral("Menlo")} + platform);
    EXPECT_EQ(terminalFamilies(QStringLiteral("dejavu sans mono"), {QStringLiteral("IPAGothic")}),
              (QStringList{QStringLiteral("dejavu sans mono"), QStringLiteral("IPAGothic")}));
}

TEST(Fonts, AMacFamilyResolvesToAFixedPitchFontThatAlsoDrawsJapanese) {
    for (const QString& stored : {QStringLiteral("Menlo"), QStringLiteral("SF Mono"), QString()}) {
        QFont font = terminalFont(stored, 13);
        QFontInfo info(font);
        EXPECT_EQ(info.family(), QStringLiteral("DejaVu Sans Mono")) << stored.toStdString();
        EXPECT_TRUE(info.fixedPitch());
        EXPECT_EQ(info.pixelSize(), 13);
        EXPECT_TRUE(drawingFamilies(font, QStringLiteral("日本語")).contains(QStringLiteral("IPAGothic")));
        EXPECT_EQ(drawingFamilies(font, QStringLiteral("ls -la")), QStringList{QStringLiteral("DejaVu Sans Mono")});
    }
}

TEST(TitleBarMetrics, TheWindowManagerDrawsTheButtonsOnLinux) {
    EXPECT_EQ(kWindowButtonRoom, 0);
    EXPECT_EQ(appBarLeadingWidth(false), 0);
    EXPECT_EQ(appBarLeadingWidth(true), 48);
}

}  // namespace
}  // namespace vk::theme
