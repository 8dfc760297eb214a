/*
 * Checks the theme built from a palette, first as plain values and then through its effect on real
 * widgets. The second test changes state of the whole application, so it needs a running
 * QApplication.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>

#include "theme/app_theme.h"

namespace vk::theme {
namespace {

TEST(AppTheme, CarriesSchemeStatusColoursAndTextStyles) {
    const AppPalette& p = appThemeById(u"kuro").light;
    AppTheme t = buildTheme(p);
    EXPECT_EQ(t.scheme.brightness, Brightness::Light);
    EXPECT_EQ(t.status, p.status);
    EXPECT_EQ(t.text.titleLarge.pixelSize, 16);
    EXPECT_EQ(t.text.titleLarge.weight, 600);
    EXPECT_EQ(t.text.titleSmall.pixelSize, 13);
    EXPECT_EQ(t.text.bodyMedium.pixelSize, 12);
    EXPECT_EQ(t.text.bodyMedium.weight, 400);
    EXPECT_EQ(t.text.labelSmall.pixelSize, 10);
    EXPECT_EQ(t.text.bodySmall.color, p.text);
    EXPECT_EQ(t.text.bodySmall.lineHeight, 1.4);
    // rgba() includes the alpha byte, so these comparisons also prove that the colours stay opaque
    // where the palette's are.
    EXPECT_EQ(t.palette.color(QPalette::Window).rgba(), p.surface);
    EXPECT_EQ(t.palette.color(QPalette::Text).rgba(), p.text);
    EXPECT_EQ(t.palette.color(QPalette::Highlight).rgba(), p.accent);
    EXPECT_EQ(t.palette.color(QPalette::Disabled, QPalette::Text).rgba(), p.mutedText);
}

TEST(AppTheme, AppliedToTheApplicationItSizesControlsAndTooltips) {
    // The cast gives null when there is no application object or it is not a QApplication, and the
    // assertion then ends the test before the pointer is used.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    AppTheme t = buildTheme(appThemeById(u"standard").dark);
    t.applyTo(*app);
    t.applyTo(*app);  // applying again changes nothing
    EXPECT_EQ(app->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), AppTheme::kToolTipDelayMs);
    EXPECT_EQ(app->palette().color(QPalette::Window).rgba(), appThemeById(u"standard").dark.surface);
    EXPECT_EQ(app->font().pixelSize(), 12);

    QPushButton button(QStringLiteral("OK"));
    // The button is never shown, so it must be polished by hand for the application's style to
    // count in its size hint.
    button.ensurePolished();
    EXPECT_EQ(button.sizeHint().height(), AppTheme::kControlMinHeight);
    QLineEdit field;
    field.ensurePolished();
    EXPECT_GE(field.sizeHint().height(), AppTheme::kFieldMinHeight);
    // The style sheet belongs to the application, so it is cleared to keep it from tests that run
    // later in the same process.
    app->setStyleSheet(QString());
}

}  // namespace
}  // namespace vk::theme
