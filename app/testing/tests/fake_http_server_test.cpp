/*
 * Checks that held answers stay unsent until released and then arrive in release order, not
 * request order. Client and waits share this thread's event loop, so each step waits for a count
 * before going on.
 */
#include <gtest/gtest.h>

#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtTest/QTest>

#include "testing/fake_http_server.h"

namespace vk::testing {
namespace {

// Held answers arrive when and in the order the test releases them.
TEST(FakeHttpServer, HeldAnswersComeInTheOrderReleased) {
    FakeHttpServer server;
    server.respondWith([](const FakeHttpServer::Request& r) {
        FakeHttpServer::Response answer{200, r.target};
        answer.hold = true;
        return answer;
    });
    QNetworkAccessManager manager;
    QStringList finished;
    for (const char* path : {"/first", "/second"}) {
        QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(server.baseUrl() + QLatin1String(path))));
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, &finished] {
            finished << QString::fromUtf8(reply->readAll());
            reply->deleteLater();
        });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 2; }, 10000));
    EXPECT_TRUE(finished.isEmpty());
    // The two requests may reach the server in either order, so the index of "/second" is looked
    // up. If it is 0, the test releases 0 and then 1; the other index is 1 - second.
    const qsizetype second = server.requests()[0].target == "/second" ? 0 : 1;
    EXPECT_TRUE(server.release(second));
    // An answer can be released only once.
    EXPECT_FALSE(server.release(second));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 1; }, 10000));
    EXPECT_TRUE(server.release(1 - second));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 2; }, 10000));
    EXPECT_EQ(finished, (QStringList{"/second", "/first"}));
}

}  // namespace
}  // namespace vk::testing
