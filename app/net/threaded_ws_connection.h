#pragma once

#include <memory>

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include "net/ws_connection.h"

namespace vk::net {

// A WsConnection that reads on the connection thread ("velkaro-ws", one for
// the whole process, started on first use and ended with the application),
// so that the window's thread gets whole messages only: the kernel copy, the
// socket's buffer and the putting together of large messages in fresh memory
// no longer take turns of the window, and the reading goes on while the
// window is busy, before the server's small ring moves on.
//
// It lives on the application's thread and offers it the surface of
// WsConnection. Every call is queued to the connection thread in the order it
// was made; sends made before the handshake completes go out, in their order,
// as soon as it has. The signals come back queued and in order, at most
// WsConnection::kTurnFrames of them or about WsConnection::kReadTurnBytes of
// messages a turn, and errorString, closeCode and closeReason give what the
// connection said when the signal was emitted there. Nothing here waits for
// the connection thread, but once: when the application ends, for the thread
// to delete what is left on it.
//
// The reading runs at most kMaxQueuedBytes ahead of the receivers; then the
// connection thread reads no further until they have taken half of it.
class ThreadedWsConnection : public QObject {
    Q_OBJECT

public:
    // Room for a flood while the window is busy a while, and a bound on what
    // a server that sends faster than the window takes costs the process.
    static constexpr qint64 kMaxQueuedBytes = qint64(32) << 20;

    explicit ThreadedWsConnection(WsFrameReader::Limits limits, QObject* parent = nullptr);
    // As abort.
    ~ThreadedWsConnection() override;
    ThreadedWsConnection(const ThreadedWsConnection&) = delete;
    ThreadedWsConnection& operator=(const ThreadedWsConnection&) = delete;

    void open(const QUrl& url, const QList<WsConnection::Header>& headers);
    void sendText(const QByteArray& utf8);
    void sendBinary(const QByteArray& bytes);
    void ping(const QByteArray& payload = {});
    // Drops the connection as WsConnection::abort does; from its return on no
    // signal comes, not even one read before. The WsConnection is aborted and
    // deleted on the connection thread.
    void abort();
    // While paused nothing more is delivered: no message comes after the one
    // whose receiver paused. What the connection thread had read already waits
    // here, in order, and the connection reads no further; on resuming the
    // waiting ones come first.
    void setReadPaused(bool paused);

    QString errorString() const { return errorString_; }
    int closeCode() const { return closeCode_; }
    QString closeReason() const { return closeReason_; }

    // What has been read and waits for the receivers: the signals still to
    // come and what they count against kMaxQueuedBytes (their bytes and a
    // little for each).
    qsizetype queuedSignals() const;
    qint64 queuedBytes() const;

signals:
    void connected();
    void textMessage(const QByteArray& utf8);
    void binaryMessage(const QByteArray& bytes);
    void pong(const QByteArray& payload);
    void errorOccurred();
    void disconnected();

private:
    struct Event;
    struct Link;

    void deliver();
    void settle(qint64 delivered);
    void emitEvent(const Event& event);

    std::shared_ptr<Link> link_;
    bool paused_ = false;
    bool aborted_ = false;
    QString errorString_;
    int closeCode_ = 0;
    QString closeReason_;
};

}  // namespace vk::net
