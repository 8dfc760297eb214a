/*
 * Runs the client in the shell's window against a real server and follows a language change
 * through it. The configuration, with the server's address, its token and Japanese, is saved
 * before the client exists, so the client finds it on loading and opens its home page. Two panes
 * are then made whose programs end, one before and one after the switch to the grid backend, as
 * the two word their Japanese notices differently. Clicks on the language control go to English
 * and back, and each time the menu, the page title and both notices must follow.
 */
#include <gtest/gtest.h>

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include "config/settings.h"
#include "config/token_store.h"
#include "l10n/app_localizations.h"
#include "panes/pane_header.h"
#include "panes/terminal_pane_base.h"
#include "screens/home/home_title_bar.h"
#include "screens/home/velkaro_app.h"
#include "screens/settings/settings_controls.h"
#include "screens/settings/settings_page.h"
#include "shell/app_delegate.h"
#include "shell/tests/shell_fixture.h"
#include "testing/fake_secret_store.h"
#include "testing/server_process.h"

// The language chosen on the settings screen, as the user chooses it, while
// the window shows panes of the real server: the application menu, the
// settings screen and the notices of panes whose programs have ended follow.
namespace vk::shell {
namespace {

constexpr int kWaitMs = 30000;

// Finds the first descendant of root that is a W by its C++ type, so W needs no object name and no
// Q_OBJECT macro. Root itself is not looked at; the result is null when nothing matches.
template <typename W>
W* widgetOf(QWidget* root) {
    for (QWidget* w : root->findChildren<QWidget*>())
        if (auto* found = dynamic_cast<W*>(w)) return found;
    return nullptr;
}

QStringList itemsOf(const QMenu* menu) {
    QStringList items;
    for (const QAction* a : menu->actions()) items.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    return items;
}

class LanguageSwitch : public testing::ShellTest {
protected:
    // The test ends with Japanese chosen, and the remembered language outlives the fixture, so it
    // is put back to English here.
    ~LanguageSwitch() override { l10n::rememberLanguage(l10n::Language::En); }

    // The folder is a member of the base class and therefore exists before these paths are built
    // from it.
    QSettings prefs{dir.filePath(QStringLiteral("velkaro.conf")), QSettings::IniFormat};
    config::TokenStore tokens{std::make_unique<vk::testing::FakeSecretStore>(),
                              dir.filePath(QStringLiteral("credentials"))};
};

TEST_F(LanguageSwitch, TheMenuTheSettingsAndEndedPanesFollowTheSettingScreensChoice) {
    vk::testing::ServerProcess server({.args = {QStringLiteral("--shell"), QStringLiteral("/bin/sh")}});
    const config::ConfigStores stores{prefs, tokens, {}};
    config::AppConfig stored;
    stored.serverUrl = server.address();
    stored.token = server.token();
    stored.locale = config::AppLocale::Ja;
    bool saved = false;
    // The save reports back through a callback, possibly later. The wait below keeps the client
    // from starting before its configuration is stored.
    stored.save(stores, [&](std::optional<QString> error) {
        EXPECT_FALSE(error);
        saved = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved; }, kWaitMs));

    MainWindow window(options());
    screens::VelkaroApp* app = nullptr;
    window.setUp([&](QWidget* parent) {
        app = new screens::VelkaroApp({.stores = stores}, parent);
        return app;
    });
    AppDelegate delegate(window, {.shell = QStringLiteral("/bin/true"), .terminate = [] {}});
    delegate.applicationWillFinishLaunching();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The home page is null until the client has loaded the configuration, so it is fetched only
    // after this wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->home() != nullptr; }, kWaitMs));
    screens::HomePage* home = app->home();

    // One pane of each kind whose program has ended.
    const auto endedPane = [&](int tab, const char* exit) -> panes::TerminalPaneBase* {
        // Here tab is the index that the new tab will have, and exit the script for sh: "exit 3"
        // ends the program at once with code 3.
        home->createAt(QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"), QLatin1String(exit)},
                       QStringLiteral("ended"), std::nullopt);
        panes::TerminalPaneBase* pane = nullptr;
        // An EXPECT, because an ASSERT returns without a value and cannot stand in a lambda that
        // returns a pointer. The callers check the result for null instead.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // The tab and the ended program are both waited for: with tab 1 the list must hold
                // two tabs, and an empty status means that the end has not been shown yet.
                if (home->tabs().size() <= tab) return false;
                pane = dynamic_cast<panes::TerminalPaneBase*>(home->paneView(home->tabs()[tab]->panes[0].get()));
                return pane && !pane->statusText().isEmpty();
            },
            kWaitMs));
        return pane;
    };
    panes::TerminalPaneBase* raw = endedPane(0, "exit 3");
    ASSERT_NE(raw, nullptr);
    // A copy of the current configuration with one field changed, so that applying it leaves the
    // server and the language as they are. The first pane keeps its backend, as its notice is
    // still expected in the raw wording below.
    config::AppConfig grid = app->config();
    grid.terminalBackend = config::TerminalBackend::Grid;
    app->settings().apply(grid);
    panes::TerminalPaneBase* gridPane = endedPane(1, "exit 4");
    ASSERT_NE(gridPane, nullptr);

    struct Language {
        // The button's index: 1 is Japanese and 2 is English.
        int choice;  // on the settings screen's language control
        QString rawNotice, gridNotice, title;
        QStringList menu;
    };
    // The exit codes 3 and 4 keep the two notices apart even in English, where the wording is the
    // same.
    const Language japanese{1,
                            QStringLiteral("プロセス終了（code 3）"),
                            QStringLiteral("プロセスが終了しました（code 4）"),
                            QStringLiteral("設定"),
                            {"velkaro について", "-", "velkaro を再起動", "-", "velkaro を終了"}};
    const Language english{2,
                           QStringLiteral("Process exited (code 3)"),
                           QStringLiteral("Process exited (code 4)"),
                           QStringLiteral("Settings"),
                           {"About velkaro", "-", "Relaunch velkaro", "-", "Quit velkaro"}};
    const auto header = [](panes::TerminalPaneBase* pane) { return widgetOf<panes::PaneHeader>(pane)->status(); };
    // Before any click the texts are already Japanese, although the fixture began in English: the
    // stored locale has taken effect.
    EXPECT_EQ(raw->statusText(), japanese.rawNotice);
    EXPECT_EQ(gridPane->statusText(), japanese.gridNotice);
    EXPECT_EQ(itemsOf(window.applicationMenu()), japanese.menu);

    QTest::mouseClick(home->titleBar()->settingsButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dynamic_cast<screens::SettingsPage*>(home->pushedPage()); }, kWaitMs));
    auto* settings = dynamic_cast<screens::SettingsPage*>(home->pushedPage());
    auto* choice = settings->findChild<screens::SegmentedChoice*>(QStringLiteral("language"));
    ASSERT_NE(choice, nullptr);
    auto* title = settings->findChild<QLabel*>(QStringLiteral("title"));
    ASSERT_NE(title, nullptr);
    // English comes first because Japanese is already in use; choosing that first would pass
    // without any change.
    for (const Language& language : {english, japanese}) {
        SCOPED_TRACE(language.title.toStdString());
        QTest::mouseClick(choice->button(language.choice), Qt::LeftButton);
        // Every window takes the change on its next turn.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return itemsOf(window.applicationMenu()) == language.menu && title->text() == language.title &&
                       raw->statusText() == language.rawNotice && gridPane->statusText() == language.gridNotice;
            },
            kWaitMs));
        // Compared again one by one, so that a failed wait shows which text lagged behind.
        EXPECT_EQ(itemsOf(window.applicationMenu()), language.menu);
        EXPECT_EQ(title->text(), language.title);
        EXPECT_EQ(raw->statusText(), language.rawNotice);
        // The header shows its own copy of the notice, which must have changed together with the
        // pane's.
        EXPECT_EQ(header(raw), language.rawNotice);
        EXPECT_EQ(gridPane->statusText(), language.gridNotice);
        EXPECT_EQ(header(gridPane), language.gridNotice);
    }
}

}  // namespace
}  // namespace vk::shell
