#include "net/server_client.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QtCore/QDebug>
#include <QtCore/QMetaMethod>

#include "base/log_categories.h"
#include "l10n/app_localizations.h"
#include "net/message_names.h"
#include "net/reply_reader.h"
#include "net/retry_delay.h"
#include "net/threaded_ws_connection.h"

namespace vk::net {
namespace {

// The most of a server's text that goes into a log line.
constexpr qsizetype kLoggedTextChars = 200;

// The class names of the debug line, in the order of ServerMsg::Kind.
constexpr const char* kKindNames[] = {"WelcomeMsg", "AttachedMsg",  "ResyncMsg",        "ExitMsg",
                                      "PongMsg",    "ClipboardMsg", "ClipboardDataMsg", "SearchResultMsg",
                                      "TitleMsg",   "BellMsg",      "ErrorMsg",         "NoticeMsg"};
static_assert(std::size(kKindNames) == std::variant_size_v<ServerMsg::Kind>);

// Errors that answer a create: after them the create is not sent again.
bool answersCreate(const QString& code) {
    return code == names::latin1(wire::error_code::kSpawnFailed) ||
           code == names::latin1(wire::error_code::kGridUnsupported) ||
           code == names::latin1(wire::error_code::kGridLocked);
}

}  // namespace

ServerClient::ServerClient(Options options, QObject* parent)
    : QObject(parent),
      wsUrl_(std::move(options.wsUrl)),
      token_(std::move(options.token)),
      wantGrid_(options.wantGrid),
      timers_(options.timers ? std::move(options.timers) : ConnectionTimers::system()),
      features_{names::latin1(names::kFeatureRaw)},
      mode_(names::latin1(names::kModeRaw)) {}

ServerClient::~ServerClient() { dispose(); }

bool ServerClient::isGrid() const { return mode_ == names::latin1(names::kModeGrid); }

bool ServerClient::wantsGridMode() const {
    return wantGrid_ && features_.contains(names::latin1(names::kFeatureGrid));
}

void ServerClient::setState(ConnState state) {
    if (state_ == state) return;
    state_ = state;
    emit stateChanged(state);
}

void ServerClient::dropSocket() {
    connectLimit_.reset();
    pingTimer_.reset();
    pingUnanswered_ = false;
    awaitingAttached_ = false;
    // What this socket brought is of no use to the next one.
    delete std::exchange(readingAside_, nullptr);
    if (!socket_) return;
    ThreadedWsConnection* socket = socket_;
    socket_ = nullptr;
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->abort();
    socket->deleteLater();
}

void ServerClient::connect() {
    if (disposed_) return;
    retryTimer_.reset();
    const quint64 g = ++generation_;
    dropSocket();
    setState(ConnState::Connecting);
    if (g != generation_ || disposed_) return;

    auto* socket = new ThreadedWsConnection({kMaxMessageBytes, kMaxControlBytes});
    socket_ = socket;

    QObject::connect(socket, &ThreadedWsConnection::connected, socket, [this, g] {
        if (g != generation_) return;
        connectLimit_.reset();
        startPing(g);
    });
    QObject::connect(socket, &ThreadedWsConnection::binaryMessage, socket,
                     [this, g](const QByteArray& bytes) { onMessage(g, false, bytes); });
    QObject::connect(socket, &ThreadedWsConnection::textMessage, socket,
                     [this, g](const QByteArray& text) { onMessage(g, true, text); });
    QObject::connect(socket, &ThreadedWsConnection::pong, socket, [this, g] {
        if (g == generation_) pingUnanswered_ = false;
    });
    QObject::connect(socket, &ThreadedWsConnection::errorOccurred, socket, [this, g, socket] {
        if (g != generation_) return;
        QString text = socket->errorString();
        if (!token_.isEmpty()) text.replace(token_, QStringLiteral("***"));
        qCWarning(base::lcNet).noquote() << QStringLiteral("[velkaro] ws error: %1").arg(text);
        scheduleRetry(g);
    });
    QObject::connect(socket, &ThreadedWsConnection::disconnected, socket, [this, g, socket] {
        if (g != generation_) return;
        QString reason = socket->closeReason();
        if (!token_.isEmpty()) reason.replace(token_, QStringLiteral("***"));
        qCInfo(base::lcNet).noquote()
            << QStringLiteral("[velkaro] ws closed: code=%1 reason=%2").arg(socket->closeCode()).arg(reason);
        scheduleRetry(g);
    });

    connectLimit_ = timers_->start(ConnectionTimers::Purpose::ConnectLimit, kConnectLimitMs, [this, g] {
        if (g != generation_) return;
        qCInfo(base::lcNet).noquote() << "[velkaro] ws connect timed out";
        scheduleRetry(g);
    });
    // Errors come from the event loop, never from inside open.
    socket->open(QUrl(wsUrl_), {{"Authorization", "Bearer " + token_.toUtf8()},
                                {"Accept-Language", l10n::acceptLanguage().toLatin1()}});
}

void ServerClient::startPing(quint64 g) {
    pingTimer_ = timers_->start(ConnectionTimers::Purpose::Ping, kPingIntervalMs, [this, g] {
        if (g != generation_ || !socket_) return;
        if (pingUnanswered_) {
            qCInfo(base::lcNet).noquote() << "[velkaro] ws ping unanswered";
            return scheduleRetry(g);
        }
        pingUnanswered_ = true;
        socket_->ping();
        startPing(g);
    });
}

void ServerClient::scheduleRetry(quint64 g) {
    if (disposed_ || g != generation_) return;
    dropSocket();
    setState(ConnState::Disconnected);
    if (disposed_ || g != generation_) return;

    const int base = retryDelayMs(attempts_);
    const int jitter = static_cast<int>(std::lround(base * 0.2 * (timers_->jitterPercent() % 100) / 100.0));
    ++attempts_;
    retryTimer_ = timers_->start(ConnectionTimers::Purpose::Retry, base + jitter, [this, g] {
        if (g == generation_) connect();
    });
}

void ServerClient::onMessage(quint64 g, bool text, const QByteArray& bytes) {
    if (g != generation_) return;
    if (text)
        readText(g, bytes);
    else
        onBinary(g, bytes);
}

void ServerClient::readText(quint64 g, const QByteArray& text) {
    if (text.size() < kReadAsideBytes) return handleControl(g, ServerMsg::tryParse(QByteArrayView(text)));
    // Parsing megabytes of JSON takes far longer than a turn of the window
    // may: the reply reader parses it, and until it is done the connection
    // holds what comes after it, so that it keeps its place. A newer socket
    // or a dispose deletes the reading's holder, and with it its answer.
    auto* reading = new QObject(this);
    readingAside_ = reading;
    socket_->setReadPaused(true);
    // The worker lets go of the text, too: freeing it is no small work either.
    readOffLoop<std::optional<ServerMsg>>(
        *reading, [text] { return ServerMsg::tryParse(QByteArrayView(text)); },
        [this, g, reading](std::optional<ServerMsg> message) {
            readingAside_ = nullptr;
            reading->deleteLater();
            if (!current(g)) return;
            handleControl(g, message);
            if (current(g) && socket_) socket_->setReadPaused(false);
        });
}

void ServerClient::onBinary(quint64 g, const QByteArray& bytes) {
    if (g != generation_ || awaitingAttached_) return;
    if (isGrid()) {
        emit frame(bytes);
        return;
    }
    position_ += bytes.size();
    emit outputBytes(bytes);
    if (!current(g) || !isSignalConnected(QMetaMethod::fromSignal(&ServerClient::output))) return;
    if (!decoder_) decoder_.emplace([this](const QString& text) { emit output(text); });
    decoder_->add(bytes);
}

void ServerClient::handleControl(quint64 g, const std::optional<ServerMsg>& message) {
    if (!message) {
        qCDebug(base::lcNet).noquote() << "[vkctl] unknown message";
        return;
    }
    const auto* attachedMsg = std::get_if<AttachedMsg>(&message->kind);
    qCDebug(base::lcNet).noquote() << "[vkctl]" << kKindNames[message->kind.index()]
                                   << (attachedMsg ? QStringLiteral("mode=") + attachedMsg->mode : QString());

    std::visit(
        [&](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, WelcomeMsg>) {
                features_ = m.features;
                attempts_ = 0;
                awaitingAttached_ = false;
                setState(ConnState::Connected);
                // A create or attach sent from onState already went out on
                // this socket; sending the pending one again would start a
                // second session.
                if (current(g) && !awaitingAttached_) afterWelcome();
            } else if constexpr (std::is_same_v<M, AttachedMsg>) {
                mode_ = m.mode;
                sessionId_ = m.sessionId;
                // The replay follows; its last byte is at seq, so counting
                // every byte received from here ends the replay at seq.
                if (!m.isGrid()) position_ = std::max<qint64>(0, m.seq - m.replayBytes);
                cols_ = m.cols;
                rows_ = m.rows;
                recreateTimer_.reset();
                lostInARow_ = 0;
                awaitingAttached_ = false;
                const bool answeredCreate = pendingCreate_.has_value();
                pendingCreate_.reset();
                // Before anyone hears of the attach, so that what was typed
                // goes ahead of what is typed from now on.
                releaseHeld(m.sessionId, answeredCreate);
                if (!current(g)) return;
                setState(ConnState::Attached);
                if (current(g)) emit attached(m);
            } else if constexpr (std::is_same_v<M, ResyncMsg>) {
                // The server sends the output again from from_seq.
                if (!isGrid()) position_ = m.fromSeq;
            } else if constexpr (std::is_same_v<M, ExitMsg>) {
                emit exited(m);
            } else if constexpr (std::is_same_v<M, ErrorMsg>) {
                qCWarning(base::lcNet).noquote()
                    << QStringLiteral("[velkaro] server error: %1 %2").arg(m.code, m.message.left(kLoggedTextChars));
                if (answersCreate(m.code)) {
                    pendingCreate_.reset();
                    awaitingAttached_ = false;
                }
                if (m.code == names::latin1(names::kUnknownSession)) {
                    sessionId_.reset();
                    position_ = 0;
                    awaitingAttached_ = false;
                    if (decoder_) decoder_->reset();
                    setState(ConnState::Connected);
                    if (disposed_ || g != generation_) return;
                    // A server that loses every session it makes would get a
                    // create for each loss, as fast as it answers: the pane's
                    // creates wait longer each time, and after a few the pane
                    // is told to stop.
                    ++lostInARow_;
                    if (lostInARow_ > kMaxRecreates) {
                        pendingCreate_.reset();
                        recreateTimer_.reset();
                        if (lostInARow_ == kMaxRecreates + 1) {
                            emit sessionGone();
                            if (!current(g)) return;
                        }
                    } else {
                        emit sessionLost();
                        if (!current(g)) return;
                    }
                    // What was typed for the lost session (a pane that makes
                    // a new one has dropped it already, after its own notice).
                    if (dropHeld()) {
                        emit heldInputDropped(HeldInputDrop::SessionChanged);
                        if (!current(g)) return;
                    }
                }
                emit errorReceived(m);
            } else if constexpr (std::is_same_v<M, NoticeMsg>) {
                emit noticeReceived(m);
            } else if constexpr (std::is_same_v<M, ClipboardMsg>) {
                emit clipboard(m);
            } else if constexpr (std::is_same_v<M, ClipboardDataMsg>) {
                emit clipboardData(m);
            } else if constexpr (std::is_same_v<M, SearchResultMsg>) {
                emit searchResult(m.matches, m.complete);
            }
        },
        message->kind);
}

void ServerClient::afterWelcome() {
    if (pendingCreate_)
        sendCreate();
    else if (sessionId_)
        sendAttach(*sessionId_, position_);
}

void ServerClient::sendCreate() {
    CreateMessage m = *pendingCreate_;
    m.gridMode = wantsGridMode();
    awaitingAttached_ = true;
    sendText(m.toText());
}

void ServerClient::sendAttach(const QString& sessionId, qint64 position) {
    std::optional<QString> mode;
    if (wantsGridMode()) mode = names::latin1(names::kModeGrid);
    awaitingAttached_ = true;
    sendText(ClientMsg::attach(sessionId, position, cols_, rows_, mode));
}

void ServerClient::sendText(const QString& text) {
    if (socket_) socket_->sendText(text.toUtf8());
}

void ServerClient::createSession(CreateMessage session) {
    // Keys typed for another session do not go to a new one.
    if (dropHeld()) emit heldInputDropped(HeldInputDrop::SessionChanged);
    if (disposed_) return;
    cols_ = session.cols;
    rows_ = session.rows;
    position_ = 0;
    sessionId_.reset();
    if (decoder_) decoder_->reset();
    pendingCreate_ = std::move(session);
    recreateTimer_.reset();
    if (lostInARow_ > 1 && state_ == ConnState::Connected) {
        const int delay = retryDelayMs(lostInARow_ - 2);
        const quint64 g = generation_;
        recreateTimer_ = timers_->start(ConnectionTimers::Purpose::Recreate, delay, [this, g] {
            if (g == generation_ && pendingCreate_ && state_ == ConnState::Connected && !awaitingAttached_)
                sendCreate();
        });
    } else if (state_ == ConnState::Connected || state_ == ConnState::Attached)
        sendCreate();
    else if (state_ == ConnState::Disconnected)
        connect();
}

void ServerClient::attachSession(const QString& sessionId) {
    if (heldFor_ != sessionId && dropHeld()) emit heldInputDropped(HeldInputDrop::SessionChanged);
    if (disposed_) return;
    sessionId_ = sessionId;
    position_ = 0;
    pendingCreate_.reset();
    if (decoder_) decoder_->reset();
    if (state_ == ConnState::Connected || state_ == ConnState::Attached)
        sendAttach(sessionId, 0);
    else if (state_ == ConnState::Disconnected)
        connect();
}

void ServerClient::send(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    if (state_ == ConnState::Attached && socket_) {
        socket_->sendBinary(bytes);
        return;
    }
    // Nothing to come back to: a client never started, or one that stopped
    // making sessions the server kept losing.
    if (disposed_ || (!sessionId_ && !pendingCreate_) || heldOverflowed_) return;
    if (held_.size() + bytes.size() > kMaxHeldInputBytes) {
        held_.clear();
        heldOverflowed_ = true;
        emit heldInputDropped(HeldInputDrop::TooMuch);
        return;
    }
    if (held_.isEmpty()) heldFor_ = sessionId_;
    held_ += bytes;
}

bool ServerClient::dropHeld() {
    const bool any = !held_.isEmpty();
    held_.clear();
    heldFor_.reset();
    return any;
}

void ServerClient::releaseHeld(const QString& attachedId, bool answersCreate) {
    const bool overflowed = std::exchange(heldOverflowed_, false);
    if (held_.isEmpty()) return;
    const bool same = heldFor_ ? *heldFor_ == attachedId : answersCreate;
    if (!same) {
        dropHeld();
        // Already told when the bound was passed.
        if (!overflowed) emit heldInputDropped(HeldInputDrop::SessionChanged);
        return;
    }
    if (socket_) socket_->sendBinary(held_);
    dropHeld();
}

void ServerClient::resize(qint64 cols, qint64 rows) {
    cols_ = cols;
    rows_ = rows;
    if (state_ == ConnState::Attached) sendText(ClientMsg::resize(cols, rows));
}

void ServerClient::requestCopyRange(qint64 startLine, qint64 startCol, qint64 endLine, qint64 endCol) {
    if (state_ == ConnState::Attached) sendText(ClientMsg::copyRange(startLine, startCol, endLine, endCol));
}

void ServerClient::requestScrollback(qint64 fromLine, qint64 lines) {
    if (state_ == ConnState::Attached) sendText(ClientMsg::scrollback(fromLine, lines));
}

void ServerClient::search(const QString& query) {
    if (state_ == ConnState::Attached) sendText(ClientMsg::search(query));
}

void ServerClient::reconnectNow() {
    if (disposed_ || state_ == ConnState::Connected || state_ == ConnState::Attached) return;
    attempts_ = 0;
    retryTimer_.reset();
    connect();
}

void ServerClient::dispose() {
    disposed_ = true;
    ++generation_;
    retryTimer_.reset();
    recreateTimer_.reset();
    dropSocket();
}

}  // namespace vk::net
