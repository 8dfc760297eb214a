/*
 * Tests the notifier at two levels. The first tests use a fake service object and check readiness,
 * ids and log lines; the later ones run the real D-Bus client against no bus, a private bus
 * without a notification service, and a private bus where a recording object plays the desktop.
 * Answers can arrive through the event loop, so the tests wait with qWaitFor, which keeps that
 * loop running, and then check what was logged or recorded.
 */
#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVirtualObject>
#include <QtTest/QTest>

#include "platform/notifier.h"
#include "testing/fake_notification_service.h"
#include "testing/log_capture.h"

namespace vk::platform {
namespace {

using testing::FakeNotificationService;
using testing::LogCapture;

constexpr int kWaitMs = 30000;
const QString kInitFailed = QStringLiteral("[velkaro] 通知の初期化に失敗しました: ");
const QString kShowFailed = QStringLiteral("[velkaro] 通知の送信に失敗しました: ");

// Hands the fake service to the notifier but keeps a plain pointer to it for inspection. The
// notifier owns the fake, so the pointer is valid only until setService or the notifier's
// destruction.
struct Fixture {
    Fixture() {
        auto owned = std::make_unique<FakeNotificationService>();
        fake = owned.get();
        notifier = std::make_unique<Notifier>(std::move(owned));
    }
    bool started() {
        return QTest::qWaitFor([&] { return fake->starts > 0; }, kWaitMs);
    }
    FakeNotificationService* fake;
    std::unique_ptr<Notifier> notifier;
};

TEST(Notifier, NothingShowsBeforeInitThenEachNotificationHasItsOwnId) {
    Fixture f;
    LogCapture log;
    // Dropped before an id is taken, which is why the ids below start at 1 and not 2.
    f.notifier->show(QStringLiteral("early"));
    f.notifier->init();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.notifier->isReady(); }, kWaitMs));
    f.notifier->show(QStringLiteral("a"), QStringLiteral("body a"));
    f.notifier->show(QStringLiteral("b"));
    f.notifier->show(QStringLiteral("c"), QStringLiteral("body c"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.fake->shown.size() == 3; }, kWaitMs));
    QList<quint32> ids;
    QStringList texts;
    for (const auto& s : f.fake->shown) {
        ids << s.id;
        texts << s.title + QLatin1Char('|') + s.body;
    }
    EXPECT_EQ(ids, (QList<quint32>{1, 2, 3}));
    EXPECT_EQ(texts, (QStringList{"a|body a", "b|", "c|body c"}));
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST(Notifier, WithoutAServiceItLogsOnceAndShowsNothing) {
    Fixture f;
    f.fake->available = false;
    LogCapture log;
    f.notifier->init();
    // isReady stays false in this test, so the wait is on the fake's start count.
    ASSERT_TRUE(f.started());
    f.notifier->show(QStringLiteral("a"));
    f.notifier->show(QStringLiteral("b"));
    EXPECT_FALSE(f.notifier->isReady());
    EXPECT_EQ(log.lines(), QStringList{kInitFailed + QStringLiteral("no notification service")});
    EXPECT_TRUE(f.fake->shown.isEmpty());
}

TEST(Notifier, AFailedNotificationIsLogged) {
    Fixture f;
    f.notifier->init();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.notifier->isReady(); }, kWaitMs));
    f.fake->failShows = true;
    LogCapture log;
    f.notifier->show(QStringLiteral("a"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.lines().isEmpty(); }, kWaitMs));
    EXPECT_EQ(log.lines(), QStringList{kShowFailed + QStringLiteral("the notification was refused")});
}

TEST(Notifier, ANewServiceNeedsInitAgain) {
    Fixture f;
    f.notifier->init();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.notifier->isReady(); }, kWaitMs));
    // Destroys the first fake, so f.fake must not be used from here on.
    f.notifier->setService(std::make_unique<FakeNotificationService>());
    EXPECT_FALSE(f.notifier->isReady());
}

// The real client of org.freedesktop.Notifications.

TEST(DBusNotifications, WithoutASessionBusInitFailsOnce) {
    // The test main points the session bus at a socket that does not exist.
    Notifier notifier(std::make_unique<DBusNotificationService>());
    // The capture must exist before init: with no connection the failure is logged inside the init
    // call itself.
    LogCapture log;
    notifier.init();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.lines().isEmpty(); }, kWaitMs));
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().startsWith(kInitFailed));
    notifier.show(QStringLiteral("a"));
    EXPECT_FALSE(notifier.isReady());
}

// A message bus of this test alone.
class PrivateBus {
public:
    // Starts a daemon and reads the address it prints, which connect needs. A missing program, a
    // failed start or a silent daemon throws, so the test does not go on without a bus.
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) throw std::runtime_error("dbus-daemon is not installed");
        // --nofork keeps the daemon as the direct child, so terminate reaches it; descriptor 1 is
        // its standard output, which process_ reads.
        process_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address=1")});
        if (!process_.waitForStarted(kWaitMs)) throw std::runtime_error("dbus-daemon did not start");
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(kWaitMs)) throw std::runtime_error("dbus-daemon gave no address");
        address_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~PrivateBus() {
        process_.terminate();
        process_.waitForFinished(kWaitMs);
    }
    // QtDBus keeps the connection under name until disconnectFromBus, so each test closes its own
    // names.
    QDBusConnection connect(const QString& name) { return QDBusConnection::connectToBus(address_, name); }

private:
    QProcess process_;
    QString address_;
};

// A notification service on the private bus that records the calls.
class FakeDesktop final : public QDBusVirtualObject {
public:
    QList<QList<QVariant>> notifies;

    // Answers the two calls the client makes, the first with four strings as the reply's values.
    // Returning false leaves any other message to QtDBus.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == QLatin1String("GetServerInformation")) {
            connection.send(message.createReply({QStringLiteral("fake"), QStringLiteral("test"), QStringLiteral("1"),
                                                 QStringLiteral("1.2")}));
            return true;
        }
        if (message.member() == QLatin1String("Notify")) {
            notifies << message.arguments();
            // Gives 101, then 102: ids chosen by the service and unlike the client's own 1 and 2.
            connection.send(message.createReply(QVariant::fromValue(quint32(100 + notifies.size()))));
            return true;
        }
        return false;
    }
    QString introspect(const QString&) const override { return {}; }
};

TEST(DBusNotifications, ABusWithoutTheServiceFailsInit) {
    PrivateBus bus;
    QDBusConnection client = bus.connect(QStringLiteral("client-without-service"));
    ASSERT_TRUE(client.isConnected());
    Notifier notifier(std::make_unique<DBusNotificationService>(client));
    LogCapture log;
    notifier.init();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.lines().isEmpty(); }, kWaitMs));
    // The bus itself works, so the failure comes as an error reply through the pending-call
    // watcher and not from the connection check.
    EXPECT_TRUE(log.lines().first().startsWith(kInitFailed));
    EXPECT_FALSE(notifier.isReady());
    QDBusConnection::disconnectFromBus(QStringLiteral("client-without-service"));
}

TEST(DBusNotifications, EveryNotificationIsANewOneOnTheDesktop) {
    PrivateBus bus;
    QDBusConnection service = bus.connect(QStringLiteral("desktop"));
    FakeDesktop desktop;
    // The object goes up before the name is claimed, so a call to that name finds it there.
    ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &desktop));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
    QDBusConnection client = bus.connect(QStringLiteral("client"));

    Notifier notifier(std::make_unique<DBusNotificationService>(client));
    notifier.init();
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifier.isReady(); }, kWaitMs));
    notifier.show(QStringLiteral("待機"), QStringLiteral("build"));
    notifier.show(QStringLiteral("終了"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.notifies.size() == 2; }, kWaitMs));
    for (const auto& args : desktop.notifies) {
        // Fails before the indexing below if the argument list has another length; 3 is the
        // summary and 4 the body.
        ASSERT_EQ(args.size(), 8);
        EXPECT_EQ(args[0].toString(), QStringLiteral("velkaro"));
        EXPECT_EQ(args[1].toUInt(), 0u);  // a new notification, replacing none
    }
    EXPECT_EQ(desktop.notifies[0][3].toString(), QStringLiteral("待機"));
    EXPECT_EQ(desktop.notifies[0][4].toString(), QStringLiteral("build"));
    EXPECT_EQ(desktop.notifies[1][3].toString(), QStringLiteral("終了"));
    EXPECT_EQ(desktop.notifies[1][4].toString(), QString());

    // Undone while desktop and the bus still exist; both are destroyed at the end of the scope.
    service.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
}

}  // namespace
}  // namespace vk::platform
