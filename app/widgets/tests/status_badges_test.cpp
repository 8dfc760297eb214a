/*
 * Checks the table behind the connection and activity badges, and then the widgets that draw from
 * it. Each case goes first through connStyle or activityStyle in both languages, then into a
 * widget built for the same state, whose label must be the Japanese one and whose picture must
 * contain the state's colour. The expected colours come from the current theme, so the tests do
 * not depend on a particular palette.
 */
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtTest/QTest>

#include "l10n/app_localizations.h"
#include "widgets/activity.h"
#include "widgets/status_chip.h"
#include "widgets/ui_theme.h"

namespace vk::widgets {
namespace {

using l10n::AppLocalizations;
using net::AgentActivity;
using net::ConnState;

// Looks for an exact match, so the colour must fill at least one pixel unblended.
bool hasPixel(const QImage& image, const QColor& color) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == color) return true;
    return false;
}

TEST(StatusChip, EachStateHasItsColourAndLabel) {
    // The widgets speak the process's language, which another test of this
    // program may have changed.
    l10n::rememberLanguage(l10n::Language::Ja);
    const theme::StatusColors& c = uiTheme().status;
    struct Case {
        ConnState state;
        QRgb color;
        const char* ja;
        const char* en;
    };
    const Case cases[] = {
        {ConnState::Attached, c.attached, "接続中", "Connected"},
        {ConnState::Connected, c.openNoSession, "待機", "Idle"},
        {ConnState::Connecting, c.connecting, "接続中…", "Connecting…"},
        {ConnState::Disconnected, c.disconnected, "切断", "Disconnected"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.en);
        EXPECT_EQ(connStyle(k.state, AppLocalizations::ja()).label, QString::fromUtf8(k.ja));
        EXPECT_EQ(connStyle(k.state, AppLocalizations::en()).label, QString::fromUtf8(k.en));
        // Called without texts, which the colour does not depend on.
        EXPECT_EQ(connStyle(k.state).color, QColor::fromRgba(k.color));

        StatusChip chip(k.state);
        // No layout sizes the chip here, so it gets its preferred size before it is painted.
        chip.resize(chip.sizeHint());
        EXPECT_EQ(chip.label(), QString::fromUtf8(k.ja));
        // The dot's middle is the state's colour.
        QImage image = chip.grab().toImage();
        // The point is counted in image pixels, which equal the widget's own at a device pixel
        // ratio of 1.
        EXPECT_EQ(image.pixelColor(4, image.height() / 2), QColor::fromRgba(k.color));
    }
}

TEST(ActivityBadge, EachActivityHasItsColourGlyphAndLabel) {
    // Set here as well, because each test may run alone or in another order.
    l10n::rememberLanguage(l10n::Language::Ja);
    const theme::StatusColors& c = uiTheme().status;
    struct Case {
        AgentActivity activity;
        QRgb color;
        Glyph glyph;
        const char* ja;
        const char* en;
    };
    const Case cases[] = {
        {AgentActivity::Working, c.working, Glyph::CirclingArrows, "作業中", "Working"},
        {AgentActivity::Idle, c.idle, Glyph::Pause, "待機", "Idle"},
        {AgentActivity::Exited, c.exited, Glyph::Stop, "終了", "Exited"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.en);
        ActivityStyle ja = activityStyle(k.activity, AppLocalizations::ja());
        EXPECT_EQ(ja.label, QString::fromUtf8(k.ja));
        EXPECT_EQ(activityStyle(k.activity, AppLocalizations::en()).label, QString::fromUtf8(k.en));
        EXPECT_EQ(ja.color, QColor::fromRgba(k.color));
        EXPECT_EQ(ja.glyph, k.glyph);

        ActivityBadge badge(k.activity);
        EXPECT_EQ(badge.label(), QString::fromUtf8(k.ja));
        // The badge has the same height for each activity, whatever its label.
        EXPECT_EQ(badge.sizeHint().height(), 20);
        ActivityIcon icon(k.activity, 24);
        // The glyphs differ in shape, so no fixed point is sure to be painted; the whole picture
        // is searched instead.
        EXPECT_TRUE(hasPixel(icon.grab().toImage(), QColor::fromRgba(k.color)));
    }
}

}  // namespace
}  // namespace vk::widgets
