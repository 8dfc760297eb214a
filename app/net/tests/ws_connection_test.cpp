#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <QtCore/QCryptographicHash>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include "net/server_client.h"
#include "net/tests/ws_test_support.h"
#include "net/ws_connection.h"

// The WebSocket client: the frame reader on hand-made byte streams, and the
// connection against a real WebSocket server and against a TCP server that
// answers the upgrade, writes frames by hand and reads the client's.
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
};

WsFrameReader makeReader(Recorded& r, qint64 maxBinary = 1 << 20, qint64 maxText = 1 << 10) {
    return WsFrameReader({maxBinary, maxText}, {[&r](Opcode op, QByteArray p) {
                                                    r.messages.append({op, std::move(p)});
                                                    return true;
                                                },
                                                [&r](Opcode op, QByteArray p) {
                                                    r.controls.append({op, std::move(p)});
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

TEST(WsFrameReader, MessagesUpToTheirLimitsComeWhole) {
    Recorded r;
    WsFrameReader reader = makeReader(r, 16, 8);
    ASSERT_TRUE(reader.feed(frameBytes(Opcode::Text, "1234", false) + frameBytes(Opcode::Continuation, "5678") +
                            frameBytes(Opcode::Binary, QByteArray(16, 'b'))));
    EXPECT_EQ(r.messages, (QList<std::pair<Opcode, QByteArray>>{{Opcode::Text, "12345678"},
                                                                {Opcode::Binary, QByteArray(16, 'b')}}));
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
        {"text over the limit", frameBytes(Opcode::Text, QByteArray((1 << 10) + 1, 't')), WsFrameReader::kTooBig},
        {"text fragments over the limit",
         frameBytes(Opcode::Text, QByteArray(1 << 9, 't'), false) +
             frameBytes(Opcode::Continuation, QByteArray((1 << 9) + 1, 't')),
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
    for (const std::uint8_t first : {std::uint8_t(0x82), std::uint8_t(0x81)}) {
        for (const quint64 claimed : {quint64(1) << 62, quint64(1) << 63, ~quint64(0) - 1, quint64((1 << 20) + 1)}) {
            SCOPED_TRACE(::testing::Message() << int(first) << " " << claimed);
            Recorded r;
            WsFrameReader reader = makeReader(r);
            EXPECT_FALSE(reader.feed(frameBytes(first, {}, false, true, claimed)));
            EXPECT_NE(reader.error(), 0);
        }
    }
}

// A TCP server that answers the upgrade with what the test gives (by
// default a valid 101), then lets the test write raw bytes and read the
// frames the client sent.
class HandMadeServer {
public:
    // A frame from the client, its payload unmasked.
    struct ClientFrame {
        std::uint8_t first;
        bool masked;
        QByteArray mask;
        QByteArray payload;
        Opcode opcode() const { return Opcode(first & 0x0F); }
    };

    HandMadeServer() {
        if (!server_.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("cannot listen");
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            socket = server_.nextPendingConnection();
            QObject::connect(socket, &QAbstractSocket::disconnected, socket, [this] { gone = true; });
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
    quint16 port() const { return server_.serverPort(); }

    // The whole frames among what the client sent.
    QList<ClientFrame> frames() const {
        QList<ClientFrame> out;
        const auto at = [this](qsizetype i) { return std::uint8_t(received[i]); };
        qsizetype i = 0;
        while (received.size() - i >= 2) {
            ClientFrame f{at(i), (at(i + 1) & 0x80) != 0, {}, {}};
            quint64 len = at(i + 1) & 0x7F;
            qsizetype head = 2;
            const int lengthBytes = len == 126 ? 2 : len == 127 ? 8 : 0;
            if (received.size() - i < head + lengthBytes) break;
            if (lengthBytes) len = 0;
            for (int k = 0; k < lengthBytes; ++k) len = (len << 8) | at(i + head + k);
            head += lengthBytes;
            if (f.masked) {
                if (received.size() - i < head + 4) break;
                f.mask = received.mid(i + head, 4);
                head += 4;
            }
            if (quint64(received.size() - i - head) < len) break;
            f.payload = received.mid(i + head, qsizetype(len));
            if (f.masked)
                for (qsizetype k = 0; k < f.payload.size(); ++k) f.payload[k] = char(f.payload[k] ^ f.mask[k & 3]);
            out << f;
            i += head + qsizetype(len);
        }
        return out;
    }
    bool hasClose() const {
        const QList<ClientFrame> all = frames();
        return std::any_of(all.begin(), all.end(), [](const ClientFrame& f) { return f.opcode() == Opcode::Close; });
    }

    std::function<QByteArray(const QByteArray&)> answer;
    QTcpSocket* socket = nullptr;
    QByteArray request;
    QByteArray received;  // after the request head
    bool answered = false;
    bool gone = false;  // the client ended the TCP connection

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

QByteArray closeBytes(int code, QByteArrayView reason = {}) {
    QByteArray payload;
    payload.append(char(code >> 8)).append(char(code & 0xFF)).append(reason);
    return frameBytes(Opcode::Close, payload);
}

// The pane's connection, as the panes drive it, against a server that writes
// raw frames after its welcome. Every case calls for one close frame from the
// client, masked, as its last frame: an echo of a valid close code without
// the reason (an empty close for an empty one), or the code of the fault with
// a reason that says what it was; then the pane is disconnected.
TEST(WsConnection, ThePaneEndsEveryConnectionWithTheCloseFrameTheProtocolAsksFor) {
    constexpr int kEmpty = -1;  // an empty close frame
    const qint64 textLimit = ServerClient::kMaxControlBytes;
    const QByteArray halfText(textLimit / 2, 'x');
    struct Case {
        std::string what;
        QByteArray bytes;
        int code;
        bool answer;  // an answer to the server's close: no reason
    };
    QList<Case> cases = {
        {"empty close", frameBytes(Opcode::Close, {}), kEmpty, true},
        {"close with a UTF-8 reason", closeBytes(1000, "\xe3\x81\x95\xe3\x82\x88\xe3\x81\xaa\xe3\x82\x89"), 1000, true},
        {"close between fragments",
         frameBytes(Opcode::Text, "par", false) + closeBytes(1001) + frameBytes(Opcode::Continuation, "t"), 1001, true},
        {"close after a ping", frameBytes(Opcode::Ping, "p") + closeBytes(1000, "bye"), 1000, true},
        {"close of one byte", frameBytes(Opcode::Close, "\x03"), 1002, false},
        {"close reason not UTF-8", closeBytes(1000, "ok\xff"), 1007, false},
        {"close reason a lone surrogate", closeBytes(1001, "\xed\xa0\x80"), 1007, false},
        {"masked frame", frameBytes(0x82, "abc", true), 1002, false},
        {"reserved bit 1", frameBytes(0xC1, "abc"), 1002, false},
        {"reserved bit 2", frameBytes(0xA1, "abc"), 1002, false},
        {"reserved bit 3", frameBytes(0x91, "abc"), 1002, false},
        {"reserved data opcode", frameBytes(0x83, "abc"), 1002, false},
        {"reserved control opcode", frameBytes(0x8B, ""), 1002, false},
        {"ping of 126 bytes", frameBytes(Opcode::Ping, QByteArray(126, 'p')), 1002, false},
        {"fragmented ping", frameBytes(Opcode::Ping, "p", false), 1002, false},
        {"fragmented close", frameBytes(Opcode::Close, "\x03\xe8", false), 1002, false},
        {"lone continuation", frameBytes(Opcode::Continuation, "c"), 1002, false},
        {"text inside a fragmented text", frameBytes(Opcode::Text, "a", false) + frameBytes(Opcode::Text, "b"), 1002,
         false},
        {"length with its top bit set", frameBytes(0x82, {}, false, true, quint64(1) << 63), 1002, false},
        {"text not UTF-8", frameBytes(Opcode::Text, "a\xff"), 1007, false},
        {"text split inside a character that is not one",
         frameBytes(Opcode::Text, "a\xed", false) + frameBytes(Opcode::Continuation, "\xa0\x80"), 1007, false},
        // Only the header of each: the client ends it there, without waiting
        // for a payload that does not come.
        {"binary over its limit, then nothing", frameBytes(0x82, {}, false, false, ServerClient::kMaxMessageBytes + 1),
         1009, false},
        {"text over its limit, then nothing", frameBytes(0x81, "abc", false, false, quint64(textLimit) + 1), 1009,
         false},
        {"text fragments over its limit, then nothing",
         frameBytes(Opcode::Text, halfText, false) +
             frameBytes(0x00, {}, false, false, quint64(textLimit) - quint64(halfText.size()) + 1),
         1009, false},
    };
    for (const int code :
         {1000, 1001, 1002, 1003, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1014, 3000, 3999, 4000, 4999})
        cases.append({"close " + std::to_string(code), closeBytes(code, "why"), code, true});
    // Codes no endpoint may send: each is itself a protocol error.
    for (const int code : {0, 999, 1004, 1005, 1006, 1015, 1016, 1100, 2000, 2999, 5000, 65535})
        cases.append({"close " + std::to_string(code), closeBytes(code), 1002, false});

    QSet<QByteArray> masks;
    // One case: a failed assertion ends it, not the table.
    const auto run = [&masks](const Case& k) {
        HandMadeServer server;
        auto timers = std::make_shared<test::FakeTimers>();
        ServerClient client(
            {QStringLiteral("ws://127.0.0.1:%1/ws").arg(server.port()), QStringLiteral("t0k"), false, timers});
        client.connect();
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.answered; }, kWaitMs));
        server.socket->write(
            frameBytes(Opcode::Text, R"({"type":"welcome","protocol":1,"server":"velkaro","features":["raw"]})"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() == ConnState::Connected; }, kWaitMs));

        server.socket->write(k.bytes);
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasClose() || server.gone; }, kWaitMs));
        const QList<HandMadeServer::ClientFrame> frames = server.frames();
        ASSERT_FALSE(frames.isEmpty()) << "no close frame reached the server";
        const HandMadeServer::ClientFrame& close = frames.last();
        ASSERT_EQ(close.first, 0x88);
        for (const auto& f : frames.first(frames.size() - 1)) EXPECT_EQ(f.opcode(), Opcode::Pong);
        EXPECT_TRUE(close.masked);
        masks << close.mask;
        if (k.code == kEmpty) {
            EXPECT_TRUE(close.payload.isEmpty());
        } else {
            ASSERT_GE(close.payload.size(), 2);
            EXPECT_EQ((std::uint8_t(close.payload[0]) << 8) | std::uint8_t(close.payload[1]), k.code);
            const QByteArray reason = close.payload.mid(2);
            EXPECT_TRUE(QByteArrayView(reason).isValidUtf8());
            EXPECT_EQ(reason.isEmpty(), k.answer) << reason.toStdString();
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return client.state() == ConnState::Disconnected; }, kWaitMs));
        // The server ends the TCP connection, as it should after the close.
        server.socket->disconnectFromHost();
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.gone; }, kWaitMs));
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        run(k);
    }
    EXPECT_GT(masks.size(), cases.size() / 2) << "a fresh mask for each close frame";
}

// A server that neither answers the close nor ends the TCP connection
// holds nothing: the client ends it after a short wait.
TEST(WsConnection, AServerThatNeverEndsTheConnectionAfterTheCloseIsLeft) {
    for (const bool clientCloses : {false, true}) {
        SCOPED_TRACE(clientCloses);
        HandMadeServer server;
        Client c;
        // As the pane does: the connection goes the moment it ends.
        QObject::connect(&c.connection, &WsConnection::disconnected, [&c] { c.connection.abort(); });
        c.connection.open(QUrl(server.url()), {});
        ASSERT_TRUE(c.waitFor([&] { return c.opened; }));
        server.socket->write(clientCloses ? frameBytes(Opcode::Text, "a\xff") : closeBytes(1000));
        ASSERT_TRUE(c.waitFor([&] { return c.closes == 1; }));
        EXPECT_TRUE(c.waitFor([&] { return server.gone; }));
        ASSERT_TRUE(server.hasClose());
        EXPECT_EQ(c.connection.closeCode(), clientCloses ? 1007 : 1000);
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
    // A valid 101 that also names what the client did not offer.
    const auto choosing = [](QByteArray header) {
        return [header](const QByteArray& request) {
            QByteArray answer = HandMadeServer::switching(request);
            return answer.insert(answer.size() - 2, header + "\r\n");
        };
    };
    const struct {
        const char* what;
        std::function<QByteArray(const QByteArray&)> answer;
        const char* error;
        QList<WsConnection::Header> headers = {};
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
        {"an extension", choosing("Sec-WebSocket-Extensions: permessage-deflate"), "extension"},
        {"an empty extension", choosing("sec-websocket-extensions:"), "extension"},
        {"a subprotocol", choosing("Sec-WebSocket-Protocol: chat"), "subprotocol"},
        {"another subprotocol",
         choosing("Sec-WebSocket-Protocol: chat"),
         "subprotocol",
         {{"Sec-WebSocket-Protocol", "v1, v2"}}},
        {"two subprotocols",
         choosing("Sec-WebSocket-Protocol: v1\r\nSec-WebSocket-Protocol: v2"),
         "subprotocol",
         {{"Sec-WebSocket-Protocol", "v1, v2"}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        HandMadeServer server;
        server.answer = k.answer;
        Client c;
        c.connection.open(QUrl(server.url()), k.headers);
        ASSERT_TRUE(c.waitFor([&] { return c.errors == 1 || c.opened; }));
        EXPECT_FALSE(c.opened);
        EXPECT_EQ(c.errors, 1);
        EXPECT_EQ(c.closes, 0);
        EXPECT_TRUE(c.connection.errorString().contains(QLatin1String(k.error)))
            << c.connection.errorString().toStdString();
    }
    // The subprotocol it offered is taken.
    {
        HandMadeServer server;
        server.answer = choosing("Sec-WebSocket-Protocol: v2");
        Client c;
        c.connection.open(QUrl(server.url()), {{"Sec-WebSocket-Protocol", "v1, v2"}});
        ASSERT_TRUE(c.waitFor([&] { return c.errors == 1 || c.opened; }));
        EXPECT_TRUE(c.opened) << c.connection.errorString().toStdString();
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
