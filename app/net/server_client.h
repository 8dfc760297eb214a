#pragma once

#include <memory>
#include <optional>

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "net/client_msg.h"
#include "net/conn_state.h"
#include "net/connection_timers.h"
#include "net/server_msg.h"
#include "net/utf8_stream_decoder.h"

namespace vk::net {

class ThreadedWsConnection;

// Why keys held through a reconnect were dropped instead of sent.
enum class HeldInputDrop {
    TooMuch,         // more than ServerClient::kMaxHeldInputBytes were typed
    SessionChanged,  // the session is gone, or another one is attached now
};

// The WebSocket connection of one terminal pane to the server's /ws: it
// creates or attaches one session, relays its output (raw bytes as text, or
// grid frames), sends keystrokes and requests, and keeps itself alive: after
// a close, an error, a connect that does not complete within kConnectLimitMs
// or a ping left unanswered for kPingIntervalMs, it connects again after
// 500 ms x 2^min(attempts, 4) plus up to 20 % jitter and resumes the session
// from the byte after the last one it received.
//
// The token travels only in the upgrade request's Authorization header.
// Every socket and timer carries the generation of the connect that made it;
// once a newer connect, reconnectNow or dispose has moved the generation on,
// nothing of theirs reaches the pane. The socket is read on the connection
// thread (ThreadedWsConnection); everything here runs on the event loop; the
// signals' receivers may call back into the client (also dispose), but must
// not destroy it.
class ServerClient : public QObject {
    Q_OBJECT

public:
    static constexpr int kConnectLimitMs = 10000;
    static constexpr int kPingIntervalMs = 20000;
    // The largest message taken from the server: a replay holds the whole
    // ring, a grid frame a whole screen.
    static constexpr qint64 kMaxMessageBytes = qint64(128) << 20;
    // The largest control (text) message taken; a longer one ends the
    // connection (close code 1009) at its header. Room for the big replies: a
    // clipboard store of the largest terminal string the server passes on,
    // escaped, or a copied range or search over a long history.
    static constexpr qint64 kMaxControlBytes = qint64(16) << 20;
    static constexpr int kMaxRecreates = 3;
    // A text message this long or longer is read on a worker thread, so that
    // the window goes on answering; every message after it waits for it.
    static constexpr qsizetype kReadAsideBytes = qsizetype(256) << 10;
    // The most input held while the connection is down: a few lines typed
    // through an outage, not a paste of a file.
    static constexpr qsizetype kMaxHeldInputBytes = 4096;

    struct Options {
        QString wsUrl;  // "ws(s)://host/ws", without the token
        QString token;
        bool wantGrid = false;
        std::shared_ptr<ConnectionTimers> timers;  // none: the system's
    };

    explicit ServerClient(Options options, QObject* parent = nullptr);
    ~ServerClient() override;
    ServerClient(const ServerClient&) = delete;
    ServerClient& operator=(const ServerClient&) = delete;

    // Opens a new socket (the old one, if any, is dropped).
    void connect();
    // A new session: sent at once when the server has greeted this socket,
    // else after the next welcome (connecting first when disconnected). The
    // create is kept until its attached arrives, so a drop in between sends it
    // again; it asks for the grid when the pane wants it and the server offers
    // it. gridMode of the message is set here.
    void createSession(CreateMessage session);
    // A known session, replayed from its start.
    void attachSession(const QString& sessionId);
    // Keystrokes. Sent at once when attached. While the connection is down
    // or not yet attached to the session it has (or is creating), they are
    // held in order and sent once the server confirms that session again;
    // when another session is attached, the session is lost, or more than
    // kMaxHeldInputBytes pile up, everything held is dropped (and, past the
    // bound, everything typed until the next attach), and heldInputDropped
    // says so: a line never runs without its beginning.
    void send(const QByteArray& bytes);
    // Remembers the size; sends it when attached.
    void resize(qint64 cols, qint64 rows);
    // Grid requests; each sent only when attached.
    void requestCopyRange(qint64 startLine, qint64 startCol, qint64 endLine, qint64 endCol);
    void requestScrollback(qint64 fromLine, qint64 lines);
    void search(const QString& query);
    // Connects at once, without waiting for the retry timer: the panes call
    // it when the application becomes active again. Does nothing when
    // disposed, connected or attached.
    void reconnectNow();
    // Closes the socket and stops every timer; nothing reconnects afterwards.
    void dispose();

    ConnState state() const { return state_; }
    bool isGrid() const;
    const std::optional<QString>& sessionId() const { return sessionId_; }
    // The byte position in the session's output up to which raw output has
    // been received; a reconnect attaches from here.
    qint64 resumePosition() const { return position_; }
    const QStringList& features() const { return features_; }

signals:
    // Raw output as it came, for a reader that decodes UTF-8 itself.
    void outputBytes(const QByteArray& bytes);
    // Raw output decoded; decoded only while something listens.
    void output(const QString& text);
    void frame(const QByteArray& bytes);  // one grid frame per signal
    void clipboard(const vk::net::ClipboardMsg& message);
    void clipboardData(const vk::net::ClipboardDataMsg& message);
    void searchResult(const QList<vk::net::SearchMatch>& matches, bool complete);
    void stateChanged(vk::net::ConnState state);  // only on a change
    void attached(const vk::net::AttachedMsg& message);
    void exited(const vk::net::ExitMsg& message);
    void errorReceived(const vk::net::ErrorMsg& message);
    void noticeReceived(const vk::net::NoticeMsg& message);
    // The server no longer knows the session. The first loss lets the pane
    // create a new one at once; when the session made anew is lost again
    // before it attached, the next create waits 500 ms x 2^(losses - 2)
    // (at most 8 s), and after kMaxRecreates losses in a row sessionGone
    // comes instead and no create is sent until one attaches.
    void sessionLost();
    void sessionGone();
    void heldInputDropped(vk::net::HeldInputDrop why);

private:
    void dropSocket();
    void scheduleRetry(quint64 generation);
    void startPing(quint64 generation);
    void onMessage(quint64 generation, bool text, const QByteArray& bytes);
    void readText(quint64 generation, const QByteArray& text);
    void onBinary(quint64 generation, const QByteArray& bytes);
    void handleControl(quint64 generation, const std::optional<ServerMsg>& message);
    void afterWelcome();
    void sendCreate();
    void sendAttach(const QString& sessionId, qint64 position);
    void sendText(const QString& text);
    void setState(ConnState state);
    bool wantsGridMode() const;
    // The attach confirmed: sends what was held for this session, or drops
    // it when the attach is another session's.
    void releaseHeld(const QString& attachedId, bool answersCreate);
    // Drops what is held; true when there was something to say.
    bool dropHeld();
    // After a signal: false when the client was disposed or moved to a new
    // socket meanwhile, so the caller must stop.
    bool current(quint64 generation) const { return !disposed_ && generation == generation_; }

    QString wsUrl_;
    QString token_;
    bool wantGrid_;
    std::shared_ptr<ConnectionTimers> timers_;

    ThreadedWsConnection* socket_ = nullptr;  // deleted later, never inside its own signal
    std::unique_ptr<ConnectionTimers::Handle> retryTimer_;
    std::unique_ptr<ConnectionTimers::Handle> connectLimit_;
    std::unique_ptr<ConnectionTimers::Handle> pingTimer_;
    std::unique_ptr<ConnectionTimers::Handle> recreateTimer_;
    int lostInARow_ = 0;  // unknown_session errors since the last attached
    bool pingUnanswered_ = false;

    QStringList features_;
    QString mode_;
    int attempts_ = 0;
    quint64 generation_ = 0;
    bool disposed_ = false;
    ConnState state_ = ConnState::Disconnected;
    std::optional<QString> sessionId_;
    qint64 position_ = 0;
    qint64 cols_ = 80;
    qint64 rows_ = 24;
    std::optional<CreateMessage> pendingCreate_;
    // A create or attach went out on this socket and its attached has not
    // come yet: output until then belongs to the previous attachment.
    bool awaitingAttached_ = false;
    std::optional<Utf8StreamDecoder> decoder_;
    // Input typed while not attached, and the session it is for (none: the
    // session being created). Overflowed: dropped past the bound, and every
    // key after it until the next attach.
    QByteArray held_;
    std::optional<QString> heldFor_;
    bool heldOverflowed_ = false;
    // The reading of a long text aside; no message after it comes meanwhile.
    QObject* readingAside_ = nullptr;
};

}  // namespace vk::net
