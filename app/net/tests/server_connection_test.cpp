#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtTest/QSignalSpy>

#include "net/server_connection.h"
#include "net/session_api.h"
#include "net/tests/rest_test_support.h"

// One connection per server: its clients share one manager, and it hands
// over to the next connection by a signal.
namespace vk::net {
namespace {

using testing::FakeHttpServer;

TEST(ServerConnection, ItsClientsShareOneManagerThatOutlivesTheConnection) {
    FakeHttpServer server;
    server.respond(200, "[]");
    auto connection = std::make_unique<ServerConnection>(server.baseUrl(), kToken);
    QPointer<QNetworkAccessManager> manager = connection->manager().get();
    SessionApi first(*connection);
    SessionApi second(*connection);
    EXPECT_TRUE(await<QList<SessionInfo>>([&](auto done) { first.list(done); }));
    EXPECT_TRUE(await<QList<SessionInfo>>([&](auto done) { second.list(done); }));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[1].header("authorization"), "Bearer " + kToken.toUtf8());

    // A dialog still open with a client of a replaced server keeps working.
    connection.reset();
    EXPECT_TRUE(await<QList<SessionInfo>>([&](auto done) { first.list(done); }));
    EXPECT_TRUE(manager);
}

TEST(ServerConnection, HandingOverTellsEveryHolderThenGoes) {
    auto* old = new ServerConnection(QStringLiteral("http://127.0.0.1:1"), kToken);
    ServerConnection next(QStringLiteral("http://127.0.0.1:2"), QStringLiteral("other"));
    QSignalSpy first(old, &ServerConnection::replaced);
    QSignalSpy second(old, &ServerConnection::replaced);
    QPointer<ServerConnection> watched = old;
    old->handOver(&next);
    ASSERT_EQ(first.size(), 1);
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(first[0][0].value<ServerConnection*>(), &next);
    // Not at once: a holder may be inside a call of the old one.
    EXPECT_TRUE(watched);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !watched; }, 30000));
    EXPECT_TRUE(next.reaches(QStringLiteral("http://127.0.0.1:2"), QStringLiteral("other")));
}

}  // namespace
}  // namespace vk::net
