#include "net/ws_connection.h"

#include <algorithm>
#include <cstring>

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QRandomGenerator>
#include <QtCore/QScopedValueRollback>
#include <QtCore/QTimer>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpSocket>

namespace vk::net {
namespace {

using Opcode = WsFrameReader::Opcode;

constexpr qint64 kMaxControlPayload = 125;
constexpr const char kAcceptGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

bool isControl(Opcode op) { return (static_cast<std::uint8_t>(op) & 0x8) != 0; }

bool knownOpcode(std::uint8_t op) { return op <= 0x2 || (op >= 0x8 && op <= 0xA); }

// The length of a frame header from its first two bytes.
qsizetype headerLength(std::uint8_t second) {
    const std::uint8_t len = second & 0x7F;
    const qsizetype mask = (second & 0x80) ? 4 : 0;
    return 2 + mask + (len == 126 ? 2 : len == 127 ? 8 : 0);
}

// The end of the bytes from `from` on without a character cut off at
// their end: where the last one starts when its bytes are not all there.
qsizetype completeUtf8End(const QByteArray& bytes, qsizetype from) {
    const qsizetype size = bytes.size();
    for (qsizetype i = size - 1; i >= std::max(from, size - 3); --i) {
        const auto b = std::uint8_t(bytes[i]);
        if ((b & 0xC0) == 0x80) continue;
        const qsizetype length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return size - i < length ? i : size;
    }
    return size;
}

// The codes a close frame may carry: those the protocol defines for an
// endpoint to send, those registered since, and those left to libraries and
// applications. 1005, 1006 and 1015 stand for what no frame says (no code,
// no close frame, a failed TLS handshake) and never go on the wire.
bool sendableCloseCode(int code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

QByteArray acceptFor(const QByteArray& key) {
    return QCryptographicHash::hash(key + kAcceptGuid, QCryptographicHash::Sha1).toBase64();
}

}  // namespace

bool WsFrameReader::fail(int code, const char* why) {
    error_ = code;
    errorText_ = QString::fromLatin1(why);
    return false;
}

bool WsFrameReader::feed(QByteArrayView bytes) {
    if (error_) return false;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        if (!inFrame_) {
            // The header: two bytes tell how long the rest of it is.
            const qsizetype want = header_.size() < 2 ? 2 : headerLength(std::uint8_t(header_[1]));
            const qsizetype take = std::min<qsizetype>(want - header_.size(), end - p);
            header_.append(p, take);
            p += take;
            if (header_.size() < want) continue;
            if (header_.size() == 2 && headerLength(std::uint8_t(header_[1])) > 2) continue;
            if (!startFrame()) return false;
            if (remaining_ > 0) continue;
            if (!endFrame()) return stopped(p - bytes.data());
            continue;
        }
        const qsizetype take = static_cast<qsizetype>(std::min<qint64>(remaining_, end - p));
        if (isControl(opcode_)) {
            controlPayload_.append(p, take);
        } else {
            message_.append(p, take);
            if (messageOpcode_ == Opcode::Text && !checkText(false))
                return fail(kInvalidText, "text message is not UTF-8");
        }
        p += take;
        remaining_ -= take;
        if (remaining_ == 0 && !endFrame()) return stopped(p - bytes.data());
    }
    consumed_ = bytes.size();
    return true;
}

bool WsFrameReader::stopped(qsizetype at) {
    consumed_ = at;
    return false;
}

bool WsFrameReader::startFrame() {
    const auto b0 = std::uint8_t(header_[0]);
    const auto b1 = std::uint8_t(header_[1]);
    if (b0 & 0x70) return fail(kProtocolError, "reserved bits set");
    if (!knownOpcode(b0 & 0x0F)) return fail(kProtocolError, "unknown opcode");
    if (b1 & 0x80) return fail(kProtocolError, "masked server frame");
    fin_ = (b0 & 0x80) != 0;
    opcode_ = static_cast<Opcode>(b0 & 0x0F);
    quint64 len = b1 & 0x7F;
    if (len == 126) {
        len = (quint64(std::uint8_t(header_[2])) << 8) | std::uint8_t(header_[3]);
    } else if (len == 127) {
        len = 0;
        for (int i = 2; i < 10; ++i) len = (len << 8) | std::uint8_t(header_[i]);
        if (len >> 63) return fail(kProtocolError, "frame length out of range");
    }
    header_.clear();

    if (isControl(opcode_)) {
        if (!fin_ || len > quint64(kMaxControlPayload)) return fail(kProtocolError, "bad control frame");
        controlPayload_.clear();
    } else if (opcode_ == Opcode::Continuation) {
        if (!inMessage_) return fail(kProtocolError, "continuation without a message");
    } else {
        if (inMessage_) return fail(kProtocolError, "new message inside a fragmented one");
        inMessage_ = true;
        messageOpcode_ = opcode_;
        message_.clear();
        checked_ = 0;
    }
    if (!isControl(opcode_)) {
        // Checked before anything of the payload is kept or waited for: a
        // header that announces more than the limit ends the stream at once.
        const quint64 total = quint64(message_.size()) + len;
        if (total > quint64(limitOf(messageOpcode_))) return fail(kTooBig, "message too big");
        if (opcode_ != Opcode::Continuation) {
            // Within the limit: the payload is put together in place rather
            // than copied each time it outgrows its buffer. A message in
            // fragments gets room for its limit at once: grown as appending
            // grows it, one fragment would copy all the earlier ones in a
            // single turn. Untouched room costs address space only.
            message_.reserve(static_cast<qsizetype>(fin_ ? len : limitOf(messageOpcode_)));
        }
    }
    remaining_ = static_cast<qint64>(len);
    inFrame_ = true;
    return true;
}

bool WsFrameReader::endFrame() {
    inFrame_ = false;
    if (isControl(opcode_)) return handlers_.control(opcode_, std::exchange(controlPayload_, QByteArray()));
    if (!fin_) return true;
    inMessage_ = false;
    if (messageOpcode_ == Opcode::Text && !checkText(true)) return fail(kInvalidText, "text message is not UTF-8");
    QByteArray payload = std::exchange(message_, QByteArray());
    // The room a fragmented message did not fill goes back; shrinking in
    // place copies nothing.
    if (payload.capacity() > payload.size()) payload.squeeze();
    return handlers_.message(messageOpcode_, std::move(payload));
}

// Checks the text gathered since the last check, so that each piece of a
// long message is read once, as it comes, rather than all of it when the
// message ends. Until the message is whole, a character the gathered bytes
// end inside waits for the rest of it.
bool WsFrameReader::checkText(bool whole) {
    const qsizetype end = whole ? message_.size() : completeUtf8End(message_, checked_);
    if (!QByteArrayView(message_).sliced(checked_, end - checked_).isValidUtf8()) return false;
    checked_ = end;
    return true;
}

WsConnection::WsConnection(WsFrameReader::Limits limits, QObject* parent)
    : QObject(parent),
      reader_(limits, {[this](Opcode op, QByteArray payload) { return onMessage(op, std::move(payload)); },
                       [this](Opcode op, QByteArray payload) { return onControl(op, payload); }}) {}

WsConnection::~WsConnection() { abort(); }

void WsConnection::open(const QUrl& url, const QList<Header>& headers) {
    url_ = url;
    headers_ = headers;
    const bool secure = url.scheme() == QLatin1String("wss");
    if (!secure && url.scheme() != QLatin1String("ws")) {
        state_ = State::Closed;
        errorString_ = QStringLiteral("unsupported URL scheme");
        QTimer::singleShot(0, this, [this] { emit errorOccurred(); });
        return;
    }
    socket_ = secure ? new QSslSocket(this) : new QTcpSocket(this);
    // Qt takes no more from the kernel than one turn ahead of what was read.
    socket_->setReadBufferSize(kReadTurnBytes);
    state_ = State::Connecting;
    QObject::connect(socket_, &QTcpSocket::readyRead, this, &WsConnection::onReadyRead);
    QObject::connect(socket_, &QAbstractSocket::errorOccurred, this, [this] {
        if (state_ == State::Open)
            onSocketGone(socket_->errorString());
        else if (state_ == State::Connecting || state_ == State::Handshake)
            failUpgrade(socket_->errorString());
    });
    QObject::connect(socket_, &QAbstractSocket::disconnected, this, [this] {
        if (state_ == State::Open)
            onSocketGone({});
        else if (state_ == State::Connecting || state_ == State::Handshake)
            failUpgrade(QStringLiteral("the server closed the connection during the upgrade"));
    });
    const quint16 port = static_cast<quint16>(url.port(secure ? 443 : 80));
    if (secure) {
        auto* ssl = static_cast<QSslSocket*>(socket_);
        QObject::connect(ssl, &QSslSocket::encrypted, this, &WsConnection::onSocketConnected);
        ssl->connectToHostEncrypted(url.host(), port);
    } else {
        QObject::connect(socket_, &QAbstractSocket::connected, this, &WsConnection::onSocketConnected);
        socket_->connectToHost(url.host(), port);
    }
}

void WsConnection::onSocketConnected() {
    if (state_ != State::Connecting) return;
    state_ = State::Handshake;
    QByteArray nonce(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(nonce.begin(), nonce.end());
    key_ = nonce.toBase64();

    QByteArray path = url_.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty()) path = "/";
    if (url_.hasQuery()) path += '?' + url_.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url_.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) host = '[' + host + ']';
    if (url_.port() != -1) host += ':' + QByteArray::number(url_.port());

    QByteArray request = "GET " + path + " HTTP/1.1\r\nHost: " + host +
                         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key_ +
                         "\r\nSec-WebSocket-Version: 13\r\n";
    for (const Header& h : headers_) request += h.first + ": " + h.second + "\r\n";
    request += "\r\n";
    socket_->write(request);
}

void WsConnection::onReadyRead() {
    if (!drainQueued_) drain();
}

void WsConnection::onSocketGone(const QString& why) {
    if (socketGone_) return;
    socketGone_ = true;
    closeCode_ = 1006;
    closeReason_ = why;
    // What the server sent before it went is still read, in order.
    if (!drainQueued_) drain();
}

void WsConnection::setReadPaused(bool paused) {
    paused_ = paused;
    if (!paused_) queueDrain();
}

void WsConnection::queueDrain() {
    if (drainQueued_) return;
    drainQueued_ = true;
    QTimer::singleShot(0, this, &WsConnection::drain);
}

bool WsConnection::goOn() {
    ++turnFrames_;
    return state_ == State::Open && !paused_ && turnFrames_ < kTurnFrames;
}

bool WsConnection::feedReader(QByteArrayView bytes) {
    if (reader_.feed(bytes)) return true;
    if (reader_.error()) {
        if (state_ == State::Open) close(reader_.error(), reader_.errorText());
        return false;
    }
    if (state_ != State::Open) return false;
    // Paused, or this turn has handed over its share of frames: the rest of
    // what was read waits, in order, for the next turn.
    leftover_ = bytes.sliced(reader_.consumed()).toByteArray();
    if (!paused_) queueDrain();
    return false;
}

void WsConnection::drain() {
    // The socket may report its end from inside a read; the drain under way
    // sees to it.
    if (draining_) return;
    const QScopedValueRollback<bool> draining(draining_, true);
    drainQueued_ = false;
    turnFrames_ = 0;
    if (!leftover_.isEmpty()) {
        if (state_ != State::Open || paused_) return;
        if (!feedReader(std::exchange(leftover_, QByteArray()))) return;
    }
    qint64 taken = 0;
    while (socket_ && (state_ == State::Handshake || state_ == State::Open) && !paused_ &&
           socket_->bytesAvailable() > 0) {
        if (taken >= kReadTurnBytes) {
            // The rest in the next turn, so that the loop serves everything
            // else in between.
            queueDrain();
            return;
        }
        // One buffer for every slice: a fresh one each time would be a
        // large allocation, and its pages new, for every slice.
        if (slice_.isEmpty()) slice_.resize(kReadSliceBytes);
        const qint64 n = socket_->read(slice_.data(), kReadSliceBytes);
        if (n <= 0) break;
        taken += n;
        QByteArrayView rest(slice_.constData(), n);
        if (state_ == State::Handshake) {
            head_.append(rest);
            if (!readHead()) return;
            rest = QByteArrayView(head_);
        }
        const bool more = rest.isEmpty() || feedReader(rest);
        head_.clear();
        if (!more) return;
    }
    if (socketGone_ && state_ == State::Open && !paused_) {
        state_ = State::Closed;
        emit disconnected();
    }
}

// Takes the response head from head_, leaving in head_ what follows it;
// false until the head is complete or when the upgrade failed.
bool WsConnection::readHead() {
    const qsizetype endOfHead = head_.indexOf("\r\n\r\n");
    if (endOfHead < 0) {
        if (head_.size() > kMaxHeadBytes) failUpgrade(QStringLiteral("the upgrade answer is too long"));
        return false;
    }
    if (endOfHead + 4 > kMaxHeadBytes) {
        failUpgrade(QStringLiteral("the upgrade answer is too long"));
        return false;
    }
    const QList<QByteArray> lines = head_.left(endOfHead).split('\n');
    head_.remove(0, endOfHead + 4);
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    if (status.size() < 2 || !status[0].startsWith("HTTP/1.")) {
        failUpgrade(QStringLiteral("the server did not answer with HTTP"));
        return false;
    }
    if (status[1] != "101") {
        const QByteArray reason = lines.value(0).trimmed().mid(status[0].size() + 1);
        failUpgrade(QStringLiteral("the server refused the upgrade: %1").arg(QString::fromLatin1(reason)));
        return false;
    }
    QByteArray upgrade, connection, accept;
    QList<QByteArray> extensions, protocols;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon < 0) continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (name == "upgrade")
            upgrade = value.toLower();
        else if (name == "connection")
            connection = value.toLower();
        else if (name == "sec-websocket-accept")
            accept = value;
        else if (name == "sec-websocket-extensions")
            extensions << value;
        else if (name == "sec-websocket-protocol")
            protocols << value;
    }
    if (upgrade != "websocket" || !connection.contains("upgrade") || accept != acceptFor(key_)) {
        failUpgrade(QStringLiteral("the server's upgrade answer is not valid"));
        return false;
    }
    if (const QString refused = unofferedChoice(extensions, protocols); !refused.isEmpty()) {
        failUpgrade(refused);
        return false;
    }
    state_ = State::Open;
    emit connected();
    return state_ == State::Open;
}

// A server may choose only what the request offered: this client speaks no
// extension, and a subprotocol only when one of the request's headers named
// it. Gives why the answer is refused, or nothing.
QString WsConnection::unofferedChoice(const QList<QByteArray>& extensions, const QList<QByteArray>& protocols) const {
    if (!extensions.isEmpty())
        return QStringLiteral("the server chose an extension the client did not offer: %1")
            .arg(QString::fromLatin1(extensions.join(", ")));
    if (protocols.isEmpty()) return {};
    QList<QByteArray> offered;
    for (const Header& h : headers_)
        if (h.first.toLower() == "sec-websocket-protocol")
            for (const QByteArray& p : h.second.split(',')) offered << p.trimmed();
    if (protocols.size() == 1 && offered.contains(protocols[0])) return {};
    return QStringLiteral("the server chose a subprotocol the client did not offer: %1")
        .arg(QString::fromLatin1(protocols.join(", ")));
}

bool WsConnection::onMessage(Opcode opcode, QByteArray payload) {
    if (opcode == Opcode::Text)
        emit textMessage(payload);
    else
        emit binaryMessage(payload);
    return goOn();
}

bool WsConnection::onControl(Opcode opcode, const QByteArray& payload) {
    if (opcode == Opcode::Ping) {
        sendFrame(Opcode::Pong, payload);
    } else if (opcode == Opcode::Pong) {
        emit pong(payload);
    } else {
        onServerClose(payload);
    }
    return goOn();
}

// The server's close, answered as the protocol asks: a valid code echoed
// (without the reason), an empty close with an empty one, and a close frame
// that is itself broken with the code of its fault.
void WsConnection::onServerClose(const QByteArray& payload) {
    if (payload.isEmpty()) {
        closeCode_ = 1005;
        closeReason_.clear();
        return endWithClose({});
    }
    if (payload.size() == 1) return close(WsFrameReader::kProtocolError, QStringLiteral("close frame of one byte"));
    const int code = (std::uint8_t(payload[0]) << 8) | std::uint8_t(payload[1]);
    if (!sendableCloseCode(code))
        return close(WsFrameReader::kProtocolError, QStringLiteral("invalid close code %1").arg(code));
    const QByteArrayView reason = QByteArrayView(payload).sliced(2);
    if (!reason.isValidUtf8()) return close(WsFrameReader::kInvalidText, QStringLiteral("close reason is not UTF-8"));
    closeCode_ = code;
    closeReason_ = QString::fromUtf8(reason);
    endWithClose(QByteArrayView(payload).first(2));
}

void WsConnection::close(int code, const QString& reason) {
    QByteArray why = reason.toUtf8().left(kMaxControlPayload - 2);
    why.truncate(completeUtf8End(why, 0));
    QByteArray payload;
    payload.append(char(code >> 8)).append(char(code & 0xFF)).append(why);
    closeCode_ = code;
    closeReason_ = reason;
    endWithClose(payload);
}

void WsConnection::endWithClose(QByteArrayView payload) {
    sendFrame(Opcode::Close, payload);
    state_ = State::Closed;
    letSocketFinishClosing();
    emit disconnected();
}

// From here on the socket is no part of this connection: nothing it brings
// is read as the stream any more, and what the receivers of disconnected do
// to the connection (the pane aborts and deletes it at once) leaves the
// close frame to go out. The server ends the TCP connection once it has the
// frame; one that does not, or never reads, is cut off after kCloseWaitMs.
// The application keeps the socket meanwhile, so that one still closing when
// the application ends goes with it.
void WsConnection::letSocketFinishClosing() {
    QTcpSocket* socket = std::exchange(socket_, nullptr);
    if (!socket) return;
    QObject::disconnect(socket, nullptr, this, nullptr);
    QCoreApplication* app = QCoreApplication::instance();
    socket->setParent(app && app->thread() == socket->thread() ? app : nullptr);
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->flush();
    const auto drop = [socket] { socket->skip(socket->bytesAvailable()); };
    QObject::connect(socket, &QIODevice::readyRead, socket, drop);
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kCloseWaitMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    drop();
}

void WsConnection::failUpgrade(const QString& why) {
    errorString_ = why;
    state_ = State::Closed;
    if (socket_) socket_->abort();
    emit errorOccurred();
}

void WsConnection::sendText(const QByteArray& utf8) { sendFrame(Opcode::Text, utf8); }
void WsConnection::sendBinary(const QByteArray& bytes) { sendFrame(Opcode::Binary, bytes); }
void WsConnection::ping(const QByteArray& payload) { sendFrame(Opcode::Ping, payload.left(kMaxControlPayload)); }

void WsConnection::sendFrame(Opcode opcode, QByteArrayView payload) {
    // After the socket's end nothing can go out any more.
    if (state_ != State::Open || !socket_ || socketGone_) return;
    QByteArray frame;
    frame.reserve(payload.size() + 14);
    frame.append(char(0x80 | static_cast<std::uint8_t>(opcode)));
    const auto n = static_cast<quint64>(payload.size());
    if (n < 126) {
        frame.append(char(0x80 | n));
    } else if (n <= 0xFFFF) {
        frame.append(char(0x80 | 126)).append(char(n >> 8)).append(char(n & 0xFF));
    } else {
        frame.append(char(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8) frame.append(char((n >> shift) & 0xFF));
    }
    const quint32 maskWord = QRandomGenerator::global()->generate();
    char mask[4];
    std::memcpy(mask, &maskWord, 4);
    frame.append(mask, 4);
    const qsizetype start = frame.size();
    frame.append(payload);
    char* data = frame.data() + start;
    for (qsizetype i = 0; i < payload.size(); ++i) data[i] ^= mask[i & 3];
    socket_->write(frame);
}

void WsConnection::abort() {
    state_ = State::Closed;
    if (!socket_) return;
    QObject::disconnect(socket_, nullptr, this, nullptr);
    socket_->abort();
}

}  // namespace vk::net
