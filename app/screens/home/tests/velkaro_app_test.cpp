#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "screens/home/tests/home_test_support.h"
#include "screens/home/velkaro_app.h"
#include "screens/settings/settings_page.h"
#include "theme/app_palette.h"
#include "theme/app_theme.h"
#include "widgets/ui_theme.h"

namespace vk::screens {
namespace {

using namespace test;

class Root : public ::testing::Test {
protected:
    VelkaroApp* make(const std::optional<config::AppConfig>& stored) {
        if (stored) {
            bool saved = false;
            stored->save(h.stores(), [&](std::optional<QString> error) {
                EXPECT_FALSE(error);
                saved = true;
            });
            EXPECT_TRUE(h.waitFor([&] { return saved; }));
        }
        root = std::make_unique<VelkaroApp>(VelkaroApp::Options{
            .stores = h.stores(), .paneFactory = [](panes::PaneConfig paneConfig, QWidget* parent) {
                return std::unique_ptr<PaneView>(std::make_unique<FakePane>(std::move(paneConfig), parent));
            }});
        root->resize(1400, 800);
        root->show();
        EXPECT_TRUE(h.waitFor([&] { return root->loaded(); }));
        return root.get();
    }
    ~Root() override {
        root.reset();
        l10n::rememberLanguage(l10n::Language::En);
    }

    HomeHarness h;
    std::unique_ptr<VelkaroApp> root;
};

TEST_F(Root, AnAddressWithoutATokenAsksForTheSettings) {
    config::AppConfig c = h.config();
    c.token.clear();
    VelkaroApp* app = make(c);
    ASSERT_NE(app->firstRun(), nullptr);
    EXPECT_EQ(app->screen(), app->firstRun());
    EXPECT_TRUE(app->firstRun()->isFirstRun());
    EXPECT_EQ(app->home(), nullptr);
}

TEST_F(Root, TheHomeWindowComesAndGoesWithTheAddressAndToken) {
    VelkaroApp* app = make(std::nullopt);
    ASSERT_NE(app->firstRun(), nullptr);

    app->onConfigChanged(h.config());  // what the first-run screen hands on once saved
    ASSERT_NE(app->home(), nullptr);
    EXPECT_EQ(app->screen(), app->home());
    QPointer<SettingsPage> firstRun = app->firstRun();
    ASSERT_TRUE(h.waitFor([&] { return !firstRun; }));

    HomePage* home = app->home();
    home->createAt(std::nullopt, QStringLiteral("kept"), std::nullopt);
    config::AppConfig lighter = h.config();
    lighter.appThemeMode = config::AppThemeMode::Light;
    app->onConfigChanged(lighter);
    EXPECT_EQ(app->home(), home);  // the same window, with its tabs
    EXPECT_EQ(home->tabs().size(), 1);
    EXPECT_EQ(home->config().appThemeMode, config::AppThemeMode::Light);

    config::AppConfig cleared = lighter;
    cleared.token.clear();
    QPointer<HomePage> gone = home;
    app->onConfigChanged(cleared);
    ASSERT_NE(app->firstRun(), nullptr);
    EXPECT_EQ(app->screen(), app->firstRun());
    ASSERT_TRUE(h.waitFor([&] { return !gone; }));
    // Its tab was written as it went.
    EXPECT_EQ(h.stored().tabs.value(QString()).size(), 1);
}

TEST_F(Root, ColoursAndLanguageApplyToTheWholeApplication) {
    config::AppConfig c = h.config();
    c.appThemeId = QStringLiteral("no-such-preset");
    c.appThemeMode = config::AppThemeMode::Light;
    c.locale = config::AppLocale::Ja;
    VelkaroApp* app = make(c);
    const theme::AppTheme first = theme::buildTheme(theme::kAppThemePresets[0].light);
    EXPECT_EQ(widgets::uiTheme().scheme.surface, first.scheme.surface);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), first.palette.color(QPalette::Window));
    EXPECT_EQ(l10n::acceptLanguage(), QStringLiteral("ja"));
    ASSERT_NE(app->home(), nullptr);

    c.appThemeId = QStringLiteral("standard");
    c.appThemeMode = config::AppThemeMode::Dark;
    c.locale = config::AppLocale::En;
    app->onConfigChanged(c);
    EXPECT_EQ(widgets::uiTheme().scheme.surface, theme::buildTheme(theme::appThemeById(u"standard").dark).scheme.surface);
    EXPECT_EQ(l10n::acceptLanguage(), QStringLiteral("en"));
    EXPECT_EQ(app->home()->title(), QStringLiteral("velkaro"));
}

TEST_F(Root, OpenTerminalsTakeTheTerminalColoursChosenOnTheSettingsScreenAtOnce) {
    VelkaroApp* app = make(h.config());
    HomePage* home = app->home();
    ASSERT_NE(home, nullptr);
    home->createAt(std::nullopt, QStringLiteral("open"), std::nullopt);
    const auto pane = [&]() -> FakePane* {
        for (QWidget* w : home->findChildren<QWidget*>())
            if (auto* p = dynamic_cast<FakePane*>(w)) return p;
        return nullptr;
    };
    ASSERT_TRUE(h.waitFor([&] { return pane() != nullptr; }));
    ASSERT_NE(pane()->paneConfig.settings.terminalThemeId, QStringLiteral("nord"));

    home->openSettings();
    QWidget* tile = home->pushedPage()->findChild<QWidget*>(QStringLiteral("terminalTheme:nord"));
    ASSERT_NE(tile, nullptr);
    QTest::mouseClick(tile, Qt::LeftButton);
    EXPECT_TRUE(h.waitFor([&] { return pane()->paneConfig.settings.terminalThemeId == QStringLiteral("nord"); }));
}

}  // namespace
}  // namespace vk::screens
