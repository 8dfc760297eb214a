/*
 * Drives a real ServerClient against a fake WebSocket server and checks both what the server
 * receives and what the client signals. A test builds the client with make(), starts it with
 * connect(), attachSession() or createSession(), and answers the upgrade through greeted(), since
 * the client sends no session request before the welcome. Signals are recorded in the fixture's
 * lists, and waits spin the Qt event loop until the recorded state matches. Time passes only when
 * a test fires one of the fake timers, so delays are read rather than waited for. To show that
 * something was not sent, a test first makes a round trip with sync() and then looks at what
 * arrived.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include <QtCore/QDeadlineTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include "l10n/app_localizations.h"
#include "net/reply_reader.h"
#include "net/server_client.h"
#include "net/tests/tls_test_support.h"
#include "net/tests/ws_test_support.h"
#include "testing/held_reply_reader.h"
#include "testing/tcp_proxy.h"

// The pane's connection against a WebSocket server in the test process, with
// timers the test fires itself: the retry delays, what is sent before and
// after the welcome, the resume position, the generation counter, and the
// connect and ping limits.
namespace vk::net {
namespace {

using test::FakeTimers;
using test::FakeWsServer;
using test::Json;
using test::kWaitMs;
using test::Purpose;

const QString kToken = QStringLiteral("ws-token-83be1f");

// Port 0 lets the system pick a free port. The listener closes when probe goes out of scope at the
// return, so a later connect to that port finds nobody listening and fails at once.
quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One server serves the whole test, so its peers keep adding up when a loop builds several
// clients. Such loops derive the next connection's number from server.count().
class ServerClientTest : public ::testing::Test {
protected:
    // An empty url means the fixture's own server. The client takes the timers held at this
    // moment, so a test that wants fresh ones replaces them before the call. The recorded lists
    // are not cleared here; a loop that compares them has to clear them itself.
    void make(bool wantGrid = false, QString url = {}) {
        client = std::make_unique<ServerClient>(
            ServerClient::Options{url.isEmpty() ? server.url() : url, kToken, wantGrid, timers});
        QObject::connect(client.get(), &ServerClient::output, [this](const QString& t) {
            // Text is joined in output, while events gets one entry per signal. The number of
            // "output" entries therefore counts deliveries, not bytes, and shows where they fall
            // among the other events.
            output += t;
            events << QStringLiteral("output");
        });
        QObject::connect(client.get(), &ServerClient::frame, [this](const QByteArray& f) { frames << f; });
        QObject::connect(client.get(), &ServerClient::stateChanged, [this](ConnState s) { states << s; });
        QObject::connect(client.get(), &ServerClient::attached,
                         [this](const AttachedMsg& m) { events << QStringLiteral("attached:") + m.sessionId; });
        QObject::connect(client.get(), &ServerClient::exited,
                         [this](const ExitMsg&) { events << QStringLiteral("exit"); });
        QObject::connect(client.get(), &ServerClient::errorReceived,
                         [this](const ErrorMsg& m) { events << QStringLiteral("error:") + m.code; });
        QObject::connect(client.get(), &ServerClient::sessionLost, [this] { events << QStringLiteral("lost"); });
    }

    // The n-th connection, greeted.
    FakeWsServer::Peer& greeted(qsizetype n, const QStringList& features = {QStringLiteral("raw")}) {
        // n counts from 1 over all connections the server has taken in this test, while peer()
        // counts from 0. The check is an EXPECT because ASSERT macros need a function that returns
        // void.
        EXPECT_TRUE(server.waitForPeers(n));
        FakeWsServer::Peer& p = server.peer(n - 1);
        p.welcome(features);
        return p;
    }

    // Returns at once when the state already holds, and false when kWaitMs runs out.
    bool waitForState(ConnState s) {
        return QTest::qWaitFor([&] { return client->state() == s; }, kWaitMs);
    }

    // Closes the connection from the server's side and lets the retry fire.
    void dropAndRetry(FakeWsServer::Peer& p) {
        p.socket->close();
        // The retry is pending only after the client has noticed the close, so this wait also
        // makes the state check below meaningful. A failed ASSERT leaves this helper only, not the
        // test that called it.
        ASSERT_TRUE(timers->waitFor(Purpose::Retry));
        EXPECT_EQ(client->state(), ConnState::Disconnected);
        // Firing opens the next connection, which the caller then picks up with greeted() and the
        // next number.
        timers->fire(Purpose::Retry);
    }

    FakeWsServer server;
    // Shared with the client through its options, so the test can see what the client has
    // scheduled and fire it.
    std::shared_ptr<FakeTimers> timers = std::make_shared<FakeTimers>();
    std::unique_ptr<ServerClient> client;
    QString output;
    QList<QByteArray> frames;
    QList<ConnState> states;
    QStringList events;
};

// Jitter is a percentage of one fifth of the base. With base 500 and jitter 37 the addition is 500
// * 0.2 * 0.37 = 37, giving 537; with jitter 99 it is 99, giving 599, still under the limit of
// 600. The repeated 8000 entries show that the doubling stops there.
TEST_F(ServerClientTest, RetryDelaysDoubleUpToEightSecondsWithUnderTwentyPercentJitter) {
    const int bases[] = {500, 1000, 2000, 4000, 8000, 8000, 8000};
    for (int jitter : {0, 37, 99}) {
        SCOPED_TRACE(jitter);
        // New timers and a new client for each jitter value, so the back-off begins at 500 again
        // and nothing scheduled by the previous client is left to be fired.
        timers = std::make_shared<FakeTimers>();
        timers->jitter = jitter;
        make(false, QStringLiteral("ws://127.0.0.1:%1/ws").arg(closedPort()));
        client->connect();
        for (int base : bases) {
            // Each round needs the connect to fail first; only then is the next retry scheduled
            // with its longer delay.
            ASSERT_TRUE(timers->waitFor(Purpose::Retry));
            int delay = timers->pendingDelay(Purpose::Retry);
            EXPECT_EQ(delay, base + static_cast<int>(std::lround(base * 0.2 * jitter / 100.0)));
            EXPECT_GE(delay, base);
            EXPECT_LT(delay, base + base / 5);
            timers->fire(Purpose::Retry);
        }
        client.reset();
    }
}

TEST_F(ServerClientTest, AWelcomeStartsTheBackOffAgain) {
    // The proxy starts with nothing behind it, so connects through it fail without the client's
    // address ever having to change.
    testing::TcpProxy proxy(closedPort());
    make(false, QStringLiteral("ws://127.0.0.1:%1/ws").arg(proxy.port()));
    client->connect();
    // These three rounds use up the delays 500, 1000 and 2000, which leaves 4000 for the fourth.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(timers->waitFor(Purpose::Retry));
        timers->fire(Purpose::Retry);
    }
    ASSERT_TRUE(timers->waitFor(Purpose::Retry));
    EXPECT_EQ(timers->pendingDelay(Purpose::Retry), 4000);
    // From here the same address leads to the real server. The failed attempts never reached it,
    // so the next connection is its first.
    proxy.setUpstreamPort(server.port());
    timers->fire(Purpose::Retry);
    FakeWsServer::Peer& p = greeted(1);
    ASSERT_TRUE(waitForState(ConnState::Connected));
    p.socket->close();
    ASSERT_TRUE(timers->waitFor(Purpose::Retry));
    // Without the reset by the welcome this would be 8000, the step after 4000.
    EXPECT_EQ(timers->pendingDelay(Purpose::Retry), 500);
}

TEST_F(ServerClientTest, TheUpgradeCarriesTheTokenInItsHeaderAndNowhereElse) {
    // Set before the client is made, because the upgrade request is expected to carry this
    // language.
    l10n::rememberLanguage(l10n::Language::En);
    make();
    client->connect();
    ASSERT_TRUE(server.waitForPeers(1));
    const QNetworkRequest& r = server.peer(0).request;
    EXPECT_EQ(r.rawHeader("Authorization"), "Bearer " + kToken.toUtf8());
    EXPECT_EQ(r.rawHeader("Accept-Language"), "en");
    EXPECT_EQ(r.url().path(), QStringLiteral("/ws"));
    // The whole URL is searched, not just its query, so a token in the path or the user part would
    // be found too.
    EXPECT_FALSE(r.url().toString().contains(kToken));
    EXPECT_FALSE(r.url().hasQuery());
    // The language is not part of the fixture, so it is set again here rather than leaving English
    // to the tests that follow.
    l10n::rememberLanguage(l10n::Language::Ja);
}

TEST_F(ServerClientTest, OnlyTheLastCreateBeforeTheWelcomeIsSentWithTheWantedMode) {
    struct Case {
        bool wantGrid;
        QStringList features;
        bool gridMode;
    };
    // Grid mode needs both sides: the pane must want it and the welcome must list it. In the third
    // case the pane wants a grid but the server offers only raw, so the create goes out without a
    // mode.
    const Case cases[] = {
        {false, {"raw", "grid"}, false},
        {true, {"raw", "grid"}, true},
        {true, {"raw"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.features.join(',').toStdString() + (c.wantGrid ? " grid pane" : " raw pane"));
        const qsizetype n = server.count() + 1;
        make(c.wantGrid);
        CreateMessage first;
        first.cmd = {QStringLiteral("a")};
        client->createSession(first);
        // Creating a session on a client that was never connected starts the connection by itself.
        EXPECT_EQ(client->state(), ConnState::Connecting);
        CreateMessage second;
        second.cols = 100;
        second.rows = 30;
        second.cmd = {QStringLiteral("b")};
        client->createSession(second);
        FakeWsServer::Peer& p = greeted(n, c.features);
        ASSERT_TRUE(p.waitForTexts(1));
        // The round trip gives a second create time to arrive; without it the comparison below
        // could pass before a wrongly sent first create showed up.
        ASSERT_TRUE(p.sync());
        QString expected = QStringLiteral(R"({"type":"create","cols":100,"rows":30,"cmd":["b"])") +
                           (c.gridMode ? QStringLiteral(R"(,"mode":"grid","grid_scroll":true})") : QStringLiteral("}"));
        // The whole list is compared as exact text, so this also fixes the field order and shows
        // that mode fields are left out, not sent empty, for a raw session.
        EXPECT_EQ(p.texts, QStringList{expected});
        client.reset();
    }
}

TEST_F(ServerClientTest, ACreateWhileConnectedAlsoCarriesTheWantedMode) {
    make(true);
    // The attachment comes first so that the create below takes the direct path on an open
    // connection, not the one that holds it for the welcome.
    client->attachSession(QStringLiteral("old"));
    FakeWsServer::Peer& p = greeted(1, {QStringLiteral("raw"), QStringLiteral("grid")});
    ASSERT_TRUE(p.waitForTexts(1));
    p.attached("old", 1, 0, "grid");
    ASSERT_TRUE(waitForState(ConnState::Attached));
    client->createSession(CreateMessage{});
    ASSERT_TRUE(p.waitForTexts(2));
    // The create is the second text on the same connection. A default CreateMessage gives 80 by
    // 24.
    EXPECT_EQ(p.texts.last(),
              QStringLiteral(R"({"type":"create","cols":80,"rows":24,"mode":"grid","grid_scroll":true})"));
}

TEST_F(ServerClientTest, AnAttachWhileConnectingFollowsTheWelcomeFromTheStart) {
    make(true);
    client->connect();
    // The server has the connection but has not sent its welcome yet, so the attach below falls
    // exactly between the two.
    ASSERT_TRUE(server.waitForPeers(1));
    client->attachSession(QStringLiteral("s-1"));
    FakeWsServer::Peer& p = greeted(1, {QStringLiteral("raw"), QStringLiteral("grid")});
    ASSERT_TRUE(p.waitForTexts(1));
    ASSERT_TRUE(p.sync());
    EXPECT_EQ(
        p.texts,
        QStringList{QStringLiteral(
            R"({"type":"attach","session_id":"s-1","since_seq":0,"cols":80,"rows":24,"mode":"grid","grid_scroll":true})")});
}

// What the server sent on the first connection, and the since_seq of the
// reconnect's attach: the position just after the last byte received.
TEST_F(ServerClientTest, AReconnectResumesFromTheLastByteReceived) {
    // The meaning of a and b depends on the kind. For Attached, a is the position at the end of
    // the replay and b the replay's length; for Bytes, a is the number of bytes; for Resync, a is
    // the new position. Exit uses neither.
    struct Step {
        enum Kind { Attached, Bytes, Resync, Exit } kind;
        qint64 a = 0;
        qint64 b = 0;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        qint64 sinceSeq;
    };
    // An attached puts the position at a - b, and each byte then adds one. With a replay of 400
    // ending at 1000 it starts at 600, so 400 replayed and 100 live bytes give 1100, and a drop
    // before any of them leaves 600. A resync replaces the position: 1250 + 200 = 1450.
    const Case cases[] = {
        {"live output after an empty replay", {{Step::Attached, 1000, 0}, {Step::Bytes, 300}, {Step::Bytes, 200}}, 1500},
        {"a replay is counted once",
         {{Step::Attached, 1000, 400}, {Step::Bytes, 400}, {Step::Bytes, 100}},
         1100},
        {"a truncated replay", {{Step::Attached, 9000, 4096}, {Step::Bytes, 4096}, {Step::Bytes, 10}}, 9010},
        {"a drop before the replay arrives",
         {{Step::Attached, 1000, 400}},
         600},
        {"after a resync its position counts",
         {{Step::Attached, 1000, 0}, {Step::Bytes, 300}, {Step::Resync, 1250}, {Step::Bytes, 200}},
         1450},
        {"an exit changes nothing", {{Step::Attached, 70, 70}, {Step::Bytes, 70}, {Step::Exit}}, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        client->attachSession(QStringLiteral("s"));
        // The server still holds the peers of earlier cases, so this case's connection is the next
        // after those, and its reconnect the one after that.
        qsizetype first = server.count() + 1;
        FakeWsServer::Peer& p = greeted(first);
        ASSERT_TRUE(p.waitForTexts(1));
        qsizetype outputs = 0;
        for (const Step& s : c.steps) {
            switch (s.kind) {
            case Step::Attached: p.attached("s", s.a, s.b); break;
            case Step::Bytes:
                p.binary(QByteArray(s.a, 'x'));
                ++outputs;
                break;
            case Step::Resync: p.json({{"type", "resync"}, {"from_seq", s.a}, {"truncated", false}}); break;
            case Step::Exit: p.json({{"type", "exit"}, {"code", 0}, {"signal", nullptr}}); break;
            }
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return events.count(QStringLiteral("output")) == outputs; }, kWaitMs));
        // Waiting for outputs does not cover a last step that makes none, such as the exit or an
        // attached with no bytes behind it. The round trip follows those messages before the
        // connection is dropped.
        ASSERT_TRUE(p.sync());
        dropAndRetry(p);
        FakeWsServer::Peer& again = greeted(first + 1);
        ASSERT_TRUE(again.waitForTexts(1));
        Json attach = again.lastJson();
        EXPECT_EQ(attach["type"], "attach");
        EXPECT_EQ(attach["since_seq"].get<qint64>(), c.sinceSeq);
        client.reset();
        // The next case counts its outputs from zero, and make() would keep the old entries.
        events.clear();
    }
}

TEST_F(ServerClientTest, APendingCreateIsSentAgainUntilItsAttachedArrives) {
    make();
    CreateMessage m;
    m.name = QStringLiteral("n");
    client->createSession(m);
    FakeWsServer::Peer& p1 = greeted(1);
    ASSERT_TRUE(p1.waitForTexts(1));
    const QString create = p1.texts.first();
    // The connection ends with the create sent but unanswered, so the client cannot know of any
    // session and has to ask again.
    dropAndRetry(p1);

    FakeWsServer::Peer& p2 = greeted(2);
    ASSERT_TRUE(p2.waitForTexts(1));
    EXPECT_EQ(p2.texts.first(), create);
    p2.attached("new", 0);
    p2.binary("hello");
    // The attached was sent ahead of these bytes, so once they are here the create counts as
    // answered and the client knows the session's id.
    ASSERT_TRUE(QTest::qWaitFor([&] { return output == QStringLiteral("hello"); }, kWaitMs));
    dropAndRetry(p2);

    FakeWsServer::Peer& p3 = greeted(3);
    ASSERT_TRUE(p3.waitForTexts(1));
    EXPECT_EQ(p3.lastJson()["type"], "attach");
    EXPECT_EQ(p3.lastJson()["session_id"], "new");
    // The attached gave position 0 and "hello" is five bytes long.
    EXPECT_EQ(p3.lastJson()["since_seq"], 5);
}

TEST_F(ServerClientTest, ACreateTheServerRefusedIsNotSentAgain) {
    make();
    client->createSession(CreateMessage{});
    FakeWsServer::Peer& p1 = greeted(1);
    ASSERT_TRUE(p1.waitForTexts(1));
    p1.error("spawn_failed", "too many sessions");
    // The refusal must have been handled before the drop; otherwise the create would still be
    // pending and would rightly be repeated.
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.contains(QStringLiteral("error:spawn_failed")); }, kWaitMs));
    dropAndRetry(p1);
    FakeWsServer::Peer& p2 = greeted(2);
    // The client has had its welcome when this round trip ends, so a create repeated after it
    // would be in the list.
    ASSERT_TRUE(p2.sync());
    EXPECT_TRUE(p2.texts.isEmpty());
}

TEST_F(ServerClientTest, OutputOfThePreviousAttachmentBeforeTheNewAttachedIsDropped) {
    make();
    client->attachSession(QStringLiteral("a"));
    FakeWsServer::Peer& p = greeted(1);
    ASSERT_TRUE(p.waitForTexts(1));
    p.attached("a", 0);
    p.binary("old ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return output == QStringLiteral("old "); }, kWaitMs));
    // From this call until the attached for "b" arrives, bytes on this connection belong to
    // neither the old nor the new session as the pane sees them.
    client->createSession(CreateMessage{});
    ASSERT_TRUE(p.waitForTexts(2));
    p.binary("late");  // still the old session's, queued before the create was read
    p.attached("b", 0);
    p.binary("new");
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.contains(QStringLiteral("attached:b")); }, kWaitMs));
    ASSERT_TRUE(p.sync());
    EXPECT_EQ(output, QStringLiteral("old new"));
    // Only "new" counts. The attached for "b" put the position at 0, so neither "old " nor the
    // dropped "late" adds to it.
    EXPECT_EQ(client->resumePosition(), 3);
}

TEST_F(ServerClientTest, UnknownSessionForgetsTheSessionBeforeReportingTheError) {
    make();
    client->attachSession(QStringLiteral("gone"));
    FakeWsServer::Peer& p1 = greeted(1);
    ASSERT_TRUE(p1.waitForTexts(1));
    p1.error("unknown_session", "gone");
    // No attached was ever sent, so the loss and the error are the only two events expected.
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() == 2; }, kWaitMs));
    EXPECT_EQ(events, (QStringList{QStringLiteral("lost"), QStringLiteral("error:unknown_session")}));
    // An unknown session ends the attachment but not the connection, so the client falls back to
    // Connected and can be given another session.
    EXPECT_EQ(client->state(), ConnState::Connected);
    EXPECT_FALSE(client->sessionId().has_value());
    EXPECT_EQ(client->resumePosition(), 0);

    dropAndRetry(p1);
    FakeWsServer::Peer& p2 = greeted(2);
    ASSERT_TRUE(waitForState(ConnState::Connected));
    ASSERT_TRUE(p2.sync());
    // With the session forgotten, a reconnect has nothing to ask for and sends no attach.
    EXPECT_TRUE(p2.texts.isEmpty());
}

// A control message over its limit ends the connection with 1009 at its
// header; the pane comes back on a new one and attaches again where it was.
TEST_F(ServerClientTest, AControlMessageTooLongEndsTheConnectionAndThePaneComesBack) {
    struct Case {
        const char* type;
        qint64 bytes;
        qint64 frameBytes;  // what the server cuts a message into
        bool taken;
    };
    const qint64 over = ServerClient::kMaxControlBytes + 1024;
    // The same text over the limit goes out once cut into frames of at most 524288 bytes and once
    // as a single frame, whose extra 1024 bytes leave room for the JSON around the text. The limit
    // thus has to hold for a message in pieces as well as for one frame.
    const Case cases[] = {
        {"error", over, 512 << 10, false},
        {"error", over, over + 1024, false},
        // The big replies of a grid view still come whole.
        {"clipboard_data", ServerClient::kMaxControlBytes / 2, 512 << 10, true},
        {"clipboard_data", ServerClient::kMaxControlBytes / 2, ServerClient::kMaxControlBytes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.type << " " << c.bytes << " in frames of " << c.frameBytes);
        make();
        QStringList copied;
        QObject::connect(client.get(), &ServerClient::clipboardData,
                         [&](const ClipboardDataMsg& m) { copied << m.text; });
        // An "error:after" left by an earlier case would end the wait of a later one before its
        // own messages had arrived.
        events.clear();
        client->attachSession(QStringLiteral("s1"));
        FakeWsServer::Peer& p = greeted(server.count() + 1);
        ASSERT_TRUE(p.waitForTexts(1));
        p.attached("s1", 0);
        ASSERT_TRUE(waitForState(ConnState::Attached));
        // Three bytes of output give a resume position other than zero, which the reconnect's
        // attach is checked against.
        p.binary("abc");
        ASSERT_TRUE(QTest::qWaitFor([&] { return client->resumePosition() == 3; }, kWaitMs));
        // Taken before the connection can be lost, so that the reconnect is known to be number
        // peers + 1.
        const qsizetype peers = server.count();

        p.socket->setOutgoingFrameSize(static_cast<quint64>(c.frameBytes));
        const std::string text(static_cast<std::size_t>(c.bytes), 'x');
        p.json({{"type", c.type}, {std::string(c.type) == "error" ? "message" : "text", text}, {"code", "big"}});
        // The small message behind the long one marks the end when the long one is taken, and must
        // never be delivered when the connection ends at the long one.
        p.error("after", "small");
        if (c.taken) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return events.contains(QStringLiteral("error:after")); }, kWaitMs));
            ASSERT_EQ(copied.size(), 1);
            EXPECT_EQ(copied[0].size(), c.bytes);
            EXPECT_FALSE(p.closed);
            EXPECT_EQ(client->state(), ConnState::Attached);
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return p.closed; }, kWaitMs));
            EXPECT_EQ(p.socket->closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
            EXPECT_FALSE(events.contains(QStringLiteral("error:big")));
            EXPECT_FALSE(events.contains(QStringLiteral("error:after")));
            ASSERT_TRUE(timers->waitFor(Purpose::Retry));
            EXPECT_EQ(client->state(), ConnState::Disconnected);
            timers->fire(Purpose::Retry);
            FakeWsServer::Peer& again = greeted(peers + 1);
            ASSERT_TRUE(again.waitForTexts(1));
            EXPECT_EQ(again.lastJson()["type"], "attach");
            // The refused message leaves the position alone: it is still the three bytes of "abc".
            EXPECT_EQ(again.lastJson()["since_seq"], 3);
        }
        // The client goes before copied, which its clipboard handler holds by reference.
        client.reset();
    }
}

// A long text is read aside from the window's thread; the messages after it
// wait for it, so the pane sees everything in the order it was sent.
TEST_F(ServerClientTest, MessagesKeepTheirOrderAroundALongTextReadAside) {
    const qsizetype longText = ServerClient::kReadAsideBytes + 1000;
    struct Step {
        char kind;  // 'c': clipboard_data of `bytes`, 'o': output, 'e': error
        qsizetype bytes;
    };
    // The second run puts a short clipboard text between two long ones. It could be read at once,
    // but it must still wait its turn behind the first.
    const std::vector<std::vector<Step>> runs = {
        {{'c', longText}, {'o', 3}, {'e', 0}},
        {{'o', 3}, {'c', longText}, {'c', 10}, {'c', 4 * longText}, {'o', 3}, {'e', 0}},
    };
    for (const auto& steps : runs) {
        make();
        QObject::connect(client.get(), &ServerClient::clipboardData, [this](const ClipboardDataMsg& m) {
            events << QStringLiteral("clipboard:%1").arg(m.text.size());
        });
        client->attachSession(QStringLiteral("s1"));
        FakeWsServer::Peer& p = greeted(server.count() + 1);
        ASSERT_TRUE(p.waitForTexts(1));
        p.attached("s1", 0);
        ASSERT_TRUE(waitForState(ConnState::Attached));
        // The attached is dropped from the record, so events can be compared with sent entry by
        // entry.
        events.clear();
        QStringList sent;
        for (const Step& step : steps) {
            if (step.kind == 'c') {
                // Not only ASCII: the text is decoded, not just copied.
                const QString text = QString(step.bytes / 3, QChar(0x30A2));
                // This character takes three bytes in UTF-8 but one unit in a QString. A step of
                // 10 bytes becomes 3 characters, and the expected entry says 3. Rounding down
                // loses two bytes at most, so the long texts stay above kReadAsideBytes.
                p.json({{"type", "clipboard_data"}, {"text", text.toStdString()}});
                sent << QStringLiteral("clipboard:%1").arg(text.size());
            } else if (step.kind == 'o') {
                p.binary(QByteArray(step.bytes, 'o'));
                sent << QStringLiteral("output");
            } else {
                p.error("after", "small");
                sent << QStringLiteral("error:after");
            }
        }
        // Each run ends with this error, so once it has arrived everything sent before it must be
        // there as well.
        ASSERT_TRUE(QTest::qWaitFor([&] { return events.contains(QStringLiteral("error:after")); }, kWaitMs));
        EXPECT_EQ(events, sent);
        client.reset();
    }
}

// The long text's parse held until the test lets it go: what came after it
// has been read meanwhile, and none of it reaches the pane before the long
// text's own answer does (a connection that went on delivering what it had
// read already would hand it over while the text is parsed).
TEST_F(ServerClientTest, WhatFollowsALongTextWaitsForItsParseThoughItWasReadAlready) {
    make();
    QObject::connect(client.get(), &ServerClient::clipboardData, [this](const ClipboardDataMsg& m) {
        events << QStringLiteral("clipboard:%1").arg(m.text.size());
    });
    client->attachSession(QStringLiteral("s1"));
    FakeWsServer::Peer& p = greeted(1);
    ASSERT_TRUE(p.waitForTexts(1));
    p.attached("s1", 0);
    ASSERT_TRUE(waitForState(ConnState::Attached));
    events.clear();

    // As long as this object lives the parse does not finish; resetting it further down lets the
    // parse go on.
    auto held = std::make_unique<testing::HeldReplyReader>();
    const std::string text(static_cast<std::size_t>(ServerClient::kReadAsideBytes) + 10, 'x');
    p.json({{"type", "clipboard_data"}, {"text", text}});
    p.binary("o1");
    p.error("between", "small");
    p.binary("o2");
    p.error("after", "small");
    // All of it into the kernel before the window turns (and the pane asks
    // for the pause): the connection thread reads the rest right behind the
    // long text.
    const QDeadlineTimer giveUp(kWaitMs);
    // flush() writes without running the event loop, so the window handles nothing while the
    // socket empties. The short sleep gives the connection thread time to read and make room.
    while (p.socket->bytesToWrite() > 0) {
        ASSERT_FALSE(giveUp.hasExpired());
        p.socket->flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One read under way means that the long text has been handed over and is now held.
    ASSERT_TRUE(QTest::qWaitFor([] { return readsUnderWay() == 1; }, kWaitMs));
    // A queued call runs after everything already posted to this thread, so by the time it has
    // run, anything the connection thread had posted earlier would have been delivered. Repeating
    // it also covers events posted during an earlier turn.
    for (int i = 0; i < 3; ++i) {
        bool turned = false;
        QObject marker;
        QMetaObject::invokeMethod(
            &marker, [&turned] { turned = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(QTest::qWaitFor([&] { return turned; }, kWaitMs));
    }
    EXPECT_TRUE(events.isEmpty()) << events.join(' ').toStdString();

    held.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.contains(QStringLiteral("error:after")); }, kWaitMs));
    // The long text comes first although its answer was ready last, and the rest follows in the
    // order it was sent.
    EXPECT_EQ(events, (QStringList{QStringLiteral("clipboard:%1").arg(text.size()), "output", "error:between", "output",
                                   "error:after"}));
    EXPECT_EQ(output, QStringLiteral("o1o2"));
}

// The window's thread sleeps between its turns while the server writes a
// flood of output and messages: the pane gets all of it, each byte once, in
// the order sent, and the resume position counts every byte.
TEST_F(ServerClientTest, OutputComesWholeAndInOrderWhileTheWindowIsBusy) {
    make();
    client->attachSession(QStringLiteral("s"));
    FakeWsServer::Peer& p = greeted(1);
    ASSERT_TRUE(p.waitForTexts(1));
    p.attached("s", 0);
    ASSERT_TRUE(waitForState(ConnState::Attached));
    events.clear();

    QString expected;
    QStringList sent;
    for (int i = 0; i < 3000; ++i) {
        // The number in front makes each chunk different, so a lost, repeated or swapped chunk
        // changes the joined text.
        QByteArray chunk = QByteArray::number(i) + ':';
        // Lengths run from 1 to 4000 bytes. For i = 100 it is 1 + 3700 = 3701 times the letter
        // 'w', as 100 % 26 is 22.
        chunk += QByteArray(1 + (i * 37) % 4000, char('a' + i % 26));
        p.binary(chunk);
        expected += QString::fromLatin1(chunk);
        sent << QStringLiteral("output");
        // Errors are mixed in at i = 250, 750 and so on up to 2750, so the order between output
        // and messages is checked too, not only that of the bytes.
        if (i % 500 == 250) {
            p.error(QByteArray::number(i).constData(), "between");
            sent << QStringLiteral("error:%1").arg(i);
        }
    }
    p.error("end", "last");
    sent << QStringLiteral("error:end");
    // A turn takes a turn's share, and on a loaded machine each sleep lasts
    // far longer than asked: a bound for many turns.
    const QDeadlineTimer giveUp(4 * kWaitMs);
    while (!events.contains(QStringLiteral("error:end"))) {
        ASSERT_FALSE(giveUp.hasExpired()) << events.size() << " of " << sent.size();
        // The event loop is turned by hand instead of through qWaitFor, so that the sleep really
        // lies between turns and the connection thread gets ahead of the window.
        QCoreApplication::processEvents();
        // The window is busy with something else between its turns.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(events, sent);
    // Compared as a bool because a failing EXPECT_EQ would print both texts, which are millions of
    // characters long.
    EXPECT_TRUE(output == expected);
    // The text is plain ASCII, so its length in characters is also the number of bytes received.
    EXPECT_EQ(client->resumePosition(), expected.size());
}

// A client deleted, or disposed, while output is on its way from the
// connection thread leaves nothing behind that could still reach it
// (AddressSanitizer), ends its socket, and the next client's connection is
// read as before.
TEST_F(ServerClientTest, AClientGoneWithOutputOnItsWayLeavesNothingBehind) {
    for (const bool disposeFirst : {false, true}) {
        SCOPED_TRACE(disposeFirst ? "disposed, then deleted" : "deleted");
        make();
        client->attachSession(QStringLiteral("s"));
        FakeWsServer::Peer& p = greeted(server.count() + 1);
        ASSERT_TRUE(p.waitForTexts(1));
        p.attached("s", 0);
        // This is 300 messages of 65536 bytes, close to 20 MB. The wait below ends at the first
        // output, and the client is removed then without waiting for the rest.
        for (int i = 0; i < 300; ++i) p.binary(QByteArray(64 << 10, 'f'));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !output.isEmpty(); }, kWaitMs));
        if (disposeFirst) client->dispose();
        client.reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return p.closed; }, kWaitMs));
        // The next client's output is compared as a whole, so what the first one delivered has to
        // go.
        output.clear();

        make();
        client->attachSession(QStringLiteral("s"));
        FakeWsServer::Peer& next = greeted(server.count() + 1);
        ASSERT_TRUE(next.waitForTexts(1));
        next.attached("s", 0);
        next.binary("next");
        // The exact match shows that none of the first client's flood reaches the pane through the
        // new connection.
        ASSERT_TRUE(QTest::qWaitFor([&] { return output == QStringLiteral("next"); }, kWaitMs));
        client.reset();
        output.clear();
    }
}

// Over wss:// the connection thread speaks TLS: with the server's certificate
// trusted, the pane attaches and output and keys go both ways; without, the
// connect fails and is retried.
TEST_F(ServerClientTest, AWssAddressSpeaksTls) {
    const QSslConfiguration tls = test::testServerTls();
    FakeWsServer secure(&tls);
    ASSERT_TRUE(secure.url().startsWith(QLatin1String("wss://")));
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "trusted" : "not trusted");
        // The certificate is trusted while this object exists, which is one pass of the loop. The
        // untrusted pass comes second and so also shows that the trust ended with the first.
        std::optional<test::TrustTestCertificate> trust;
        if (trusted) trust.emplace();
        timers = std::make_shared<FakeTimers>();
        make(false, secure.url());
        client->attachSession(QStringLiteral("s"));
        // The handshake fails before any upgrade, so the server has no peer to wait for; the
        // scheduled retry is the sign of the failure.
        if (!trusted) {
            ASSERT_TRUE(timers->waitFor(Purpose::Retry));
            EXPECT_EQ(client->state(), ConnState::Disconnected);
            client.reset();
            continue;
        }
        ASSERT_TRUE(secure.waitForPeers(1));
        FakeWsServer::Peer& p = secure.peer(0);
        EXPECT_EQ(p.request.rawHeader("Authorization"), "Bearer " + kToken.toUtf8());
        p.welcome();
        ASSERT_TRUE(p.waitForTexts(1));
        p.attached("s", 0);
        p.binary("over tls");
        ASSERT_TRUE(QTest::qWaitFor([&] { return output == QStringLiteral("over tls"); }, kWaitMs));
        client->send("k");
        ASSERT_TRUE(p.waitForBinaries(1));
        EXPECT_EQ(p.binaries, QList<QByteArray>{"k"});
        client.reset();
    }
}

TEST_F(ServerClientTest, ThePaneMayCreateANewSessionWhenItsSessionIsLost) {
    make();
    // The create is made inside the sessionLost handler, while the client is still dealing with
    // the error. Whatever the client clears for the lost session must be cleared before the
    // signal, or the new create would be lost with it.
    QObject::connect(client.get(), &ServerClient::sessionLost, [this] { client->createSession(CreateMessage{}); });
    client->attachSession(QStringLiteral("gone"));
    FakeWsServer::Peer& p = greeted(1);
    ASSERT_TRUE(p.waitForTexts(1));
    p.error("unknown_session", "gone");
    // Text 1 was the attach; the create follows on the same connection without a reconnect.
    ASSERT_TRUE(p.waitForTexts(2));
    EXPECT_EQ(p.lastJson()["type"], "create");
    EXPECT_TRUE(events.contains(QStringLiteral("error:unknown_session")));
}

TEST_F(ServerClientTest, SessionsLostAgainAndAgainAreMadeAnewLessOftenThenNoMore) {
    make();
    int gone = 0;
    QObject::connect(client.get(), &ServerClient::sessionLost, [this] { client->createSession(CreateMessage{}); });
    QObject::connect(client.get(), &ServerClient::sessionGone, [&gone] { ++gone; });
    client->attachSession(QStringLiteral("gone"));
    FakeWsServer::Peer& p = greeted(1);
    ASSERT_TRUE(p.waitForTexts(1));
    // The quotes make the filter match the message type, so the attach at the start is not
    // counted.
    auto creates = [&p] { return p.texts.filter(QStringLiteral("\"create\"")).size(); };

    // A loss after an attachment (a restarted server) is made anew at once,
    // every time.
    for (qsizetype n : {1, 2}) {
        p.error("unknown_session", "gone");
        ASSERT_TRUE(QTest::qWaitFor([&] { return creates() == n; }, kWaitMs));
        EXPECT_FALSE(timers->pending(Purpose::Recreate));
        // Only the first session made anew is attached. The second is lost without ever being
        // attached, and that is what makes the following creates wait.
        if (n == 1) {
            p.attached("s1", 0);
            ASSERT_TRUE(waitForState(ConnState::Attached));
        }
    }
    // The session made anew lost again: the next creates wait, longer each time.
    for (int delay : {500, 1000}) {
        SCOPED_TRACE(delay);
        const qsizetype before = creates();
        p.error("unknown_session", "gone");
        ASSERT_TRUE(timers->waitFor(Purpose::Recreate));
        EXPECT_EQ(timers->pendingDelay(Purpose::Recreate), delay);
        // The round trip shows that the create is really held back while its timer is pending, not
        // merely late.
        ASSERT_TRUE(p.sync());
        EXPECT_EQ(creates(), before);
        timers->fire(Purpose::Recreate);
        ASSERT_TRUE(QTest::qWaitFor([&] { return creates() == before + 1; }, kWaitMs));
    }

    // Then a flood of losses makes nothing more, and the pane hears it once.
    for (int i = 0; i < 200; ++i) p.error("unknown_session", "gone");
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.count(QStringLiteral("error:unknown_session")) == 204; }, kWaitMs));
    ASSERT_TRUE(p.sync());
    EXPECT_FALSE(timers->pending(Purpose::Recreate));
    EXPECT_EQ(creates(), 4);
    EXPECT_EQ(gone, 1);
}

TEST_F(ServerClientTest, ACreateMadeWhenTheWelcomeArrivesIsSentOnce) {
    make();
    QObject::connect(client.get(), &ServerClient::stateChanged, [this](ConnState s) {
        // This runs while the client is handling the welcome, which is also when it sends a create
        // held from before. The same create must not go out both directly and as the held one.
        if (s == ConnState::Connected) client->createSession(CreateMessage{});
    });
    client->connect();
    FakeWsServer::Peer& p = greeted(1);
    ASSERT_TRUE(p.waitForTexts(1));
    ASSERT_TRUE(p.sync());
    EXPECT_EQ(p.texts, QStringList{QStringLiteral(R"({"type":"create","cols":80,"rows":24})")});
}

TEST_F(ServerClientTest, DisposeDuringARetryCancelsItAndNoSocketOpens) {
    make();
    client->connect();
    FakeWsServer::Peer& p = greeted(1);
    ASSERT_TRUE(waitForState(ConnState::Connected));
    p.socket->close();
    ASSERT_TRUE(timers->waitFor(Purpose::Retry));
    client->dispose();
    EXPECT_FALSE(timers->pending(Purpose::Retry));
    // After dispose() neither an explicit reconnect nor an attach may start a connection again;
    // the state stays Disconnected.
    client->reconnectNow();
    client->attachSession(QStringLiteral("s"));
    EXPECT_EQ(client->state(), ConnState::Disconnected);
    // A second client's connection shows that the server has seen every
    // connection attempt made before it.
    ServerClient other({server.url(), kToken, false, timers});
    other.connect();
    ASSERT_TRUE(server.waitForPeers(2));
    // The two are the disposed client's first connection and the one of other; a third would have
    // come from the disposed client.
    EXPECT_EQ(server.count(), 2);
}

TEST_F(ServerClientTest, ReconnectNowWhileConnectingIgnoresTheFirstSocket) {
    make();
    client->connect();
    ASSERT_TRUE(server.waitForPeers(1));
    // The first socket has had no welcome yet. The client gives it up and opens a second one
    // instead of waiting.
    client->reconnectNow();
    ASSERT_TRUE(server.waitForPeers(2));
    FakeWsServer::Peer& first = server.peer(0);
    // The first connection may already be closed on the server's side. If not, it sends everything
    // that could mislead the client: a welcome would report Connected too early, the bytes would
    // show as output, and the close would schedule a retry.
    if (!first.closed) {
        first.welcome();
        first.binary("stale");
        first.socket->close();
    }
    FakeWsServer::Peer& second = greeted(2);
    ASSERT_TRUE(waitForState(ConnState::Connected));
    ASSERT_TRUE(second.sync());
    EXPECT_FALSE(timers->pending(Purpose::Retry));
    EXPECT_TRUE(output.isEmpty());
    // Changing sockets is not reported: Connecting appears once although two connections were
    // opened.
    EXPECT_EQ(states, (QList<ConnState>{ConnState::Connecting, ConnState::Connected}));

    client->reconnectNow();  // connected: nothing happens
    ASSERT_TRUE(second.sync());
    EXPECT_EQ(server.count(), 2);
}

TEST_F(ServerClientTest, InputAndRequestsGoOutOnlyWhileAttached) {
    make();
    client->connect();
    FakeWsServer::Peer& p = greeted(1);
    ASSERT_TRUE(waitForState(ConnState::Connected));
    client->send("ls\r");
    // The size is not sent without a session, but the client keeps it for the next attach.
    client->resize(100, 40);
    client->search(QStringLiteral("x"));
    client->requestScrollback(-200, 200);
    client->requestCopyRange(0, 0, 1, 5);
    ASSERT_TRUE(p.sync());
    EXPECT_TRUE(p.texts.isEmpty());
    EXPECT_TRUE(p.binaries.isEmpty());

    client->attachSession(QStringLiteral("s"));
    ASSERT_TRUE(p.waitForTexts(1));
    EXPECT_EQ(p.lastJson()["cols"], 100);  // the size remembered before
    p.attached("s", 0);
    ASSERT_TRUE(waitForState(ConnState::Attached));
    client->send("ls\r");
    client->resize(120, 50);
    client->search(QStringLiteral("x"));
    client->requestScrollback(-200, 200);
    client->requestCopyRange(0, 0, 1, 5);
    // The attach and the four requests make five texts; the keys travel as a binary message and
    // are counted apart.
    ASSERT_TRUE(p.waitForTexts(5));
    ASSERT_TRUE(p.waitForBinaries(1));
    EXPECT_EQ(p.binaries, QList<QByteArray>{"ls\r"});
    QStringList types;
    // mid(1) leaves out the attach, and the remaining types have to appear in the order of the
    // calls.
    for (const QString& t : p.texts.mid(1)) types << QString::fromStdString(Json::parse(t.toStdString())["type"]);
    EXPECT_EQ(types, (QStringList{"resize", "search", "scrollback_request", "copy_range"}));
}

TEST_F(ServerClientTest, GridFramesGoToOnFrameAndLeaveThePositionAlone) {
    make(true);
    client->attachSession(QStringLiteral("g"));
    FakeWsServer::Peer& p = greeted(1, {QStringLiteral("raw"), QStringLiteral("grid")});
    ASSERT_TRUE(p.waitForTexts(1));
    // In a raw session these numbers would start the position at 42 - 10 = 32 and the 11 bytes
    // below would take it to 43. In grid mode it stays at 0.
    p.attached("g", 42, 10, "grid");
    p.binary(QByteArray(10, 'f'));
    // A lone first byte of a UTF-8 character still arrives as a frame of its own, so grid data
    // does not go through the text decoding.
    p.binary(QByteArray("\xE3", 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames.size() == 2; }, kWaitMs));
    EXPECT_TRUE(client->isGrid());
    EXPECT_TRUE(output.isEmpty());
    EXPECT_EQ(client->resumePosition(), 0);
}

TEST_F(ServerClientTest, ACharacterSplitAcrossMessagesArrivesWhole) {
    make();
    client->attachSession(QStringLiteral("s"));
    FakeWsServer::Peer& p = greeted(1);
    ASSERT_TRUE(p.waitForTexts(1));
    p.attached("s", 0);
    // The three bytes E3 81 82 are one character, so the first message makes no output and the
    // second completes it. In the third, C3 needs a following byte that 28 is not, so it becomes
    // U+FFFD and 28 stays "(". Three messages thus give two outputs.
    p.binary(QByteArray("\xE3", 1));
    p.binary(QByteArray("\x81\x82", 2));
    p.binary(QByteArray("\xC3\x28", 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.count(QStringLiteral("output")) == 2; }, kWaitMs));
    EXPECT_EQ(output, QStringLiteral("あ\uFFFD("));
    // The position counts bytes as they arrive, 1 + 2 + 2, whatever characters they turn into.
    EXPECT_EQ(client->resumePosition(), 5);
}

TEST_F(ServerClientTest, AConnectThatDoesNotCompleteIsAbandonedAndRetried) {
    QTcpServer silent;  // accepts, never answers the upgrade
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    make(false, QStringLiteral("ws://127.0.0.1:%1/ws").arg(silent.serverPort()));
    client->connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.hasPendingConnections(); }, kWaitMs));
    QTcpSocket* accepted = silent.nextPendingConnection();
    ASSERT_TRUE(timers->pending(Purpose::ConnectLimit));
    EXPECT_EQ(timers->pendingDelay(Purpose::ConnectLimit), ServerClient::kConnectLimitMs);
    timers->fire(Purpose::ConnectLimit);
    // Firing the limit takes effect at once; the state and the retry are checked without turning
    // the event loop.
    EXPECT_EQ(client->state(), ConnState::Disconnected);
    EXPECT_TRUE(timers->pending(Purpose::Retry));
    // Giving up also closes the TCP connection, which the accepting side sees as its socket
    // becoming unconnected.
    EXPECT_TRUE(QTest::qWaitFor([&] { return accepted->state() == QAbstractSocket::UnconnectedState; }, kWaitMs));
}

TEST_F(ServerClientTest, AnsweredPingsKeepTheConnectionUnansweredOnesRetry) {
    // The proxy lets the test hold back the server's answers while the connection itself stays
    // open.
    testing::TcpProxy proxy(server.port());
    make(false, QStringLiteral("ws://127.0.0.1:%1/ws").arg(proxy.port()));
    client->attachSession(QStringLiteral("s"));
    FakeWsServer::Peer& p = greeted(1);
    ASSERT_TRUE(p.waitForTexts(1));
    p.attached("s", 0);
    ASSERT_TRUE(waitForState(ConnState::Attached));
    // The connect limit no longer runs once the connection is up, so it cannot end a working
    // session.
    EXPECT_FALSE(timers->pending(Purpose::ConnectLimit));
    ASSERT_TRUE(timers->pending(Purpose::Ping));
    EXPECT_EQ(timers->pendingDelay(Purpose::Ping), ServerClient::kPingIntervalMs);

    // The client's ping, then a message behind it: once the server has read
    // the message it has answered the ping, and its own ping round trip
    // brings that answer to the client first.
    timers->fire(Purpose::Ping);
    client->resize(81, 24);
    ASSERT_TRUE(p.waitForTexts(2));
    ASSERT_TRUE(p.sync());
    // Each firing first looks at whether the previous ping was answered. This one was, so the
    // connection stays and another ping goes out.
    timers->fire(Purpose::Ping);
    EXPECT_EQ(client->state(), ConnState::Attached);
    EXPECT_FALSE(timers->pending(Purpose::Retry));

    proxy.setFrozen(true);  // the server's answers no longer arrive
    client->resize(82, 24);
    ASSERT_TRUE(p.waitForTexts(3));
    // The ping sent by the second firing gets no answer through the frozen proxy, so this firing
    // gives the connection up. The resize reached the server, so only the answers are missing.
    timers->fire(Purpose::Ping);
    EXPECT_EQ(client->state(), ConnState::Disconnected);
    EXPECT_TRUE(timers->pending(Purpose::Retry));
}

}  // namespace
}  // namespace vk::net
