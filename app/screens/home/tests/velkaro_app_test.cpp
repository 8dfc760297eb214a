/*
 * Runs the whole application window against the test harness's fake server and checks which screen
 * it shows for a config, and how a changed address, language or theme reaches screens that are
 * already open. make() stores a config, builds the app on the same stores and returns once it has
 * loaded, so a test can read home() or firstRun() straight away. Changes then go in through
 * settings().apply() or through clicks on the pushed settings page. What follows from them may
 * need the event loop, so many checks poll with waitFor, and terminals are FakePanes whose config
 * can be read back.
 */
#include <gtest/gtest.h>

#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include "screens/accounts/account_status_bar.h"
#include "screens/chat/chat_bubbles.h"
#include "screens/chat/chat_composer.h"
#include "screens/chat/chat_pane.h"
#include "screens/files/file_tree_pane.h"
#include "screens/files/file_viewer.h"
#include "screens/home/home_title_bar.h"
#include "screens/home/left_pane.h"
#include "screens/home/tests/home_test_support.h"
#include "screens/home/velkaro_app.h"
#include "screens/settings/settings_controls.h"
#include "screens/settings/settings_page.h"
#include "theme/app_palette.h"
#include "theme/app_theme.h"
#include "widgets/ui_theme.h"

namespace vk::screens {
namespace {

using namespace test;

// The first widget of that class under root: the screens declare no
// Q_OBJECT, so findChild cannot tell them from a plain QWidget.
template <typename W>
W* widgetOf(QWidget* root) {
    // Searches descendants at every depth but not root itself. No match gives nullptr, which lets
    // a test poll this inside waitFor until a screen has been built.
    for (QWidget* w : root->findChildren<QWidget*>())
        if (auto* found = dynamic_cast<W*>(w)) return found;
    return nullptr;
}

class Root : public ::testing::Test {
protected:
    // With nullopt nothing is stored, and the app starts as on a first launch. The returned
    // pointer stays owned by the fixture's root, so a test must not delete it or use it after root
    // is reset.
    VelkaroApp* make(const std::optional<config::AppConfig>& stored) {
        if (stored) {
            bool saved = false;
            stored->save(h.stores(), [&](std::optional<QString> error) {
                EXPECT_FALSE(error);
                saved = true;
            });
            // The save reports through a callback that writes to the local saved. Waiting inside
            // this block keeps that variable alive until then, and means the app built below reads
            // a config that is already written.
            EXPECT_TRUE(h.waitFor([&] { return saved; }));
        }
        root = std::make_unique<VelkaroApp>(
            VelkaroApp::Options{.stores = h.stores(), .paneFactory = [](panes::PaneConfig paneConfig, QWidget* parent) {
                                    return std::unique_ptr<panes::TerminalPaneBase>(
                                        std::make_unique<FakePane>(std::move(paneConfig), parent));
                                }});
        // The clicks in the tests need widgets that are laid out and visible, so the window gets a
        // fixed size and is shown before anything else happens.
        root->resize(1400, 800);
        root->show();
        EXPECT_TRUE(h.waitFor([&] { return root->loaded(); }));
        return root.get();
    }
    // The remembered language is not part of the app object, so a test that ended in Japanese
    // would pass it on to the next one. The app is destroyed first, so no window is left when the
    // language goes back to English.
    ~Root() override {
        root.reset();
        l10n::rememberLanguage(l10n::Language::En);
    }

    // Declared before root, because members are destroyed in reverse order: the stores and the
    // server must outlive the app that uses them.
    HomeHarness h;
    std::unique_ptr<VelkaroApp> root;
};

// An address alone is not enough for the home window: with the token empty the app stays on the
// first-run screen and builds no home at all.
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

    app->settings().apply(h.config());  // what the first-run screen hands on once saved
    ASSERT_NE(app->home(), nullptr);
    EXPECT_EQ(app->screen(), app->home());
    // A QPointer turns null when its widget is deleted, which makes the deletion visible here. It
    // is waited for because it may happen only after apply() has returned.
    QPointer<SettingsPage> firstRun = app->firstRun();
    ASSERT_TRUE(h.waitFor([&] { return !firstRun; }));

    HomePage* home = app->home();
    // The open tab is the mark that tells a kept window from a rebuilt one: it must survive the
    // theme change below, and must be found in the stores after the window has gone.
    home->createAt(std::nullopt, QStringLiteral("kept"), std::nullopt);
    config::AppConfig lighter = h.config();
    lighter.appThemeMode = config::AppThemeMode::Light;
    app->settings().apply(lighter);
    EXPECT_EQ(app->home(), home);  // the same window, with its tabs
    EXPECT_EQ(home->tabs().size(), 1);
    EXPECT_EQ(home->config().appThemeMode, config::AppThemeMode::Light);

    config::AppConfig cleared = lighter;
    cleared.token.clear();
    QPointer<HomePage> gone = home;
    app->settings().apply(cleared);
    ASSERT_NE(app->firstRun(), nullptr);
    EXPECT_EQ(app->screen(), app->firstRun());
    ASSERT_TRUE(h.waitFor([&] { return !gone; }));
    // Its tab was written as it went.
    EXPECT_EQ(h.stored().tabs.value(QString()).size(), 1);
}

TEST_F(Root, AnAddressSavedOnTheSettingsScreenMovesTheOpenScreensToThatServer) {
    testing::FakeHttpServer second;
    // Both servers give the same answers, so only the requests each one recorded can tell which of
    // them a screen is talking to.
    second.respondWith([&](const testing::FakeHttpServer::Request& r) { return h.answer(r); });
    // Gives the authorization header of the first request whose method and target begin with what,
    // or an empty array if there is none. One comparison with the bearer thus checks both that the
    // request came and that it carried the new token. As the first match counts, an early request
    // with the old token would fail the wait for good.
    auto asked = [&](const testing::FakeHttpServer& server, const QString& what) {
        for (const auto& r : server.requests())
            if (QString::fromUtf8(r.method + ' ' + r.target).startsWith(what)) return r.header("authorization");
        return QByteArray();
    };
    VelkaroApp* app = make(h.config());
    HomePage* home = app->home();
    ASSERT_NE(home, nullptr);
    home->selectWorkspace(workspaceRecord("p1:alpha", "alpha", "/w/alpha"));
    home->openFile(QStringLiteral("README.md"), QStringLiteral("/w/alpha"), std::nullopt);
    ASSERT_TRUE(h.waitFor([&] { return widgetOf<FileViewer>(home) && widgetOf<FileTreePane>(home); }));
    // Guarded pointers, so the end of the test can show that these same widgets survived the move
    // and were not replaced by new ones.
    QPointer<FileViewer> viewer = widgetOf<FileViewer>(home);
    QPointer<FileTreePane> tree = widgetOf<FileTreePane>(home);
    // The first load has to be over before the address changes, so that the screens must ask again
    // of their own accord to reach the second server.
    ASSERT_TRUE(h.waitFor([&] { return !viewer->isLoading() && h.count("GET /files") >= 1; }));
    // Kept only to compare addresses at the end. It must not be dereferenced after the save, since
    // the app then has another connection.
    net::ServerConnection* first = app->connection();

    QTest::mouseClick(home->titleBar()->settingsButton(), Qt::LeftButton);
    ASSERT_NE(home->pushedPage(), nullptr);
    home->pushedPage()->findChild<QLineEdit*>(QStringLiteral("serverField"))->setText(second.baseUrl());
    home->pushedPage()->findChild<QLineEdit*>(QStringLiteral("tokenField"))->setText(QStringLiteral("second-token"));
    QTest::mouseClick(home->pushedPage()->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);

    // The screens built for the first server now ask the second, with its token.
    const QByteArray bearer("Bearer second-token");
    EXPECT_TRUE(h.waitFor([&] { return asked(second, "GET /files") == bearer; }));
    // The question mark matters: "GET /file" alone would also match "GET /files", the tree's
    // request, and pass without the viewer asking.
    EXPECT_TRUE(h.waitFor([&] { return asked(second, "GET /file?") == bearer; }));
    EXPECT_TRUE(h.waitFor([&] { return asked(second, "GET /accounts") == bearer; }));
    EXPECT_TRUE(h.waitFor([&] { return asked(second, "GET /sessions") == bearer; }));
    EXPECT_EQ(app->home(), home);
    EXPECT_TRUE(viewer && tree);
    EXPECT_NE(app->connection(), first);
    EXPECT_TRUE(app->connection()->reaches(second.baseUrl(), QStringLiteral("second-token")));
}

TEST_F(Root, ColoursAndLanguageApplyToTheWholeApplication) {
    config::AppConfig c = h.config();
    // An id that matches no preset is expected to fall back to the first preset, in the light
    // variant the mode asks for.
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
    app->settings().apply(c);
    EXPECT_EQ(widgets::uiTheme().scheme.surface, theme::buildTheme(theme::appThemeById(u"standard").dark).scheme.surface);
    EXPECT_EQ(l10n::acceptLanguage(), QStringLiteral("en"));
    EXPECT_EQ(app->home()->title(), QStringLiteral("velkaro"));
}

// A language and a light/dark switch made on the settings screen, as the
// user makes them, reach the screens that were open before.
TEST_F(Root, ALanguageAndThemeSwitchOnTheSettingsScreenReachEveryOpenScreen) {
    // The failing accounts request makes the status bar show its failure label, so that text can
    // be checked in both languages. The chat gets one message of each role, giving rows 0, 1 and 2
    // for user, agent and error.
    h.overrides["GET /accounts"] = {500, "down"};
    h.overrides["GET /chat/s-1"] = HomeHarness::json(Json::array({{{"role", "user"}, {"text", "hi"}},
                                                                  {{"role", "assistant"}, {"text", "Hello **there**."}},
                                                                  {{"role", "error"}, {"text", "stopped"}}}));
    config::AppConfig c = h.config();
    c.locale = config::AppLocale::Ja;
    c.appThemeMode = config::AppThemeMode::Dark;
    VelkaroApp* app = make(c);
    ASSERT_NE(app->home(), nullptr);
    HomePage* home = app->home();
    AccountStatusBar* bar = home->statusBar();
    // The chat and the viewer are windows of their own, outside the home window, so a switch has
    // to reach them without passing down its widget tree. As locals they are gone before the
    // fixture destroys the app whose connection they were given.
    ChatPane chat(*app->connection(), QStringLiteral("s-1"), QStringLiteral("codex"));
    chat.resize(480, 360);
    chat.show();
    FileViewer viewer(*app->connection(), {QStringLiteral("/w/alpha/README.md"), {}, {}}, {});
    viewer.resize(480, 360);
    viewer.show();
    ASSERT_TRUE(h.waitFor([&] { return !chat.isLoading() && !viewer.isLoading() && bar->failed(); }));
    ASSERT_EQ(chat.rows().size(), 3);

    // Each call looks the label up again, so the check holds whether a screen changes its label's
    // text or builds a new label.
    auto manageText = [&] { return bar->findChild<QToolButton*>(QStringLiteral("manage"))->text(); };
    auto failureText = [&] { return bar->findChild<QLabel*>(QStringLiteral("failure"))->text(); };
    auto noteText = [&] { return chat.note()->findChild<QLabel*>(QStringLiteral("noteText"))->text(); };
    auto thinkingText = [&] { return chat.thinking()->findChild<QLabel*>(QStringLiteral("thinkingText"))->text(); };
    // The defaulted comparison covers every field, so a single wait succeeds only when all the
    // texts have changed.
    struct Texts {
        QString manage, failure, placeholder, send, thinking, back, reload, toggle;
        bool operator==(const Texts&) const = default;
    };
    auto texts = [&] {
        return Texts{manageText(),
                     failureText(),
                     chat.composer()->edit()->placeholderText(),
                     chat.composer()->sendButton()->toolTip(),
                     thinkingText(),
                     viewer.backButton()->toolTip(),
                     viewer.reloadButton()->toolTip(),
                     viewer.sourceToggle()->toolTip()};
    };
    EXPECT_TRUE(texts() == (Texts{"アカウント", "取得できません", "エージェントに送る", "送る", "考え中…", "戻る",
                                  "再読み込み", "ソース"}));
    // Only the start of the note is compared. It opens with "Codex" in either language, so the
    // word after the name shows which one is in use.
    EXPECT_TRUE(noteText().startsWith(QStringLiteral("Codex は")));

    QTest::mouseClick(home->titleBar()->settingsButton(), Qt::LeftButton);
    ASSERT_NE(home->pushedPage(), nullptr);
    auto* language = home->pushedPage()->findChild<SegmentedChoice*>(QStringLiteral("language"));
    ASSERT_NE(language, nullptr);
    QTest::mouseClick(language->button(2), Qt::LeftButton);  // English
    const Texts english{"Accounts", "Unavailable", "Send to the agent", "Send", "Thinking…", "Back",
                        "Reload",   "Source"};
    EXPECT_TRUE(h.waitFor([&] { return texts() == english; }))
        << texts().manage.toStdString() << " / " << texts().failure.toStdString() << " / "
        << texts().placeholder.toStdString() << " / " << texts().thinking.toStdString() << " / "
        << texts().back.toStdString();
    EXPECT_TRUE(noteText().startsWith(QStringLiteral("Codex cannot")));

    // Dark to light: what each screen coloured itself takes the light colours.
    const theme::ColorScheme light = theme::buildTheme(theme::appThemeById(c.appThemeId).light).scheme;
    // Without a difference between the current colours and the light ones, the check after the
    // switch could pass with nothing recoloured.
    ASSERT_NE(widgets::uiTheme().scheme.onSurface, light.onSurface);
    // Reads the first fragment of the first block, so the document must already hold text. A
    // fragment ends where the format changes: for "Hello **there**." it is the plain "Hello ", not
    // the bold word.
    auto textColour = [](const QTextDocument* document) {
        return document->begin().begin().fragment().charFormat().foreground().color();
    };
    // These pointers are used until the end of the test, so they rely on the theme switch
    // recolouring the rows in place.
    QWidget* agent = chat.rows()[1];
    QWidget* error = chat.rows()[2];
    // Widgets coloured by a style sheet are compared by the sheet's exact text, the others by the
    // colour itself.
    struct Colours {
        QColor agentText;
        QString errorText, errorStrip;
        QColor note, viewerText, windowTitle, projectsHeading;
        bool operator==(const Colours&) const = default;
    };
    auto* projectsHeading = home->leftPane()->findChild<QLabel*>(QStringLiteral("projectsTitle"));
    ASSERT_NE(projectsHeading, nullptr);
    auto colours = [&] {
        return Colours{textColour(agent->findChild<BubbleMarkdown*>()->document()),
                       error->findChildren<QLabel*>().last()->styleSheet(),
                       chat.errorStrip()->styleSheet(),
                       chat.note()->palette().color(QPalette::Window),
                       textColour(viewer.markdownView()->document()),
                       home->titleBar()->titleLabel()->palette().color(QPalette::WindowText),
                       projectsHeading->palette().color(QPalette::WindowText)};
    };
    // Gives the form the style sheets use, "#rrggbb" without alpha: 0xff112233 becomes "#112233".
    auto name = [](QRgb c) { return QColor::fromRgba(c).name(); };
    const Colours wanted{QColor::fromRgba(light.onSurface),
                         QStringLiteral("QLabel{color:%1;}").arg(name(light.error)),
                         QStringLiteral("QLabel{background-color:%1;color:%2;}")
                             .arg(name(light.errorContainer), name(light.onErrorContainer)),
                         QColor::fromRgba(light.secondaryContainer),
                         QColor::fromRgba(light.onSurface),
                         QColor::fromRgba(light.onSurface),
                         QColor::fromRgba(light.onSurface)};
    // Equality needs every field to match, so this shows that at least one colour is not yet the
    // light one.
    EXPECT_FALSE(colours() == wanted);
    auto* mode = home->pushedPage()->findChild<SegmentedChoice*>(QStringLiteral("themeMode"));
    ASSERT_NE(mode, nullptr);
    QTest::mouseClick(mode->button(1), Qt::LeftButton);  // Light
    // The streamed values are read only if the check fails, and then show the colours as they
    // stood after the wait.
    EXPECT_TRUE(h.waitFor([&] { return colours() == wanted; }))
        << colours().agentText.name().toStdString() << " " << colours().errorText.toStdString() << " "
        << colours().errorStrip.toStdString() << " " << colours().note.name().toStdString() << " "
        << colours().viewerText.name().toStdString() << " " << colours().windowTitle.name().toStdString() << " "
        << colours().projectsHeading.name().toStdString();
}

TEST_F(Root, OpenTerminalsTakeTheTerminalColoursChosenOnTheSettingsScreenAtOnce) {
    VelkaroApp* app = make(h.config());
    HomePage* home = app->home();
    ASSERT_NE(home, nullptr);
    home->createAt(std::nullopt, QStringLiteral("open"), std::nullopt);
    // The return type is spelled out because the two returns, a FakePane* and nullptr, would
    // otherwise deduce different types.
    const auto pane = [&]() -> FakePane* {
        for (QWidget* w : home->findChildren<QWidget*>())
            if (auto* p = dynamic_cast<FakePane*>(w)) return p;
        return nullptr;
    };
    ASSERT_TRUE(h.waitFor([&] { return pane() != nullptr; }));
    // The chosen theme must not be the current one already, or the final check would prove
    // nothing.
    ASSERT_NE(pane()->paneConfig.look.terminalThemeId, QStringLiteral("nord"));

    home->openSettings();
    QWidget* tile = home->pushedPage()->findChild<QWidget*>(QStringLiteral("terminalTheme:nord"));
    ASSERT_NE(tile, nullptr);
    // No click on save follows: choosing the tile must be enough for the open pane to get the new
    // look.
    QTest::mouseClick(tile, Qt::LeftButton);
    EXPECT_TRUE(h.waitFor([&] { return pane()->paneConfig.look.terminalThemeId == QStringLiteral("nord"); }));
}

}  // namespace
}  // namespace vk::screens
