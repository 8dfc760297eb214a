// What a REST reply of 100 MiB without a length costs the client: resident
// memory before the call, at the peak and once it has ended, and how much
// the server got out before the client stopped it. The server is a small
// one in this process that makes the body as it sends it, so its own memory
// stays out of the figures.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include <QtCore/QCoreApplication>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QTest>

#include "net/server_connection.h"
#include "net/session_api.h"
#include "testing/process_memory.h"

namespace {

// Answers every request with "[]" and then `padding` spaces, without a
// length; the first request gets no padding.
class StreamingServer {
public:
    explicit StreamingServer(qint64 padding) : padding_(padding) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) serve(s);
        });
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    qint64 sent() const { return sent_; }

private:
    void serve(QTcpSocket* socket) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            if (!socket->readAll().contains("\r\n\r\n")) return;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n[]");
            auto left = std::make_shared<qint64>(requests_++ == 0 ? 0 : padding_);
            auto more = [this, socket, left] {
                static const QByteArray chunk(64 << 10, ' ');
                while (*left > 0 && socket->bytesToWrite() < (1 << 20)) {
                    const qint64 n = std::min<qint64>(*left, chunk.size());
                    socket->write(chunk.constData(), n);
                    *left -= n;
                    sent_ += n;
                }
                if (*left == 0) socket->disconnectFromHost();
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
        });
    }

    QTcpServer server_;
    qint64 padding_;
    int requests_ = 0;
    qint64 sent_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    constexpr qint64 body = qint64{100} << 20;
    StreamingServer server(body);
    vk::net::ServerConnection connection(server.baseUrl(), QStringLiteral("t"));
    vk::net::SessionApi api(connection);
    api.http().overrideTimeLimit(std::numeric_limits<int>::max());
    // One small call first, so that the figures leave out what any first
    // call sets up.
    bool done = false;
    api.list([&](const auto&) { done = true; });
    QTest::qWaitFor([&] { return done; }, 60000);

    const double before = vk::testing::processMemoryMiB("VmRSS");
    std::optional<QString> outcome;
    api.list([&](const auto& r) { outcome = r ? QStringLiteral("ok") : r.error().message(); });
    QTest::qWaitFor([&] { return outcome.has_value(); }, 600000);
    const double peak = vk::testing::processMemoryMiB("VmHWM");
    // Let the aborted reply and its buffers go.
    QTest::qWait(500);
    const double after = vk::testing::processMemoryMiB("VmRSS");
    std::printf(
        "100 MiB reply without a length: %s; server sent %.1f MiB; RSS before %.1f MiB, peak %.1f (+%.1f), "
        "after %.1f (+%.1f)\n",
        qPrintable(outcome.value_or(QStringLiteral("no answer"))), server.sent() / 1048576.0, before, peak,
        peak - before, after, after - before);
    return 0;
}
