/*
 * Checks how an AppConfig travels to and from an INI preferences file and a token store that has a
 * fake credential store in front. The tests plant raw values in `prefs` or `fake->entries`, or
 * save a record, then load and compare the record and what is left in both places. Those about
 * profiles use "dev", whose keys begin with "dev."; the others work on the plain keys. The load
 * and save helpers wait for the asynchronous answer, so each test reads from top to bottom.
 */
#include "config_fixture.h"
#include "testing/log_capture.h"

namespace vk::config {
namespace {

const AppProfile kDev(QStringLiteral("dev"));

using AppConfigTest = ConfigFixture;

// The comparison with a fresh AppConfig would still hold if a default changed in the type itself,
// so the defaults are also spelled out one by one.
TEST_F(AppConfigTest, NothingStoredGivesTheDefaultsWithAgentsAskingForApproval) {
    AppConfig c = load();
    EXPECT_EQ(c, AppConfig{});
    EXPECT_EQ(c.serverUrl, QString());
    EXPECT_EQ(c.token, QString());
    EXPECT_EQ(c.fontSize, 13.0);
    EXPECT_EQ(c.fontFamily, QString());
    EXPECT_EQ(c.lineHeight, 1.2);
    EXPECT_EQ(c.terminalThemeId, QStringLiteral("default"));
    EXPECT_EQ(c.appThemeId, QStringLiteral("kuro"));
    EXPECT_EQ(c.appThemeMode, AppThemeMode::Dark);
    EXPECT_EQ(c.uiDensity, UiDensity::Comfortable);
    EXPECT_EQ(c.locale, AppLocale::System);
    EXPECT_EQ(c.terminalBackend, TerminalBackend::Xterm);
    EXPECT_FALSE(c.yoloAgents);
    EXPECT_TRUE(c.notifyOnIdle);
    EXPECT_TRUE(c.notifyOnExit);
}

// Each value set here differs from the field's default. A field that was not written, or not read
// back, would return as its default and break the comparison of the whole record.
TEST_F(AppConfigTest, SavedFieldsReadBackUnderTheProfilesKeysAndTheTokenStaysOutOfThePreferences) {
    AppConfig c;
    c.serverUrl = QStringLiteral("https://devbox:8787");
    c.token = QStringLiteral("secret-token-value");
    c.fontSize = 15.5;
    c.fontFamily = QStringLiteral("Menlo");
    c.lineHeight = 1.35;
    c.terminalThemeId = QStringLiteral("nord");
    c.appThemeId = QStringLiteral("standard");
    c.appThemeMode = AppThemeMode::System;
    c.uiDensity = UiDensity::Compact;
    c.locale = AppLocale::En;
    c.terminalBackend = TerminalBackend::Grid;
    c.yoloAgents = true;
    c.notifyOnIdle = false;
    c.notifyOnExit = false;
    ASSERT_EQ(save(c, kDev), std::nullopt);
    EXPECT_EQ(load(kDev), c);

    EXPECT_EQ(fake->entries.at(QStringLiteral("dev.token")), c.token);
    // The text of the file is searched rather than one key of `prefs`, so the token would be
    // noticed under whatever key it had been written.
    QString file = prefsFileText();
    EXPECT_FALSE(file.contains(c.token));
    EXPECT_TRUE(file.contains(QStringLiteral("dev.font_size=15.5")));
    EXPECT_TRUE(file.contains(QStringLiteral("dev.app_theme_mode=system")));
    EXPECT_TRUE(file.contains(QStringLiteral("dev.yolo_agents=true")));
    // Nothing is written without the prefix.
    for (const QString& key : prefs->allKeys()) EXPECT_TRUE(key.startsWith(QStringLiteral("dev."))) << key.toStdString();
}

// Plants one raw value per case under a plain key and looks only at the field it belongs to.
// Rejected and accepted values stand side by side: for font_size, "large", "nan", "-4" and "0"
// give 13.0 while "14" gives 14.0. The words for enums are case-sensitive, so "Light" ends as Dark
// and "GRID" as Xterm. A boolean is not taken as a line height, nor a list of two texts as a theme
// id.
TEST_F(AppConfigTest, ValuesThatCannotBeReadTakeTheFieldsDefault) {
    struct Case {
        const char* key;
        QVariant stored;
        std::function<bool(const AppConfig&)> holds;
    };
    const Case cases[] = {
        {"font_size", QStringLiteral("large"), [](const AppConfig& c) { return c.fontSize == 13.0; }},
        {"font_size", QStringLiteral("nan"), [](const AppConfig& c) { return c.fontSize == 13.0; }},
        {"font_size", QStringLiteral("-4"), [](const AppConfig& c) { return c.fontSize == 13.0; }},
        {"font_size", QStringLiteral("0"), [](const AppConfig& c) { return c.fontSize == 13.0; }},
        {"font_size", QStringLiteral("14"), [](const AppConfig& c) { return c.fontSize == 14.0; }},
        {"line_height", true, [](const AppConfig& c) { return c.lineHeight == 1.2; }},
        {"line_height", 1.5, [](const AppConfig& c) { return c.lineHeight == 1.5; }},
        {"app_theme_mode", QStringLiteral("sepia"), [](const AppConfig& c) { return c.appThemeMode == AppThemeMode::Dark; }},
        {"app_theme_mode", QStringLiteral("Light"), [](const AppConfig& c) { return c.appThemeMode == AppThemeMode::Dark; }},
        {"app_theme_mode", QStringLiteral("light"), [](const AppConfig& c) { return c.appThemeMode == AppThemeMode::Light; }},
        {"locale", QStringLiteral("fr"), [](const AppConfig& c) { return c.locale == AppLocale::System; }},
        {"locale", QStringLiteral("ja"), [](const AppConfig& c) { return c.locale == AppLocale::Ja; }},
        {"ui_density", QStringLiteral("dense"), [](const AppConfig& c) { return c.uiDensity == UiDensity::Comfortable; }},
        {"ui_density", QStringLiteral("compact"), [](const AppConfig& c) { return c.uiDensity == UiDensity::Compact; }},
        {"terminal_backend", QStringLiteral("GRID"), [](const AppConfig& c) { return c.terminalBackend == TerminalBackend::Xterm; }},
        {"terminal_backend", QString(), [](const AppConfig& c) { return c.terminalBackend == TerminalBackend::Xterm; }},
        {"terminal_backend", QStringLiteral("grid"), [](const AppConfig& c) { return c.terminalBackend == TerminalBackend::Grid; }},
        {"yolo_agents", QStringLiteral("yes"), [](const AppConfig& c) { return !c.yoloAgents; }},
        {"yolo_agents", QStringLiteral("true"), [](const AppConfig& c) { return c.yoloAgents; }},
        {"notify_on_idle", QStringLiteral("false"), [](const AppConfig& c) { return !c.notifyOnIdle; }},
        {"notify_on_exit", 7, [](const AppConfig& c) { return c.notifyOnExit; }},
        // A present empty text stays empty where the field is a free text.
        {"font_family", QString(), [](const AppConfig& c) { return c.fontFamily.isEmpty(); }},
        {"terminal_theme_id", QString(), [](const AppConfig& c) { return c.terminalThemeId.isEmpty(); }},
        {"app_theme_id", QString(), [](const AppConfig& c) { return c.appThemeId.isEmpty(); }},
        {"app_theme_id", QStringList{QStringLiteral("a"), QStringLiteral("b")},
         [](const AppConfig& c) { return c.appThemeId == QStringLiteral("kuro"); }},
    };
    for (const Case& c : cases) {
        // The cases share one file, so the value of the case before has to go first.
        prefs->clear();
        prefs->setValue(QLatin1String(c.key), c.stored);
        prefs->sync();
        // Read through a new store so that the value comes back from the file.
        prefs = std::make_unique<QSettings>(prefsPath(), QSettings::IniFormat);
        // load() runs without a profile here, so it reads the plain key planted above. The key and
        // value are printed because the cases share this one expectation.
        EXPECT_TRUE(c.holds(load())) << c.key << " = " << c.stored.toString().toStdString();
    }
}

// Pairs values that cannot be read with ones that can, and counts the log lines that mention the
// key: exactly one for the former, none for the latter.
TEST_F(AppConfigTest, AnUnreadableValueIsLoggedByItsKeyAndAReadableOneIsNot) {
    struct Case {
        const char* key;
        QVariant stored;
        bool logged;
    };
    const Case cases[] = {
        {"font_size", QStringLiteral("large"), true},   {"font_size", QStringLiteral("14"), false},
        {"app_theme_mode", QStringLiteral("sepia"), true}, {"app_theme_mode", QStringLiteral("light"), false},
        {"terminal_backend", QStringLiteral("GRID"), true}, {"terminal_backend", QStringLiteral("xterm"), false},
        {"yolo_agents", QStringLiteral("yes"), true},    {"server_url", QStringList{QStringLiteral("a"), QStringLiteral("b")}, true},
    };
    for (const Case& c : cases) {
        prefs->clear();
        prefs->setValue(QLatin1String(c.key), c.stored);
        prefs->sync();
        prefs = std::make_unique<QSettings>(prefsPath(), QSettings::IniFormat);
        // Made anew for each case and just before the load, so that the count is about this load
        // alone.
        testing::LogCapture log;
        load();
        const QStringList lines = log.linesWith(QLatin1String(c.key));
        EXPECT_EQ(lines.size(), c.logged ? 1 : 0) << c.key << " = " << c.stored.toString().toStdString();
        // The line may name the key but not repeat the value. A list of two texts converts to an
        // empty string, which every line contains, so that case is left out of the check.
        for (const QString& line : lines)
            if (!c.stored.toString().isEmpty()) {
                EXPECT_FALSE(line.contains(c.stored.toString())) << line.toStdString();
            }
    }
}

// With nothing stored under "dev.", a load for dev takes the address and the token from the plain
// keys. The save then writes copies under "dev.server_url" and "dev.token". Both plain entries
// have to stay, because a client without a profile still reads them.
TEST_F(AppConfigTest, ANewProfileStartsWithTheUnprofiledAddressAndTokenUntilItSaves) {
    prefs->setValue(QStringLiteral("server_url"), QStringLiteral("127.0.0.1:8787"));
    fake->entries[QStringLiteral("token")] = QStringLiteral("plain-token");
    AppConfig c = load(kDev);
    EXPECT_EQ(c.serverUrl, QStringLiteral("127.0.0.1:8787"));
    EXPECT_EQ(c.token, QStringLiteral("plain-token"));

    ASSERT_EQ(save(c, kDev), std::nullopt);
    EXPECT_EQ(prefs->value(QStringLiteral("dev.server_url")).toString(), QStringLiteral("127.0.0.1:8787"));
    EXPECT_EQ(fake->entries.at(QStringLiteral("dev.token")), QStringLiteral("plain-token"));
    EXPECT_EQ(fake->entries.at(QStringLiteral("token")), QStringLiteral("plain-token"));
    EXPECT_EQ(prefs->value(QStringLiteral("server_url")).toString(), QStringLiteral("127.0.0.1:8787"));
}

// What stops the fall-back is that dev.server_url is present, whatever it holds. A user who
// cleared the address of a profile would otherwise get the plain one back.
TEST_F(AppConfigTest, AnEmptyProfiledAddressDoesNotFallBack) {
    prefs->setValue(QStringLiteral("server_url"), QStringLiteral("127.0.0.1:8787"));
    prefs->setValue(QStringLiteral("dev.server_url"), QString());
    EXPECT_EQ(load(kDev).serverUrl, QString());
}

// The fall-back goes one way only: a profile borrows from the plain keys, but a load without a
// profile does not look at "dev." ones. The font size of 18 shows that plain keys were read, so
// the empty address and token do not come from a load that read nothing.
TEST_F(AppConfigTest, WithoutAProfileThePlainKeysAreReadAndNothingElse) {
    prefs->setValue(QStringLiteral("dev.server_url"), QStringLiteral("elsewhere:1"));
    fake->entries[QStringLiteral("dev.token")] = QStringLiteral("other");
    prefs->setValue(QStringLiteral("font_size"), 18.0);
    AppConfig c = load();
    EXPECT_EQ(c.serverUrl, QString());
    EXPECT_EQ(c.token, QString());
    EXPECT_EQ(c.fontSize, 18.0);
}

TEST_F(AppConfigTest, ATokenLeftInThePreferencesIsReadAndMovedIntoTheStore) {
    prefs->setValue(QStringLiteral("dev.token"), QStringLiteral("pref-token"));
    EXPECT_EQ(load(kDev).token, QStringLiteral("pref-token"));
    // load() may answer before the move has ended, so the test waits for the preference to
    // disappear. By then the token must already be in the store, or there would be a moment
    // without any copy.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prefs->contains(QStringLiteral("dev.token")); }, 10000));
    EXPECT_EQ(fake->entries.at(QStringLiteral("dev.token")), QStringLiteral("pref-token"));
    EXPECT_FALSE(prefsFileText().contains(QStringLiteral("pref-token")));
    // The preference is gone now, so this answer can only come from the token store.
    EXPECT_EQ(load(kDev).token, QStringLiteral("pref-token"));
}

// Here the token lies under the plain key, which belongs to the client without a profile. A load
// for dev may use it, but must neither remove it nor put it in the credential store under the
// plain key.
TEST_F(AppConfigTest, TheUnprofiledClientsPreferenceTokenIsBorrowedButLeftAlone) {
    prefs->setValue(QStringLiteral("token"), QStringLiteral("their-token"));
    EXPECT_EQ(load(kDev).token, QStringLiteral("their-token"));
    EXPECT_TRUE(prefs->contains(QStringLiteral("token")));
    EXPECT_FALSE(fake->entries.count(QStringLiteral("token")));
}

TEST_F(AppConfigTest, ThePreferenceTokenStaysWhereTheStoreTakesNothing) {
    // The fall-back folder cannot be made: a file stands in its place.
    QFile blocker(credentialsFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // With the credential store unavailable and the folder blocked, a token write has nowhere to
    // go. The preference is then the only copy, and removing it would lose the token.
    fake->available = false;
    prefs->setValue(QStringLiteral("token"), QStringLiteral("only-copy"));
    EXPECT_EQ(load().token, QStringLiteral("only-copy"));

    AppConfig c;
    c.token = QStringLiteral("only-copy");
    auto error = save(c);
    ASSERT_TRUE(error.has_value());
    // Settings writes this error text to the log, so the token must not be part of it.
    EXPECT_FALSE(error->contains(QStringLiteral("only-copy")));
    // Neither the load, which tries to move the token, nor the failed save may take it out of the
    // preferences.
    EXPECT_EQ(prefs->value(QStringLiteral("token")).toString(), QStringLiteral("only-copy"));
}

}  // namespace
}  // namespace vk::config
