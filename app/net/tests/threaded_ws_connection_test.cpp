#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <unistd.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QElapsedTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include "net/tests/ws_test_support.h"
#include "net/threaded_ws_connection.h"

// The connection that reads on a thread of its own, against a WebSocket
// server in the test process: what was read while the window's thread did not
// turn, what a turn hands over, a receiver's pause, how far the reading runs
// ahead, abort and deletion with signals on their way, the sends made before
// the handshake, and what the receivers read in the signals.
namespace vk::net {
namespace {

using test::FakeWsServer;
using test::kWaitMs;

constexpr WsFrameReader::Limits kLimits{qint64(128) << 20, qint64(16) << 20};

// Everything a connection's signals brought, in order: "t:" and the text,
// "b:" and the bytes, "pong:" and the payload, "connected", "error", "closed".
struct Received {
    explicit Received(ThreadedWsConnection& c) {
        QObject::connect(&c, &ThreadedWsConnection::connected, [this] { log << "connected"; });
        QObject::connect(&c, &ThreadedWsConnection::textMessage, [this](const QByteArray& t) {
            log << "t:" + t;
            ++messages;
        });
        QObject::connect(&c, &ThreadedWsConnection::binaryMessage, [this](const QByteArray& b) {
            log << "b:" + b;
            ++messages;
        });
        QObject::connect(&c, &ThreadedWsConnection::pong, [this](const QByteArray& p) { log << "pong:" + p; });
        QObject::connect(&c, &ThreadedWsConnection::errorOccurred, [this] { log << "error"; });
        QObject::connect(&c, &ThreadedWsConnection::disconnected, [this] { log << "closed"; });
    }
    QList<QByteArray> log;
    qsizetype messages = 0;
};

// A connection to the server's n-th peer, opened and greeted.
struct Opened {
    Opened(FakeWsServer& server, qsizetype n)
        : connection(std::make_unique<ThreadedWsConnection>(kLimits)), received(*connection) {
        connection->open(QUrl(server.url()), {});
        EXPECT_TRUE(server.waitForPeers(n));
        peer = &server.peer(n - 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return received.log.contains("connected"); }, kWaitMs));
    }
    std::unique_ptr<ThreadedWsConnection> connection;
    Received received;
    FakeWsServer::Peer* peer = nullptr;
};

// Waits for done without letting the window's loop turn, as a busy window
// would not: in between, the test's thread only pushes what the fake server
// (which lives on it) has to write into the kernel. Each push moves no more
// than the socket's buffers hold, and on a loaded machine the thread sleeps
// far longer than it asks between them, so a flood of megabytes takes many
// times as long as it would with cores to spare: hence the longer bound.
bool busyUntil(const std::function<bool()>& done, const QList<FakeWsServer::Peer*>& writers) {
    constexpr qint64 kGiveUpMs = 4 * kWaitMs;
    QElapsedTimer giveUp;
    giveUp.start();
    while (!done()) {
        if (giveUp.elapsed() > kGiveUpMs) return false;
        for (FakeWsServer::Peer* p : writers) p->socket->flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Lets the window's loop run until everything queued on it so far has run.
bool turn() {
    QObject marker;
    bool ran = false;
    QMetaObject::invokeMethod(
        &marker, [&ran] { ran = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&] { return ran; }, kWaitMs);
}

// Two messages through another connection, each waited for until the
// connection thread has queued it, without the window turning: by then that
// thread has gone through its sockets twice since the test began to wait, and
// has read what any of them held, unless that one was told to read no further.
bool bothWaysThroughTheConnectionThread(Opened& other, const QList<FakeWsServer::Peer*>& writers) {
    for (int i = 0; i < 2; ++i) {
        const qsizetype before = other.connection->queuedSignals();
        other.peer->text(QStringLiteral("tick"));
        QList<FakeWsServer::Peer*> all = writers;
        all << other.peer;
        if (!busyUntil([&] { return other.connection->queuedSignals() > before; }, all)) return false;
    }
    return true;
}

// A payload that tells where it belongs: its number, then a pattern of it.
QByteArray numbered(int i, qsizetype size) {
    QByteArray b = QByteArray::number(i) + ':';
    const qsizetype head = b.size();
    b.resize(std::max(size, head));
    for (qsizetype k = head; k < b.size(); ++k) b[k] = char('a' + (i + k) % 26);
    return b;
}

// The first entry where got and want differ, or -1: a flood's lists are too
// long to print.
qsizetype firstDifference(const QList<QByteArray>& got, const QList<QByteArray>& want) {
    for (qsizetype i = 0; i < std::max(got.size(), want.size()); ++i)
        if (i >= got.size() || i >= want.size() || got[i] != want[i]) return i;
    return -1;
}

// The server writes a flood while the window's thread does not turn: the
// connection thread reads all of it meanwhile (it waits, whole, on the
// window's side when the window turns again), and the receivers get every
// message once, whole, in order. Reading on the window's thread would leave
// it in the sockets, and a hand-over that lost, repeated or reordered
// messages would show in the list.
TEST(ThreadedWsConnection, ReadsOnWhileTheWindowIsBusyAndHandsOverEverythingInOrder) {
    FakeWsServer server;
    Opened c(server, 1);
    FakeWsServer::Peer& p = *c.peer;
    // Messages over 100 KiB come in fragments.
    p.socket->setOutgoingFrameSize(100 << 10);
    QList<QByteArray> sent{"connected"};
    for (int i = 0; i < 4000; ++i) {
        const qsizetype size = i % 1000 == 7 ? qsizetype(1) << 20 : i % 200 == 3 ? 300 << 10 : 1 + i % 300;
        const QByteArray payload = numbered(i, size);
        if (i % 3 == 0) {
            p.text(QString::fromLatin1(payload));
            sent << "t:" + payload;
        } else {
            p.binary(payload);
            sent << "b:" + payload;
        }
    }
    const qsizetype messages = sent.size() - 1;
    ASSERT_TRUE(
        busyUntil([&] { return c.connection->queuedSignals() == messages && p.socket->bytesToWrite() == 0; }, {&p}));
    EXPECT_EQ(c.received.log, QList<QByteArray>{"connected"}) << "delivered without a turn of the window";

    ASSERT_TRUE(QTest::qWaitFor([&] { return c.received.messages == messages; }, kWaitMs));
    ASSERT_TRUE(p.sync());
    EXPECT_EQ(firstDifference(c.received.log, sent), -1);
    EXPECT_EQ(c.connection->queuedSignals(), 0);
    EXPECT_EQ(c.connection->queuedBytes(), 0);
}

// With a backlog waiting, a turn of the window hands over at most a turn's
// frames or about a turn's bytes, so that the loop serves everything else in
// between; handing the backlog over at once would keep the window from
// turning for as long as its receivers take over all of it.
TEST(ThreadedWsConnection, ABacklogIsHandedOverATurnAtATime) {
    const struct {
        const char* what;
        std::vector<qsizetype> sizes;
        qsizetype firstTurn;
    } cases[] = {
        {"small messages", std::vector<qsizetype>(3 * WsConnection::kTurnFrames + 10, 5), WsConnection::kTurnFrames},
        // The third takes the turn past its bytes.
        {"100 KiB messages", std::vector<qsizetype>(12, 100 << 10), 3},
        {"a large one first", {qsizetype(1) << 20, 5, 5, 5}, 1},
    };
    FakeWsServer server;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Opened c(server, server.count() + 1);
        FakeWsServer::Peer& p = *c.peer;
        QList<QByteArray> sent{"connected"};
        for (std::size_t i = 0; i < k.sizes.size(); ++i) {
            sent << "b:" + numbered(int(i), k.sizes[i]);
            p.binary(sent.last().mid(2));
        }
        const auto messages = qsizetype(k.sizes.size());
        ASSERT_TRUE(busyUntil([&] { return c.connection->queuedSignals() == messages; }, {&p}));

        QObject marker;
        qsizetype atTheNextTurn = -1;
        QObject::connect(c.connection.get(), &ThreadedWsConnection::binaryMessage, &marker, [&] {
            if (c.received.messages == 1)
                QMetaObject::invokeMethod(
                    &marker, [&] { atTheNextTurn = c.received.messages; }, Qt::QueuedConnection);
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.received.messages == messages; }, kWaitMs));
        EXPECT_EQ(atTheNextTurn, k.firstTurn);
        EXPECT_EQ(firstDifference(c.received.log, sent), -1);
    }
}

// A receiver pauses on a message while the ones after it have been read
// already: they wait, the connection reads nothing more (what the server sends
// later, and its close, stay in the socket), and on resuming the waiting ones
// come first, then the rest, in order. A pause kept only on the window's side
// would let the reading's backlog grow; one only passed to the reading would
// deliver what had been read already.
TEST(ThreadedWsConnection, APausedReceiverGetsNothingMoreAndOnResumingWhatWaitedComesFirst) {
    for (const bool serverCloses : {false, true}) {
        SCOPED_TRACE(serverCloses ? "the server closes while paused" : "the server goes on");
        FakeWsServer server;
        Opened c(server, 1);
        Opened clock(server, 2);
        FakeWsServer::Peer& p = *c.peer;
        QObject::connect(c.connection.get(), &ThreadedWsConnection::textMessage, [&c](const QByteArray& t) {
            if (t == "pause") c.connection->setReadPaused(true);
        });
        const QByteArray big = numbered(1, 300 << 10);
        p.text(QStringLiteral("a"));
        p.text(QStringLiteral("pause"));
        p.binary(big);
        p.text(QStringLiteral("c"));
        ASSERT_TRUE(busyUntil([&] { return c.connection->queuedSignals() == 4; }, {&p}));

        ASSERT_TRUE(QTest::qWaitFor([&] { return c.received.log.contains("t:pause"); }, kWaitMs));
        ASSERT_TRUE(turn());
        EXPECT_EQ(c.received.log, (QList<QByteArray>{"connected", "t:a", "t:pause"}));
        EXPECT_EQ(c.connection->queuedSignals(), 2);

        // A send made after the pause leaves the connection thread after it.
        c.connection->sendText("paused");
        ASSERT_TRUE(p.waitForTexts(1));
        p.text(QStringLiteral("d"));
        p.binary("e");
        if (serverCloses) p.socket->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("done"));
        ASSERT_TRUE(busyUntil([&] { return p.socket->bytesToWrite() == 0; }, {&p}));
        ASSERT_TRUE(bothWaysThroughTheConnectionThread(clock, {&p}));
        EXPECT_EQ(c.connection->queuedSignals(), 2) << "read while paused";
        ASSERT_TRUE(turn());
        EXPECT_EQ(c.received.log, (QList<QByteArray>{"connected", "t:a", "t:pause"}));

        c.connection->setReadPaused(false);
        QList<QByteArray> want{"connected", "t:a", "t:pause", "b:" + big, "t:c", "t:d", "b:e"};
        if (serverCloses) want << "closed";
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.received.log.size() == want.size(); }, kWaitMs));
        EXPECT_EQ(firstDifference(c.received.log, want), -1);
        if (serverCloses) {
            EXPECT_EQ(c.connection->closeCode(), 1000);
            EXPECT_EQ(c.connection->closeReason(), QStringLiteral("done"));
        }
    }
}

// A server that writes faster than the window takes: past kMaxQueuedBytes the
// connection thread reads no further (what waits stays within the bound while
// the server still has plenty to write), and once the window has taken its
// share the reading goes on, to the last message, in order. Without the bound
// the waiting messages would grow with the server's flood; without the
// resuming the rest would never come.
TEST(ThreadedWsConnection, TheReadingRunsAheadOfTheWindowWithinABound) {
    FakeWsServer server;
    Opened c(server, 1);
    Opened clock(server, 2);
    FakeWsServer::Peer& p = *c.peer;
    // Smaller than a read turn, so that each turn of a reading that went on
    // would complete some.
    constexpr qsizetype kMessage = 64 << 10;
    const qint64 bound = ThreadedWsConnection::kMaxQueuedBytes + kMessage + 4096;
    // Well past the bound: a reading that did not stop there would still
    // find plenty to take.
    const int messages = int((ThreadedWsConnection::kMaxQueuedBytes + (16 << 20)) / kMessage);
    QList<QByteArray> sent{"connected"};
    for (int i = 0; i < messages; ++i) {
        sent << "b:" + numbered(i, kMessage);
        p.binary(sent.last().mid(2));
    }

    ASSERT_TRUE(busyUntil([&] { return c.connection->queuedBytes() > ThreadedWsConnection::kMaxQueuedBytes; }, {&p}));
    const qint64 reached = c.connection->queuedBytes();
    EXPECT_LE(reached, bound);
    ASSERT_TRUE(bothWaysThroughTheConnectionThread(clock, {&p}));
    EXPECT_EQ(c.connection->queuedBytes(), reached) << "read on past the bound";

    qint64 most = 0;
    QObject::connect(c.connection.get(), &ThreadedWsConnection::binaryMessage,
                     [&] { most = std::max(most, c.connection->queuedBytes()); });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            p.socket->flush();
            return c.received.messages == messages;
        },
        kWaitMs));
    EXPECT_LE(most, bound);
    EXPECT_EQ(firstDifference(c.received.log, sent), -1);
}

// From abort's return, or the deletion, on nothing more comes: neither what
// waits for the window nor what the connection thread reads on; the
// WsConnection is aborted there (the server sees the connection end). A
// signal queued before would reach a receiver that has let the connection
// go, or a deleted one (AddressSanitizer).
TEST(ThreadedWsConnection, AfterAbortOrDeletionNothingComes) {
    enum class When { Waiting, InAHandler, WhileReading };
    const struct {
        const char* what;
        bool deletes;
        When when;
    } cases[] = {
        {"abort with signals waiting", false, When::Waiting},
        {"deletion with signals waiting", true, When::Waiting},
        {"abort in a message's handler", false, When::InAHandler},
        {"abort while the server floods", false, When::WhileReading},
        {"deletion while the server floods", true, When::WhileReading},
    };
    FakeWsServer server;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Opened c(server, server.count() + 1);
        FakeWsServer::Peer& p = *c.peer;
        constexpr int kMessages = 400;
        for (int i = 0; i < kMessages; ++i) p.binary(numbered(i, 64 << 10));
        const auto end = [&] {
            if (k.deletes)
                c.connection.reset();
            else
                c.connection->abort();
        };
        qsizetype kept = 0;
        switch (k.when) {
            case When::Waiting:
                ASSERT_TRUE(busyUntil([&] { return c.connection->queuedSignals() >= 10; }, {&p}));
                end();
                break;
            case When::InAHandler:
                QObject::connect(c.connection.get(), &ThreadedWsConnection::binaryMessage, [&] {
                    if (c.received.messages == 5) end();
                });
                kept = 5;
                break;
            case When::WhileReading:
                ASSERT_TRUE(QTest::qWaitFor([&] { return c.received.messages > 0; }, kWaitMs));
                kept = c.received.messages;
                end();
                break;
        }
        if (k.when == When::InAHandler) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return c.received.messages >= kept; }, kWaitMs));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return p.closed; }, kWaitMs));
        ASSERT_TRUE(turn());
        EXPECT_EQ(c.received.messages, kept);
        if (c.connection) {
            EXPECT_EQ(c.connection->queuedSignals(), 0);
            c.connection->sendText("after");  // goes nowhere
        }
    }
}

// Sends made before the handshake completes go out once it has, in the order
// they were made, and before the ones made after it; dropped, as a bare
// WsConnection drops them, they would never reach the server.
TEST(ThreadedWsConnection, SendsMadeBeforeTheHandshakeGoOutAfterItInOrder) {
    FakeWsServer server;
    ThreadedWsConnection c(kLimits);
    Received r(c);
    c.open(QUrl(server.url()), {});
    c.sendText("1");
    c.sendBinary("2");
    c.ping("p");
    c.sendText("3");
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.log.contains("connected"); }, kWaitMs));
    c.sendBinary("4");
    ASSERT_TRUE(server.waitForPeers(1));
    FakeWsServer::Peer& p = server.peer(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.arrived.size() == 4; }, kWaitMs));
    EXPECT_EQ(p.arrived, (QList<QByteArray>{"t:1", "b:2", "t:3", "b:4"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.log.contains("pong:p"); }, kWaitMs));
    EXPECT_EQ(r.log.indexOf("connected"), 0);
}

// What the receivers read in errorOccurred and disconnected is what the
// connection said when it emitted them, taken on its thread; read from the
// proxy's own state or later, it would be empty or another's.
TEST(ThreadedWsConnection, ErrorsAndClosesCarryWhatTheConnectionSaid) {
    quint16 closedPort;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    FakeWsServer server;
    const struct {
        const char* what;
        QString url;
        bool serverCloses;
        const char* error;
    } cases[] = {
        {"nobody listening", QStringLiteral("ws://127.0.0.1:%1/ws").arg(closedPort), false, "refused"},
        {"an unsupported scheme", QStringLiteral("http://127.0.0.1:%1/ws").arg(closedPort), false, "scheme"},
        {"the server closes", server.url(), true, nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        ThreadedWsConnection c(kLimits);
        Received r(c);
        QString error;
        int code = 0;
        QString reason;
        QObject::connect(&c, &ThreadedWsConnection::errorOccurred, [&] { error = c.errorString(); });
        QObject::connect(&c, &ThreadedWsConnection::disconnected, [&] {
            code = c.closeCode();
            reason = c.closeReason();
        });
        c.open(QUrl(k.url), {});
        if (k.serverCloses) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return r.log.contains("connected"); }, kWaitMs));
            server.last().socket->close(QWebSocketProtocol::CloseCode(4001), QStringLiteral("bye"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return r.log.contains("closed"); }, kWaitMs));
            EXPECT_EQ(code, 4001);
            EXPECT_EQ(reason, QStringLiteral("bye"));
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return r.log.contains("error"); }, kWaitMs));
            EXPECT_TRUE(error.contains(QLatin1String(k.error), Qt::CaseInsensitive)) << error.toStdString();
        }
    }
}

// A server that sends its close and then keeps the TCP connection: the
// connection's socket waits on the connection thread for the server to end it
// (WsConnection::kCloseWaitMs) when the test, and with it the application,
// ends. The connection thread deletes it as it ends; a socket left behind
// there would be a leak at exit (LeakSanitizer fails the test's process).
TEST(ThreadedWsConnection, ASocketStillClosingWhenTheApplicationEndsGoesWithIt) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket* peer = nullptr;
    QByteArray request;
    bool answered = false;
    QByteArray frames;  // what the client sent after its request
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        peer = server.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, [&] {
            if (answered) {
                frames += peer->readAll();
                return;
            }
            request += peer->readAll();
            if (!request.contains("\r\n\r\n")) return;
            answered = true;
            QByteArray key;
            for (const QByteArray& line : request.split('\n'))
                if (line.toLower().startsWith("sec-websocket-key:")) key = line.mid(18).trimmed();
            const QByteArray accept =
                QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
                    .toBase64();
            peer->write(
                "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Accept: " +
                accept + "\r\n\r\n");
            peer->write(QByteArray("\x88\x02\x03\xE8", 4));  // close, 1000
        });
    });
    auto c = std::make_unique<ThreadedWsConnection>(kLimits);
    Received r(*c);
    c->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(server.serverPort())), {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.log.contains("closed"); }, kWaitMs));
    EXPECT_EQ(c->closeCode(), 1000);
    // As the pane does: the connection goes the moment it ends.
    c.reset();
    // The client's answer came, and its socket still waits for the server to
    // end the TCP connection.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames.size() >= 8; }, kWaitMs));
    EXPECT_EQ(std::uint8_t(frames[0]), 0x88);
    EXPECT_EQ(peer->state(), QAbstractSocket::ConnectedState);
    // The server's end of the connection stays open past the test, until the
    // process ends.
    ASSERT_GE(::dup(int(peer->socketDescriptor())), 0);
}

}  // namespace
}  // namespace vk::net
