/*
 * Checks which installed fonts a terminal really ends up with, not just the names it asks for. The
 * tests lay out short texts and read back the families that drew them. The expected names are
 * exact, so the machine must have DejaVu Sans Mono, IPAGothic and Noto Sans CJK JP installed.
 */
#include <gtest/gtest.h>

#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGlyphRun>
#include <QtGui/QRawFont>
#include <QtGui/QTextLayout>

#include "theme/fonts.h"
#include "theme/title_bar_metrics.h"

namespace vk::theme {
namespace {

// The families that drew each run of the text.
QStringList drawingFamilies(const QFont& font, const QString& text) {
    // A layout holds glyph runs only after a line has been created between beginLayout and
    // endLayout. Qt splits the text into runs by the font that supplies the glyphs, so a mixed
    // text gives several names and a family can occur more than once.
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
    // Fall-backs are matched without regard to case: "dejavu sans mono" already covers "DejaVu
    // Sans Mono", so nothing is appended and the caller's spelling stays.
    EXPECT_EQ(terminalFamilies(QStringLiteral("dejavu sans mono"), {QStringLiteral("IPAGothic")}),
              (QStringList{QStringLiteral("dejavu sans mono"), QStringLiteral("IPAGothic")}));
}

TEST(Fonts, AMacFamilyResolvesToAFixedPitchFontThatAlsoDrawsJapanese) {
    // Two families that only a Mac is expected to have, and the empty name for no choice at all.
    for (const QString& stored : {QStringLiteral("Menlo"), QStringLiteral("SF Mono"), QString()}) {
        QFont font = terminalFont(stored, 13);
        QFontInfo info(font);
        // QFontInfo reports the font that was matched, whereas QFont would only repeat the
        // requested family.
        EXPECT_EQ(info.family(), QStringLiteral("DejaVu Sans Mono")) << stored.toStdString();
        EXPECT_TRUE(info.fixedPitch());
        EXPECT_EQ(info.pixelSize(), 13);
        EXPECT_TRUE(drawingFamilies(font, QStringLiteral("日本語")).contains(QStringLiteral("IPAGothic")));
        EXPECT_EQ(drawingFamilies(font, QStringLiteral("ls -la")), QStringList{QStringLiteral("DejaVu Sans Mono")});
    }
}

TEST(Fonts, AProportionalCjkFamilyInstalledDrawsOnlyWhatTheMonospaceFontLacks) {
    // Installed by the client's test dependencies, as on most Linux desktops;
    // the pane's list names it before the platform's monospace font.
    ASSERT_TRUE(QFontDatabase::hasFamily(QStringLiteral("Noto Sans CJK JP")));
    // The premise of the test: if this family were fixed-pitch, it could rightly come first and
    // the checks below would prove nothing.
    ASSERT_FALSE(QFontDatabase::isFixedPitch(QStringLiteral("Noto Sans CJK JP")));
    // Asks the system for its monospace font instead of naming one, so the checks hold whichever
    // family that is.
    const QString mono = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
    for (const QString& stored : {defaultTerminalFamily(), QStringLiteral("SF Mono"), QStringLiteral("Hiragino Sans"),
                                  QStringLiteral("Noto Sans CJK JP"), QStringLiteral("DejaVu Sans Mono")}) {
        const QFont font = terminalFont(stored, 13, terminalFallbackFamilies());
        EXPECT_EQ(QFontInfo(font).family(), mono) << stored.toStdString();
        EXPECT_TRUE(QFontInfo(font).fixedPitch());
        const QFontMetricsF fm(font);
        // Equal widths for a narrow and a wide letter show that the grid's cells fit the font in
        // use, beyond what the fixedPitch flag claims.
        EXPECT_EQ(fm.horizontalAdvance(QLatin1Char('i')), fm.horizontalAdvance(QLatin1Char('m')));
        EXPECT_EQ(drawingFamilies(font, QStringLiteral("ls -la")), QStringList{mono});
        const QStringList japanese = drawingFamilies(font, QStringLiteral("日本語"));
        ASSERT_FALSE(japanese.isEmpty());
        // The monospace font must not claim the Japanese text, so some other family has to draw
        // its first run.
        EXPECT_NE(japanese.front(), mono);
    }
    // The list keeps every name for a Mac, the fixed-pitch family in front.
    const QStringList families = terminalFamilies(defaultTerminalFamily(), terminalFallbackFamilies());
    // None of the preferred names is both installed and fixed-pitch here, so the monospace family
    // is put in front of them.
    EXPECT_EQ(families.front(), mono);
    for (const char* name : {"Menlo", "Hiragino Sans", "Noto Sans CJK JP", "Noto Sans JP", "Yu Gothic", "Meiryo"})
        EXPECT_TRUE(families.contains(QString::fromLatin1(name))) << name;
    // The fixed-pitch families offered: real, Latin, and no alias.
    const QStringList offered = installedFixedPitchFamilies();
    EXPECT_TRUE(offered.contains(mono));
    // An alias would list the same font a second time under another name, hence the check in any
    // letter case.
    EXPECT_FALSE(offered.contains(QStringLiteral("Monospace"), Qt::CaseInsensitive));
    EXPECT_FALSE(offered.contains(QStringLiteral("Noto Sans CJK JP")));
}

TEST(TitleBarMetrics, TheWindowManagerDrawsTheButtonsOnLinux) {
    EXPECT_EQ(kWindowButtonRoom, 0);
    EXPECT_EQ(appBarLeadingWidth(false), 0);
    // 0 for the window buttons plus 48 for the back button.
    EXPECT_EQ(appBarLeadingWidth(true), 48);
}

}  // namespace
}  // namespace vk::theme
