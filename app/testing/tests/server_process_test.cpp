/*
 * Starts the server as a process and talks to it over HTTP, checking its health answer, its token
 * check and its exit. Both tests go through get(), which turns an asynchronous request into a
 * blocking call.
 */
#include <gtest/gtest.h>

#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtTest/QSignalSpy>

#include "testing/server_process.h"

namespace vk::testing {
namespace {

struct Reply {
    int status = 0;
    QByteArray body;
};

// An empty authorization sends no header at all. A reply without an HTTP status, such as a refused
// connection, gives status 0.
Reply get(QNetworkAccessManager& net, const QUrl& url, const QByteArray& authorization = {}) {
    QNetworkRequest request(url);
    if (!authorization.isEmpty()) request.setRawHeader("Authorization", authorization);
    std::unique_ptr<QNetworkReply> reply(net.get(request));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // The wait runs the event loop for up to 20 seconds. A timeout records a failure but does not
    // end the test.
    EXPECT_TRUE(reply->isFinished() || finished.wait(20000)) << url.toString().toStdString();
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
}

TEST(ServerProcess, StartsTheRealServerAndAnswersOverHttp) {
    ServerProcess server;
    EXPECT_GT(server.port(), 0);
    EXPECT_EQ(server.token().size(), 64);
    EXPECT_TRUE(server.address().startsWith(QStringLiteral("http://127.0.0.1:")));

    QNetworkAccessManager net;
    Reply health = get(net, server.httpUrl(QStringLiteral("/healthz")));
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, "ok");

    // The same path is asked without and with the token, so the 401 can only come from the missing
    // header.
    EXPECT_EQ(get(net, server.httpUrl(QStringLiteral("/sessions"))).status, 401);
    Reply sessions = get(net, server.httpUrl(QStringLiteral("/sessions")), server.bearer());
    EXPECT_EQ(sessions.status, 200);
    EXPECT_EQ(sessions.body, "[]");

    EXPECT_EQ(server.stop(), 0);
    EXPECT_FALSE(server.running());
}

// The token given through the environment must be both reported by token() and accepted by the
// server.
TEST(ServerProcess, TakesAGivenTokenAndArguments) {
    ServerProcess server({{QStringLiteral("--grid-mode"), QStringLiteral("off")},
                          {{QStringLiteral("VELKARO_TOKEN"), QStringLiteral("fixed-token")}}});
    EXPECT_EQ(server.token(), QStringLiteral("fixed-token"));
    QNetworkAccessManager net;
    EXPECT_EQ(get(net, server.httpUrl(QStringLiteral("/sessions")), server.bearer()).status, 200);
}

}  // namespace
}  // namespace vk::testing
