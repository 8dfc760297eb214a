#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <nlohmann/json.hpp>

#include "net/reply_reader.h"
#include "net/server_connection.h"
#include "net/session_api.h"
#include "net/tests/rest_test_support.h"
#include "testing/fake_http_server.h"
#include "testing/held_reply_reader.h"

// The session list is read on the reply reader's thread: the event loop
// turns while it is read, and a client that goes meanwhile never answers.
namespace vk::net {
namespace {

using testing::FakeHttpServer;
using testing::HeldReplyReader;

constexpr int kWaitMs = 30000;

// A list of count running sessions "s<i>" named "session <i>".
QByteArray listOf(int count) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (int i = 0; i < count; ++i)
        array.push_back({{"id", "s" + std::to_string(i)},
                         {"name", "session " + std::to_string(i)},
                         {"status", "running"},
                         {"idle_ms", 0}});
    return QByteArray::fromStdString(array.dump());
}

bool waitForReads(int n) {
    return QTest::qWaitFor([n] { return readsUnderWay() == n; }, kWaitMs);
}

// Returns once the turns of the event loop queued so far have run.
bool nextTurn() {
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    return QTest::qWaitFor([&] { return turned; }, kWaitMs);
}

TEST(SessionListReading, TheLoopTurnsWhileTheListIsReadAndTheAnswerHasEverySession) {
    FakeHttpServer server;
    server.respond(200, listOf(5000));
    ServerConnection connection(server.baseUrl(), kToken);
    SessionApi api(connection);
    std::optional<ApiResult<QList<SessionInfo>>> answer;
    HeldReplyReader held;
    api.list([&](ApiResult<QList<SessionInfo>> r) { answer.emplace(std::move(r)); });
    ASSERT_TRUE(waitForReads(1));
    // The reply is in and waits for the reader; the loop goes on meanwhile.
    ASSERT_TRUE(nextTurn());
    EXPECT_FALSE(answer.has_value());
    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, kWaitMs));
    ASSERT_TRUE(answer->ok());
    ASSERT_EQ(answer->value().size(), 5000);
    EXPECT_EQ(answer->value().first().name, QStringLiteral("session 0"));
    EXPECT_EQ(answer->value().last().id, QStringLiteral("s4999"));
}

TEST(SessionListReading, ListsComeBackInTheOrderTheirRepliesCameIn) {
    FakeHttpServer server;
    int asked = 0;
    server.respondWith([&](const FakeHttpServer::Request&) {
        FakeHttpServer::Response r{200, listOf(++asked == 1 ? 3000 : 2)};
        r.hold = true;
        return r;
    });
    ServerConnection connection(server.baseUrl(), kToken);
    SessionApi api(connection);
    QList<qsizetype> answers;
    HeldReplyReader held;
    for (int i = 0; i < 2; ++i)
        api.list([&](const ApiResult<QList<SessionInfo>>& r) { answers.append(r.ok() ? r.value().size() : -1); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 2; }, kWaitMs));
    // The second request's reply comes in first: its list is read first,
    // however much longer the other one is.
    ASSERT_TRUE(server.release(1));
    ASSERT_TRUE(waitForReads(1));
    ASSERT_TRUE(server.release(0));
    ASSERT_TRUE(waitForReads(2));
    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, kWaitMs));
    EXPECT_EQ(answers, (QList<qsizetype>{2, 3000}));
}

TEST(SessionListReading, AClientDestroyedWhileItsListIsReadNeverAnswers) {
    FakeHttpServer server;
    server.respond(200, listOf(3000));
    // The answer would land in memory that goes with the client.
    struct Receiver {
        explicit Receiver(const QString& base) : connection(base, kToken), api(connection) {}
        ServerConnection connection;
        SessionApi api;
        QList<SessionInfo> sessions;
        bool answered = false;
    };
    auto receiver = std::make_unique<Receiver>(server.baseUrl());
    bool called = false;
    HeldReplyReader held;
    receiver->api.list([&called, r = receiver.get()](ApiResult<QList<SessionInfo>> result) {
        called = true;
        r->answered = true;
        if (result) r->sessions = std::move(result).value();
    });
    ASSERT_TRUE(waitForReads(1));
    receiver.reset();
    held.release();
    ASSERT_TRUE(waitForReads(0));
    // The read's value was handed back before the count fell: a turn
    // delivers whatever is still owed.
    ASSERT_TRUE(nextTurn());
    EXPECT_FALSE(called);

    // The reader goes on with the next client's list.
    ServerConnection otherConnection(server.baseUrl(), kToken);
    SessionApi other(otherConnection);
    server.respond(200, "[]");
    EXPECT_TRUE(await<QList<SessionInfo>>([&](auto done) { other.list(done); }));
}

}  // namespace
}  // namespace vk::net
