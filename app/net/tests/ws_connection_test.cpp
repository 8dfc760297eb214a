#include <gtest/gtest.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include "net/tests/ws_test_support.h"
#include "net/ws_connection.h"

// The WebSocket client: the frame reader on hand-made byte streams, and the
// connection against a real WebSocket server and against a TCP server that
// answers the upgrade and writes frames by hand.
namespace vk::net {
namespace {

using Opcode = WsFrameReader::Opcode;
using test::FakeWsServer;
using test::kWaitMs;

// A server frame: unmasked unless a mask is given; `wideLength` writes the
// length in the 64-bit form whatever it is.
QByteArray frameBytes(std::uint8_t first, QByteArrayView payload, bool masked = false, bool wideLength = false,
                      quint64 claimedLength = ~quint64(0)) {
    const quint64 n = claimedLength == ~quint64(0) ? quint64(payload.size()) : claimedLength;
    QByteArray out;
    out.append(char(first));
    const char maskBit = masked ? char(0x80) : char(0);
    if (n < 126 && !wideLength) {
        out.append(char(maskBit | char(n)));
    } else if (n <= 0xFFFF && !wideLength) {
        out.append(char(maskBit | 126)).append(char(n >> 8)).append(char(n & 0xFF));
    } else {
        out.append(char(maskBit | 127));
        for (int shift = 56; shift >= 0; shift -= 8) out.append(char((n >> shift) & 0xFF));
    }
    if (masked) out.append("\x01\x02\x03\x04", 4);
    for (qsizetype i = 0; i < payload.size(); ++i)
        out.append(masked ? char(payload[i] ^ "\x01\x02\x03\x04"[i & 3]) : payload[i]);
    return out;
}

QByteArray frameBytes(Opcode op, QByteArrayView payload, bool fin = true) {
    return frameBytes(std::uint8_t((fin ? 0x80 : 0) | std::uint8_t(op)), payload);
}

struct Recorded {
    QList<std::pair<Opcode, QByteArray>> messages;
    QList<std::pair<Opcode, QByteArray>> controls;
    int skipped = 0;
};

WsFrameReader makeReader(Recorded& r, qint64 maxBinary = 1 << 20, qint64 maxText = 1 << 10) {
    return WsFrameReader({maxBinary, maxText}, {[&r](Opcode op, QByteArray p) {
                                                    r.messages.append({op, std::move(p)});
                                                    return true;
                                                },
                                                [&r](Opcode op, QByteArray p) {
                                                    r.controls.append({op, std::move(p)});
                                                    return true;
                                                },
                                                [&r] {
                                                    ++r.skipped;
                                                    return true;
                                                }});
}

TEST(WsFrameReader, FragmentedMessagesComeWholeWithControlFramesBetweenTheirPieces) {
    const QByteArray stream =
        frameBytes(Opcode::Text, "hel", false) + frameBytes(Opcode::Ping, "p1") +
        frameBytes(Opcode::Continuation, "lo \xc3", false) + frameBytes(Opcode::Continuation, "\xa9") +
        frameBytes(Opcode::Binary, {}) + frameBytes(Opcode::Binary, QByteArray(70000, 'b'), false) +
        frameBytes(Opcode::Continuation, "end") + frameBytes(Opcode::Text, "\xf0\x9f", false) +
        frameBytes(Opcode::Continuation, "\x98", false) + frameBytes(Opcode::Continuation, "\x80!");
    // Whole, and one byte at a time: a header or payload cut anywhere.
    for (const qsizetype piece : {stream.size(), qsizetype(1), qsizetype(7)}) {
        SCOPED_TRACE(piece);
        Recorded r;
        WsFrameReader reader = makeReader(r);
        for (qsizetype at = 0; at < stream.size(); at += piece) ASSERT_TRUE(reader.feed(stream.mid(at, piece)));
        ASSERT_EQ(r.messages.size(), 4);
        EXPECT_EQ(r.messages[0], std::make_pair(Opcode::Text, QByteArray("hello \xc3\xa9")));
        EXPECT_EQ(r.messages[1], std::make_pair(Opcode::Binary, QByteArray()));
        EXPECT_EQ(r.messages[2], std::make_pair(Opcode::Binary, QByteArray(70000, 'b') + "end"));
        EXPECT_EQ(r.messages[3], std::make_pair(Opcode::Text, QByteArray("\xf0\x9f\x98\x80!")));
        EXPECT_EQ(r.controls, (QList<std::pair<Opcode, QByteArray>>{{Opcode::Ping, "p1"}}));
    }
}

TEST(WsFrameReader, ATextOverItsLimitIsReadPastAndTheNextMessageComes) {
    Recorded r;
    WsFrameReader reader = makeReader(r, 1 << 20, 8);
    ASSERT_TRUE(reader.feed(frameBytes(Opcode::Text, "12345", false) + frameBytes(Opcode::Continuation, "6789")));
    ASSERT_TRUE(reader.feed(frameBytes(Opcode::Text, "12345678") + frameBytes(Opcode::Text, QByteArray(40, 'x'))));
    EXPECT_EQ(r.skipped, 2);
    EXPECT_EQ(r.messages, (QList<std::pair<Opcode, QByteArray>>{{Opcode::Text, "12345678"}}));
}

TEST(WsFrameReader, StreamsThatBreakTheProtocolEndIt) {
    struct Case {
        const char* what;
        QByteArray bytes;
        int code;
    };
    const Case cases[] = {
        {"masked", frameBytes(0x82, "abc", true), WsFrameReader::kProtocolError},
        {"reserved bit", frameBytes(0xC2, "abc"), WsFrameReader::kProtocolError},
        {"unknown opcode", frameBytes(0x83, "abc"), WsFrameReader::kProtocolError},
        {"unknown control opcode", frameBytes(0x8B, ""), WsFrameReader::kProtocolError},
        {"long ping", frameBytes(Opcode::Ping, QByteArray(126, 'p')), WsFrameReader::kProtocolError},
        {"fragmented ping", frameBytes(Opcode::Ping, "p", false), WsFrameReader::kProtocolError},
        {"lone continuation", frameBytes(Opcode::Continuation, "c"), WsFrameReader::kProtocolError},
        {"message inside a message", frameBytes(Opcode::Text, "a", false) + frameBytes(Opcode::Text, "b"),
         WsFrameReader::kProtocolError},
        {"text not UTF-8", frameBytes(Opcode::Text, "a\xff"), WsFrameReader::kInvalidText},
        // Text is checked as it comes: a character split between fragments
        // is judged whole, a bad one early in a long message ends it there.
        {"text ending inside a character", frameBytes(Opcode::Text, "a\xe2\x82"), WsFrameReader::kInvalidText},
        {"surrogate split between fragments",
         frameBytes(Opcode::Text, "a\xed", false) + frameBytes(Opcode::Continuation, "\xa0\x80"),
         WsFrameReader::kInvalidText},
        {"overlong split between fragments",
         frameBytes(Opcode::Text, "\xe0", false) + frameBytes(Opcode::Continuation, "\x80\xaf"),
         WsFrameReader::kInvalidText},
        {"bad byte in the first of many fragments",
         frameBytes(Opcode::Text, "ok\xff", false) + frameBytes(Opcode::Continuation, "more", false),
         WsFrameReader::kInvalidText},
        {"binary over the limit", frameBytes(Opcode::Binary, QByteArray((1 << 20) + 1, 'b')), WsFrameReader::kTooBig},
        {"fragments over the limit",
         frameBytes(Opcode::Binary, QByteArray(1 << 19, 'b'), false) +
             frameBytes(Opcode::Continuation, QByteArray((1 << 19) + 1, 'b')),
         WsFrameReader::kTooBig},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorded r;
        WsFrameReader reader = makeReader(r);
        EXPECT_FALSE(reader.feed(c.bytes));
        EXPECT_EQ(reader.error(), c.code);
        EXPECT_TRUE(r.messages.isEmpty());
        EXPECT_FALSE(reader.feed(frameBytes(Opcode::Binary, "after"))) << "nothing is read after the error";
        EXPECT_TRUE(r.messages.isEmpty());
    }
}

TEST(WsFrameReader, AnOversizedLengthIsRefusedFromTheHeaderAlone) {
    // Only the header: the refusal cannot wait for (or make room for) the
    // payload it announces.
    for (const quint64 claimed : {quint64(1) << 62, quint64(1) << 63, ~quint64(0) - 1, quint64((1 << 20) + 1)}) {
        SCOPED_TRACE(claimed);
        Recorded r;
        WsFrameReader reader = makeReader(r);
        EXPECT_FALSE(reader.feed(frameBytes(0x82, {}, false, true, claimed)));
        EXPECT_NE(reader.error(), 0);
    }
    // A text that long is read past instead.
    Recorded r;
    WsFrameReader reader = makeReader(r);
    EXPECT_TRUE(reader.feed(frameBytes(0x81, {}, false, true, quint64(1) << 40)));
    EXPECT_EQ(reader.error(), 0);
}

// A TCP server that answers the upgrade with what the test gives (by
// default a valid 101) and then lets the test write raw bytes.
class HandMadeServer {
public:
    HandMadeServer() {
        if (!server_.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("cannot listen");
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            socket = server_.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this] {
                received += socket->readAll();
                const qsizetype end = received.indexOf("\r\n\r\n");
                if (answered || end < 0) return;
                answered = true;
                request = received.left(end);
                received.remove(0, end + 4);
                socket->write(answer ? answer(request) : switching(request));
            });
        });
    }
    static QByteArray acceptOf(const QByteArray& request) {
        QByteArray key;
        for (const QByteArray& line : request.split('\n'))
            if (line.toLower().startsWith("sec-websocket-key:")) key = line.mid(18).trimmed();
        return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
            .toBase64();
    }
    static QByteArray switching(const QByteArray& request) {
        return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: " +
               acceptOf(request) + "\r\n\r\n";
    }
    QString url() const { return QStringLiteral("ws://127.0.0.1:%1/ws?x=1").arg(server_.serverPort()); }

    std::function<QByteArray(const QByteArray&)> answer;
    QTcpSocket* socket = nullptr;
    QByteArray request;
    QByteArray received;  // after the request head
    bool answered = false;

private:
    QTcpServer server_;
};

struct Client {
    explicit Client(qint64 maxBinary = qint64(128) << 20, qint64 maxText = qint64(16) << 20)
        : connection({maxBinary, maxText}) {
        QObject::connect(&connection, &WsConnection::connected, [this] { opened = true; });
        QObject::connect(&connection, &WsConnection::textMessage, [this](const QByteArray& t) { texts << t; });
        QObject::connect(&connection, &WsConnection::binaryMessage, [this](const QByteArray& b) { binaries << b; });
        QObject::connect(&connection, &WsConnection::pong, [this](const QByteArray&) { ++pongs; });
        QObject::connect(&connection, &WsConnection::errorOccurred, [this] { ++errors; });
        QObject::connect(&connection, &WsConnection::disconnected, [this] { ++closes; });
    }
    bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, kWaitMs); }

    WsConnection connection;
    bool opened = false;
    QList<QByteArray> texts;
    QList<QByteArray> binaries;
    int pongs = 0;
    int errors = 0;
    int closes = 0;
};

TEST(WsConnection, MessagesBothWaysPingsAndLargeMessagesWithARealServer) {
    FakeWsServer server;
    Client c;
    c.connection.open(QUrl(server.url()), {{"Authorization", "Bearer t0k"}, {"Accept-Language", "de"}});
    ASSERT_TRUE(server.waitForPeers(1));
    ASSERT_TRUE(c.waitFor([&] { return c.opened; }));
    FakeWsServer::Peer& p = server.last();
    EXPECT_EQ(p.request.rawHeader("Authorization"), "Bearer t0k");
    EXPECT_EQ(p.request.rawHeader("Accept-Language"), "de");
    EXPECT_EQ(p.request.url().path(), QStringLiteral("/ws"));

    // The server refuses unmasked client frames, so arriving shows the mask.
    c.connection.sendText("h\xc3\xa9llo");
    c.connection.sendBinary(QByteArray(200000, 'k'));
    ASSERT_TRUE(p.waitForTexts(1));
    ASSERT_TRUE(p.waitForBinaries(1));
    EXPECT_EQ(p.texts[0], QStringLiteral("h\u00e9llo"));
    EXPECT_EQ(p.binaries[0], QByteArray(200000, 'k'));

    EXPECT_TRUE(p.sync()) << "the server's ping is answered";
    c.connection.ping("c1");
    ASSERT_TRUE(c.waitFor([&] { return c.pongs == 1; }));

    // Far larger than a read slice, whole, in order, in one frame or many.
    QByteArray big(16 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i) big[i] = char(i * 7 + (i >> 16));
    const QByteArray mid = big.left(1 << 20);
    p.binary(big);
    p.socket->setOutgoingFrameSize(300000);
    p.binary(mid);
    p.text(QStringLiteral("after"));
    ASSERT_TRUE(c.waitFor([&] { return c.texts.size() == 1; }));
    ASSERT_EQ(c.binaries.size(), 2);
    EXPECT_TRUE(c.binaries[0] == big);
    EXPECT_TRUE(c.binaries[1] == mid);
    EXPECT_EQ(c.texts[0], "after");

    p.socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("bye"));
    ASSERT_TRUE(c.waitFor([&] { return c.closes == 1; }));
    EXPECT_EQ(c.connection.closeCode(), 1001);
    EXPECT_EQ(c.connection.closeReason(), QStringLiteral("bye"));
    EXPECT_EQ(c.errors, 0);
}

TEST(WsConnection, AFrameTheProtocolForbidsClosesTheConnectionWithItsCode) {
    const struct {
        const char* what;
        QByteArray bytes;
        int code;
    } cases[] = {
        {"masked", frameBytes(0x82, "abc", true), 1002},
        {"oversized", frameBytes(0x82, {}, false, true, quint64(1) << 62), 1009},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        HandMadeServer server;
        Client c;
        c.connection.open(QUrl(server.url()), {});
        ASSERT_TRUE(c.waitFor([&] { return c.opened; }));
        EXPECT_TRUE(server.request.startsWith("GET /ws?x=1 HTTP/1.1\r\n"));
        server.socket->write(frameBytes(Opcode::Text, "first") + k.bytes + frameBytes(Opcode::Text, "never"));
        ASSERT_TRUE(c.waitFor([&] { return c.closes == 1; }));
        EXPECT_EQ(c.connection.closeCode(), k.code);
        EXPECT_EQ(c.texts, QList<QByteArray>{"first"});
        // The close frame the client sent, masked, carrying the code.
        ASSERT_TRUE(c.waitFor([&] { return server.received.size() >= 8; }));
        const QByteArray& f = server.received;
        EXPECT_EQ(std::uint8_t(f[0]), 0x88);
        EXPECT_TRUE(std::uint8_t(f[1]) & 0x80);
        EXPECT_EQ(((std::uint8_t(f[6]) ^ std::uint8_t(f[2])) << 8) | (std::uint8_t(f[7]) ^ std::uint8_t(f[3])), k.code);
        EXPECT_TRUE(c.waitFor([&] { return server.socket->state() == QAbstractSocket::UnconnectedState; }));
    }
}

TEST(WsConnection, WhileReadingIsPausedNothingComesAndWhatCameBeforeACloseStillComesFirst) {
    HandMadeServer server;
    Client c;
    qsizetype textsAtClose = -1;
    QObject::connect(&c.connection, &WsConnection::disconnected, [&] { textsAtClose = c.texts.size(); });
    c.connection.open(QUrl(server.url()), {});
    ASSERT_TRUE(c.waitFor([&] { return c.opened; }));
    server.socket->write(frameBytes(Opcode::Text, "before"));
    ASSERT_TRUE(c.waitFor([&] { return c.texts.size() == 1; }));

    c.connection.setReadPaused(true);
    server.socket->write(frameBytes(Opcode::Text, "one") + frameBytes(Opcode::Binary, QByteArray(100000, 'b')) +
                         frameBytes(Opcode::Text, "two"));
    server.socket->disconnectFromHost();
    // The client's socket has seen the end of the stream.
    auto* tcp = c.connection.findChild<QTcpSocket*>();
    ASSERT_NE(tcp, nullptr);
    ASSERT_TRUE(c.waitFor([&] { return tcp->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(c.texts.size(), 1);
    EXPECT_TRUE(c.binaries.isEmpty());
    EXPECT_EQ(c.closes, 0);

    c.connection.setReadPaused(false);
    ASSERT_TRUE(c.waitFor([&] { return c.closes == 1; }));
    EXPECT_EQ(c.texts, (QList<QByteArray>{"before", "one", "two"}));
    EXPECT_EQ(c.binaries, QList<QByteArray>{QByteArray(100000, 'b')});
    EXPECT_EQ(textsAtClose, 3);
    EXPECT_EQ(c.connection.closeCode(), 1006);
    EXPECT_EQ(c.errors, 0);
}

// However small the messages, a turn hands over a bounded number of frames
// and leaves the rest, in order, to the next turns.
TEST(WsConnection, AFloodOfSmallFramesIsHandedOverAFewAtATurn) {
    HandMadeServer server;
    Client c;
    c.connection.open(QUrl(server.url()), {});
    ASSERT_TRUE(c.waitFor([&] { return c.opened; }));
    auto* tcp = c.connection.findChild<QTcpSocket*>();
    ASSERT_NE(tcp, nullptr);

    // All of it in the client's socket before any is read.
    c.connection.setReadPaused(true);
    constexpr int kFrames = 3 * WsConnection::kTurnFrames + 10;
    QByteArray stream;
    QList<QByteArray> sent;
    for (int i = 0; i < kFrames; ++i) {
        sent << QByteArray::number(i);
        stream += i % 3 == 2 ? frameBytes(Opcode::Ping, sent.last()) : frameBytes(Opcode::Text, sent.last());
    }
    server.socket->write(stream);
    ASSERT_TRUE(c.waitFor([&] { return tcp->bytesAvailable() == stream.size(); }));

    qsizetype atTheNextTurn = -1;
    QObject::connect(&c.connection, &WsConnection::textMessage, [&] {
        if (c.texts.size() == 1) QTimer::singleShot(0, [&] { atTheNextTurn = c.texts.size(); });
    });
    c.connection.setReadPaused(false);
    ASSERT_TRUE(c.waitFor([&] { return atTheNextTurn >= 0; }));
    ASSERT_TRUE(c.waitFor([&] { return c.texts.size() == kFrames - kFrames / 3; }));
    // The pings count too: a third of the first turn's frames were pings.
    EXPECT_EQ(atTheNextTurn, WsConnection::kTurnFrames - WsConnection::kTurnFrames / 3);
    QList<QByteArray> texts;
    for (int i = 0; i < kFrames; ++i)
        if (i % 3 != 2) texts << sent[i];
    EXPECT_EQ(c.texts, texts);
    EXPECT_EQ(c.closes, 0);
}

TEST(WsConnection, AnUpgradeTheServerDoesNotCompleteIsAnError) {
    const QByteArray huge = "HTTP/1.1 101 Switching Protocols\r\nX-Pad: " + QByteArray(20 << 10, 'p') + "\r\n\r\n";
    const struct {
        const char* what;
        std::function<QByteArray(const QByteArray&)> answer;
        const char* error;
    } cases[] = {
        {"refused", [](const QByteArray&) { return QByteArray("HTTP/1.1 401 Unauthorized\r\n\r\n"); }, "401"},
        {"redirected",
         [](const QByteArray&) { return QByteArray("HTTP/1.1 302 Found\r\nLocation: ws://elsewhere/\r\n\r\n"); },
         "302"},
        {"wrong accept",
         [](const QByteArray&) {
             return QByteArray(
                 "HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Accept: AAAA\r\n\r\n");
         },
         "not valid"},
        {"head too long", [huge](const QByteArray&) { return huge; }, "too long"},
        {"not HTTP", [](const QByteArray&) { return QByteArray("SSH-2.0\r\n\r\n"); }, "HTTP"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        HandMadeServer server;
        server.answer = k.answer;
        Client c;
        c.connection.open(QUrl(server.url()), {});
        ASSERT_TRUE(c.waitFor([&] { return c.errors == 1; }));
        EXPECT_FALSE(c.opened);
        EXPECT_EQ(c.closes, 0);
        EXPECT_TRUE(c.connection.errorString().contains(QLatin1String(k.error)))
            << c.connection.errorString().toStdString();
    }
    // Nobody listening.
    quint16 port;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    Client c;
    c.connection.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)), {});
    ASSERT_TRUE(c.waitFor([&] { return c.errors == 1; }));
    EXPECT_FALSE(c.opened);
}

}  // namespace
}  // namespace vk::net
