/*
 * Collects the bytes of a connection until a whole request is in, records it and asks the handler
 * for a response. That response is written at once or parked under the request's index until
 * release() or answerHung() takes it out. It all runs from socket signals, so the thread's event
 * loop must turn for anything to arrive or leave.
 */
#include "testing/fake_http_server.h"

#include <algorithm>
#include <stdexcept>

#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

namespace vk::testing {
namespace {

// A request whose headers and body have fully arrived, or nothing yet.
std::optional<FakeHttpServer::Request> parse(const QByteArray& buffer) {
    qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) return std::nullopt;
    FakeHttpServer::Request r;
    // Splitting at the line feed leaves a carriage return on the pieces, which trimmed() removes.
    // value() yields an empty array where a part is missing, so a short request line does not
    // fail.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    r.method = start.value(0);
    r.target = start.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        qsizetype colon = lines[i].indexOf(':');
        if (colon < 0) continue;
        r.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
    }
    qsizetype length = r.headers.count("content-length") ? r.headers["content-length"].toLongLong() : 0;
    // The 4 is the blank line's bytes: with headEnd 60 and a Content-Length of 5, 69 bytes are
    // needed and 68 still mean waiting.
    if (buffer.size() < headEnd + 4 + length) return std::nullopt;
    r.body = buffer.mid(headEnd + 4, length);
    r.raw = buffer.left(headEnd + 4 + length);
    return r;
}

}  // namespace

// Empty for a missing header as well as for an empty one; hasHeader() tells them apart.
QByteArray FakeHttpServer::Request::header(const char* name) const {
    auto it = headers.find(QByteArray(name).toLower());
    return it == headers.end() ? QByteArray() : it->second;
}

bool FakeHttpServer::Request::hasHeader(const char* name) const {
    return headers.count(QByteArray(name).toLower()) > 0;
}

FakeHttpServer::FakeHttpServer() : server_(std::make_unique<QTcpServer>()) {
    // Gives handler_ a target before the first request, since calling an empty std::function
    // throws.
    respond(Response{});
    if (!server_->listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("the fake HTTP server cannot listen");
    QObject::connect(server_.get(), &QTcpServer::newConnection, server_.get(), [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection()) serve(socket);
    });
}

FakeHttpServer::~FakeHttpServer() = default;

QString FakeHttpServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

quint16 FakeHttpServer::port() const { return server_->serverPort(); }

void FakeHttpServer::respond(Response response) {
    handler_ = [response](const Request&) { return response; };
}

void FakeHttpServer::serve(QTcpSocket* socket) {
    socket->setParent(server_.get());
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        *buffer += socket->readAll();
        auto request = parse(*buffer);
        if (!request) return;
        buffer->clear();
        requests_.append(*request);
        Response response = handler_(*request);
        if (response.hang || response.hold) {
            // The request was appended above, so size() - 1 is its own index: the third request is
            // held under 2.
            held_[requests_.size() - 1] = Held{socket, response};
            return;
        }
        answer(socket, response);
    });
    // Deleting the socket also nulls the QPointer in held_, which is how a late answer learns that
    // the peer has gone.
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

bool FakeHttpServer::answerHung(qsizetype index, Response response) {
    auto it = held_.find(index);
    if (it == held_.end() || !it->second.response.hang) return false;
    QPointer<QTcpSocket> socket = it->second.socket;
    // Erased before the connection is checked, so a second call for this index returns false
    // either way.
    held_.erase(it);
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) return false;
    answer(socket, response);
    return true;
}

void FakeHttpServer::answer(QTcpSocket* socket, const Response& response) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Fake\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    // A body of 10 bytes with padding 90 and declaredLength 100 announces 100; a negative length
    // leaves the header out.
    const bool declared = response.unfinished || response.padding > 0;
    const qint64 length = declared ? response.declaredLength : response.body.size();
    if (length >= 0) out += "Content-Length: " + QByteArray::number(length) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += response.body;
    socket->write(out);
    if (response.padding > 0) {
        auto left = std::make_shared<qint64>(response.padding);
        // Resumes the padding whenever the socket has passed some bytes on; the shared counter
        // carries the rest between calls.
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket,
                         [this, socket, left] { sendPadding(socket, left); });
        sendPadding(socket, left);
        return;
    }
    // Qt sends what is still queued before it closes, so the body is not cut off.
    if (!response.unfinished) socket->disconnectFromHost();
}

void FakeHttpServer::sendPadding(QTcpSocket* socket, std::shared_ptr<qint64> left) {
    // A little ahead of the peer at a time: what the socket holds unsent
    // stays bounded, whatever the peer does.
    static const QByteArray chunk(64 << 10, ' ');
    // The limit is tested before a chunk is added, so the queue can pass 1 MiB by less than one 64
    // KiB chunk.
    while (*left > 0 && socket->bytesToWrite() < (qint64{1} << 20)) {
        const qint64 n = std::min<qint64>(*left, chunk.size());
        socket->write(chunk.constData(), n);
        *left -= n;
        paddingSent_ += n;
    }
    // The last chunks still raise bytesWritten after this, so -1 marks the close as done and keeps
    // it from being repeated.
    if (*left == 0) {
        *left = -1;
        socket->disconnectFromHost();
    }
}

bool FakeHttpServer::release(qsizetype index) {
    auto it = held_.find(index);
    if (it == held_.end() || !it->second.response.hold) return false;
    // Copied out first, because erasing the entry destroys the response that answer() needs.
    Held held = it->second;
    held_.erase(it);
    if (!held.socket) return false;
    answer(held.socket, held.response);
    return true;
}

}  // namespace vk::testing
