#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

class QTcpSocket;

namespace vk::net {

// Cuts the byte stream a WebSocket server sends into messages. Payloads
// are checked against the limits from the frame header, before anything is
// kept: a message over its limit ends the connection at the header that
// takes it there. Server frames come unmasked; anything else the protocol
// forbids ends the connection.
class WsFrameReader {
public:
    enum class Opcode : std::uint8_t {
        Continuation = 0x0,
        Text = 0x1,
        Binary = 0x2,
        Close = 0x8,
        Ping = 0x9,
        Pong = 0xA,
    };
    // The close codes the reader ends a connection with; 0 while it goes on.
    static constexpr int kProtocolError = 1002;
    static constexpr int kInvalidText = 1007;
    static constexpr int kTooBig = 1009;

    struct Limits {
        qint64 maxBinaryBytes;
        qint64 maxTextBytes;
    };
    // Each returns false when the reader must stop at once (the connection
    // went away in the handler).
    struct Handlers {
        std::function<bool(Opcode, QByteArray)> message;  // a whole text or binary message
        std::function<bool(Opcode, QByteArray)> control;  // close, ping or pong
    };

    WsFrameReader(Limits limits, Handlers handlers) : limits_(limits), handlers_(std::move(handlers)) {}

    // Reads the bytes as the continuation of the stream. Returns false when
    // a handler stopped it or the stream broke the protocol (then error()
    // tells the close code and errorText() why).
    bool feed(QByteArrayView bytes);
    // How much of the last feed was read: all of it, unless a handler
    // stopped it, then up to the end of the frame it stopped after. The rest
    // may be fed later as the stream's continuation.
    qsizetype consumed() const { return consumed_; }
    int error() const { return error_; }
    const QString& errorText() const { return errorText_; }

private:
    bool fail(int code, const char* why);
    bool stopped(qsizetype at);
    qint64 limitOf(Opcode opcode) const {
        return opcode == Opcode::Text ? limits_.maxTextBytes : limits_.maxBinaryBytes;
    }
    bool startFrame();
    bool endFrame();
    bool checkText(bool whole);

    Limits limits_;
    Handlers handlers_;
    int error_ = 0;
    QString errorText_;
    qsizetype consumed_ = 0;

    QByteArray header_;  // the frame header read so far
    bool inFrame_ = false;
    bool fin_ = false;
    Opcode opcode_ = Opcode::Continuation;
    qint64 remaining_ = 0;  // payload bytes of the frame still to come

    // The data message under way, if any.
    bool inMessage_ = false;
    Opcode messageOpcode_ = Opcode::Binary;
    QByteArray message_;
    qsizetype checked_ = 0;  // the bytes of a text message known to be UTF-8
    QByteArray controlPayload_;
};

// The client side of a WebSocket connection over TCP (ws://) or TLS
// (wss://). The upgrade request carries the headers given to open, the
// answer must be 101 with the right accept key and a head of at most
// kMaxHeadBytes; redirects are not followed. Each event-loop turn it takes
// what has arrived, up to kReadTurnBytes, and hands it to the frame reader
// in slices of kReadSliceBytes, so that a large message is put together a
// slice at a time and never held whole in one piece of work; a turn hands
// over at most kTurnFrames frames, the rest waits for the next. It reads ahead
// of its receivers: a pane that is slower than the server for a while keeps
// the backlog itself, while the server, whose ring holds little, would move
// on past what waits for a socket that is not read.
//
// The upgrade answer may name no extension and no subprotocol the request
// did not offer. A connection ends with a close frame: the answer to the
// server's, or the code of what the server broke. Once that frame is
// written the TCP socket goes on alone, reading and dropping whatever still
// comes, until the server ends the TCP connection or kCloseWaitMs have
// passed; aborting or deleting the connection from then on no longer cuts
// the frame off.
class WsConnection : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kReadSliceBytes = qint64(64) << 10;
    // Each byte a turn takes is copied from the kernel into the socket's
    // buffer, then into a slice, and kept in messages once more, in memory
    // new to the process while a backlog grows: on a machine short of cores
    // a turn of 1 MiB took 57 ms of CPU, most of it faulting pages in. A
    // quarter of that is still more than a flood brings in between two
    // turns of a pane that draws it.
    static constexpr qint64 kReadTurnBytes = qint64(256) << 10;
    // The most frames a turn hands over: a flood of small messages, each
    // with its own work in the receivers, waits for the next turns instead.
    static constexpr int kTurnFrames = 1024;
    static constexpr qsizetype kMaxHeadBytes = 16 << 10;
    // How long the server has to end the TCP connection after the closing
    // frames, as it should; then the client ends it.
    static constexpr int kCloseWaitMs = 2000;

    using Header = std::pair<QByteArray, QByteArray>;

    explicit WsConnection(WsFrameReader::Limits limits, QObject* parent = nullptr);
    ~WsConnection() override;

    void open(const QUrl& url, const QList<Header>& headers);
    void sendText(const QByteArray& utf8);
    void sendBinary(const QByteArray& bytes);
    void ping(const QByteArray& payload = {});
    // Drops the connection without a closing handshake (a close frame
    // already written still goes out); no signal follows.
    void abort();
    // While paused nothing more is read: no message comes after the one
    // whose receiver paused, the server's bytes wait in the socket, and the
    // kernel's window holds the server back.
    void setReadPaused(bool paused);

    bool isOpen() const { return state_ == State::Open; }
    QString errorString() const { return errorString_; }
    int closeCode() const { return closeCode_; }
    QString closeReason() const { return closeReason_; }

signals:
    void connected();
    void textMessage(const QByteArray& utf8);
    void binaryMessage(const QByteArray& bytes);
    void pong(const QByteArray& payload);
    // The connect or the upgrade failed; errorString says why.
    void errorOccurred();
    // The open connection ended: closed by either side, broken or cut.
    void disconnected();

private:
    enum class State { Idle, Connecting, Handshake, Open, Closed };

    void onSocketConnected();
    void onReadyRead();
    void drain();
    void queueDrain();
    bool feedReader(QByteArrayView bytes);
    bool goOn();
    void onSocketGone(const QString& why);
    bool readHead();
    bool onMessage(WsFrameReader::Opcode opcode, QByteArray payload);
    bool onControl(WsFrameReader::Opcode opcode, const QByteArray& payload);
    void onServerClose(const QByteArray& payload);
    void sendFrame(WsFrameReader::Opcode opcode, QByteArrayView payload);
    void failUpgrade(const QString& why);
    QString unofferedChoice(const QList<QByteArray>& extensions, const QList<QByteArray>& protocols) const;
    void close(int code, const QString& reason);
    void endWithClose(QByteArrayView payload);
    void letSocketFinishClosing();

    WsFrameReader reader_;
    QTcpSocket* socket_ = nullptr;
    State state_ = State::Idle;
    QUrl url_;
    QList<Header> headers_;
    QByteArray key_;
    QByteArray head_;
    QByteArray slice_;     // what one read takes from the socket
    QByteArray leftover_;  // read but not yet fed: the turn ended inside a slice
    int turnFrames_ = 0;
    bool drainQueued_ = false;
    bool draining_ = false;
    bool paused_ = false;
    // The socket closed or broke while open; disconnected follows once what
    // it had received is read.
    bool socketGone_ = false;
    QString errorString_;
    int closeCode_ = 0;
    QString closeReason_;
};

}  // namespace vk::net
