/*
 * Lets a test drive a SessionListPage and read back what it did. The builders make records that
 * differ in status and quiet time. BoardHarness prepares the stores and the fake notification
 * service once, then make() builds settings, connection and board in that order. Callbacks and
 * signals append to public lists, which the waitFor methods check while events are processed.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include <QtCore/QSettings>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QTest>

#include "config/app_config.h"
#include "config/settings.h"
#include "config/token_store.h"
#include "l10n/app_localizations.h"
#include "net/records.h"
#include "net/server_connection.h"
#include "platform/notifier.h"
#include "screens/board/session_list_page.h"
#include "screens/settings/settings_page.h"
#include "screens/settings/tests/settings_test_support.h"
#include "testing/fake_notification_service.h"
#include "testing/fake_secret_store.h"

// Sessions as the board's tests write them, and a board with everything it
// reports recorded.
namespace vk::screens::test {

// Name and command derive from the arguments, so tests can predict them: id "a" with the default
// agent gives "name-a" and "claude --go".
inline net::SessionInfo running(const char* id, qint64 idleMs, const char* agent = "claude") {
    net::SessionInfo s;
    s.id = QLatin1String(id);
    s.name = QStringLiteral("name-") + s.id;
    s.command = QLatin1String(agent) + QStringLiteral(" --go");
    s.status = QStringLiteral("running");
    s.idleMs = idleMs;
    s.agent = QLatin1String(agent);
    return s;
}

inline net::SessionInfo working(const char* id, const char* agent = "claude") { return running(id, 0, agent); }
inline net::SessionInfo idle(const char* id, const char* agent = "claude") { return running(id, 5000, agent); }
// Differs from working() in status alone; the quiet time stays 0.
inline net::SessionInfo exited(const char* id, const char* agent = "claude") {
    net::SessionInfo s = running(id, 0, agent);
    s.status = QStringLiteral("exited");
    return s;
}

// The preferences and token store of one test, the fake notification
// service behind the process's notifier, and a board whose callbacks are
// recorded.
class BoardHarness {
public:
    struct Created {
        std::optional<QStringList> cmd;
        QString name;
        std::optional<QString> cwd;
    };

    BoardHarness() {
        EXPECT_TRUE(dir.isValid());
        // Each harness starts in English, whatever language an earlier test left behind.
        l10n::rememberLanguage(l10n::Language::En);
        prefs = std::make_unique<QSettings>(dir.filePath(QStringLiteral("velkaro.conf")), QSettings::IniFormat);
        tokens = std::make_unique<config::TokenStore>(std::make_unique<testing::FakeSecretStore>(),
                                                      dir.filePath(QStringLiteral("credentials")));
        auto fake = std::make_unique<testing::FakeNotificationService>();
        // The notifier takes ownership below, so this pointer is valid only while it keeps this
        // service.
        notes = fake.get();
        platform::Notifier::instance().setService(std::move(fake));
        platform::Notifier::instance().init();
        EXPECT_TRUE(QTest::qWaitFor([] { return platform::Notifier::instance().isReady(); }, kWaitMs));
    }

    config::ConfigStores stores() { return {*prefs, *tokens, {}}; }

    // A board on the given address; its poll waits pollMs (long: only the
    // first load and Reload ask).
    SessionListPage* make(const config::AppConfig& config, int pollMs = 3600000, bool withProjects = true) {
        // The old board goes first because it holds a reference to the settings replaced on the
        // next line. The recorded lists are not cleared, so a second make() adds to them.
        board.reset();
        settings = std::make_unique<config::Settings>(stores(), config);
        QObject::connect(settings.get(), &config::Settings::applied,
                         [this](const config::AppConfig& r) { rootRecords.append(r); });
        SessionListPage::Callbacks c;
        // As the root: a record with another address or token replaces the
        // connection.
        QObject::connect(settings.get(), &config::Settings::applied, &connections, [this](const config::AppConfig& r) {
            net::reconnect(connection, r.httpBase(), r.token, &connections);
        });
        c.onOpenSession = [this](const QString& id) { opened.append(id); };
        c.onCreateSession = [this](const std::optional<QStringList>& cmd, const QString& name,
                                   const std::optional<QString>& cwd) {
            created.append({cmd, name, cwd});
        };
        // Left empty otherwise, which is how a test gets a board without the optional projects
        // callback.
        if (withProjects) c.onGoToProjects = [this] { ++projects; };
        c.showSettingsPage = [this](SettingsPage* page) {
            settingsPages.append(page);
            // The board now owns the page, so pointers in settingsPages die with that board.
            page->setParent(board.get());
        };
        // The board takes the connection by reference, so it must exist before the board does.
        net::reconnect(connection, config.httpBase(), config.token, &connections);
        board = std::make_unique<SessionListPage>(*settings, *connection, c);
        QObject::connect(board.get(), &SessionListPage::sessionsLoaded, board.get(),
                         [this](const QList<net::SessionInfo>& s) { loads.append(s); });
        board->overridePollInterval(pollMs);
        board->resize(900, 600);
        board->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(board.get()));
        return board.get();
    }

    // n is a total since the harness was built, not a number of new loads: to await two more, pass
    // loads.size() + 2.
    bool waitForLoads(qsizetype n) { return QTest::qWaitFor([&] { return loads.size() >= n; }, kWaitMs); }
    bool waitForState(SessionListPage::State s) {
        return QTest::qWaitFor([&] { return board->state() == s; }, kWaitMs);
    }
    bool waitForNotes(qsizetype n) { return QTest::qWaitFor([&] { return notes->shown.size() >= n; }, kWaitMs); }

    // Members are destroyed in reverse order: the board before its settings, and the settings
    // before the stores and the directory holding their files. Keep this order when adding
    // members.
    QTemporaryDir dir;
    std::unique_ptr<QSettings> prefs;
    std::unique_ptr<config::TokenStore> tokens;
    testing::FakeNotificationService* notes = nullptr;
    QObject connections;
    net::ServerConnection* connection = nullptr;
    std::unique_ptr<config::Settings> settings;
    std::unique_ptr<SessionListPage> board;
    QList<QList<net::SessionInfo>> loads;
    QStringList opened;
    QList<Created> created;
    QList<config::AppConfig> rootRecords;
    QList<SettingsPage*> settingsPages;
    int projects = 0;
};

}  // namespace vk::screens::test
