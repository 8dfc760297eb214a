#include "net/threaded_ws_connection.h"

#include <deque>
#include <utility>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtNetwork/QAbstractSocket>

namespace vk::net {

struct ThreadedWsConnection::Event {
    enum class Kind { Connected, Text, Binary, Pong, Error, Disconnected };
    Kind kind;
    QByteArray bytes;
    QString text;  // the error, or the close reason
    int code = 0;  // the close code
};

namespace {

// The connection thread's object: every WsConnection is its child, and it
// keeps track of the sockets a WsConnection let go to finish closing, which
// belong to nobody (WsConnection gives them to the application only on the
// application's thread). When the thread ends it deletes what is left of
// both, on the thread they live on.
class Host : public QObject {
public:
    ~Host() override {
        const QObjectList connections = children();
        qDeleteAll(connections);
        for (const QPointer<QObject>& socket : closing_) delete socket.data();
    }

    void keep(QObject* socket) {
        std::erase_if(closing_, [](const QPointer<QObject>& s) { return s.isNull(); });
        closing_.emplace_back(socket);
    }

private:
    std::vector<QPointer<QObject>> closing_;
};

class ConnectionThread : public QThread {
public:
    explicit ConnectionThread(Host* host) : host_(host) {}

private:
    void run() override {
        exec();
        delete host_;
    }
    Host* host_;
};

// The one connection thread; touched on the application's thread only.
struct Shared {
    ConnectionThread* thread = nullptr;
    Host* host = nullptr;
    // Moves on each time the thread ends, so that a connection made before
    // never reaches a thread started after.
    quint64 epoch = 0;
};

Shared& shared() {
    static Shared s;
    return s;
}

// Ends the thread with the application: what runs there is deleted there,
// and the application's thread waits for it, once.
void endConnectionThread() {
    Shared& s = shared();
    ConnectionThread* thread = std::exchange(s.thread, nullptr);
    s.host = nullptr;
    ++s.epoch;
    if (!thread) return;
    thread->quit();
    thread->wait();
    delete thread;
}

Host* connectionHost() {
    Shared& s = shared();
    if (!s.host && QCoreApplication::instance()) {
        s.host = new Host;
        s.thread = new ConnectionThread(s.host);
        s.thread->setObjectName(QStringLiteral("velkaro-ws"));
        s.host->moveToThread(s.thread);
        qAddPostRoutine(endConnectionThread);
        s.thread->start();
    }
    return s.host;
}

}  // namespace

// One connection as both threads see it. The proxy holds it, and so does
// everything queued for either thread, so that neither ever reaches memory
// the other freed.
struct ThreadedWsConnection::Link : std::enable_shared_from_this<Link> {
    enum class Send { Text, Binary, Ping };

    Link(WsFrameReader::Limits l, Host* h, quint64 e) : limits(l), host(h), epoch(e) {}

    // What a waiting signal counts against kMaxQueuedBytes: its bytes and its
    // own keep, so that a flood of empty messages is bounded too.
    static qint64 costOf(const Event& e) { return e.bytes.size() + e.text.size() * 2 + 64; }

    // Runs fn on the connection thread after everything queued before;
    // nothing once that thread has ended.
    template <typename Fn>
    void toConnection(Fn&& fn) const {
        if (!host || shared().epoch != epoch) return;
        QMetaObject::invokeMethod(host, std::forward<Fn>(fn), Qt::QueuedConnection);
    }

    // On the connection thread.
    void open(const QUrl& url, const QList<WsConnection::Header>& headers);
    void send(Send kind, const QByteArray& bytes);
    void post(Event event);
    void publish();
    void applyPause();
    void end() {
        stage = Stage::Ended;
        early.clear();
    }

    const WsFrameReader::Limits limits;
    Host* const host;
    const quint64 epoch;

    // The connection thread's.
    enum class Stage { Idle, Connecting, Open, Ended };
    WsConnection* connection = nullptr;
    Stage stage = Stage::Idle;
    // Sends made before the handshake completed; they go out once it has.
    QList<std::pair<Send, QByteArray>> early;
    bool receiverPaused = false;
    bool publishQueued = false;

    // Both threads', under the mutex, which is never held for more than
    // moving what it guards.
    mutable QMutex mutex;
    ThreadedWsConnection* proxy = nullptr;  // none once aborted
    std::deque<Event> staged;               // read in the connection thread's turn under way
    std::deque<Event> events;               // read, not yet taken by the proxy's thread
    qint64 queuedBytes = 0;                 // of these three
    bool deliveryQueued = false;
    bool full = false;  // past kMaxQueuedBytes: the reading waits
    bool resumeQueued = false;

    // The proxy's thread's: taken from `events`, waiting for the receivers.
    std::deque<Event> held;
};

void ThreadedWsConnection::Link::open(const QUrl& url, const QList<WsConnection::Header>& headers) {
    if (stage != Stage::Idle) return;
    const std::shared_ptr<Link> self = shared_from_this();
    auto* c = new WsConnection(limits, host);
    connection = c;
    stage = Stage::Connecting;
    QObject::connect(c, &WsConnection::connected, c, [self] {
        self->stage = Stage::Open;
        for (const auto& [kind, bytes] : std::exchange(self->early, {})) self->send(kind, bytes);
        self->post({Event::Kind::Connected, {}, {}});
    });
    QObject::connect(c, &WsConnection::textMessage, c, [self](const QByteArray& text) {
        self->post({Event::Kind::Text, text, {}});
    });
    QObject::connect(c, &WsConnection::binaryMessage, c, [self](const QByteArray& bytes) {
        self->post({Event::Kind::Binary, bytes, {}});
    });
    QObject::connect(c, &WsConnection::pong, c, [self](const QByteArray& payload) {
        self->post({Event::Kind::Pong, payload, {}});
    });
    QObject::connect(c, &WsConnection::errorOccurred, c, [self, c] {
        self->end();
        self->post({Event::Kind::Error, {}, c->errorString()});
    });
    QObject::connect(c, &WsConnection::disconnected, c, [self, c] {
        self->end();
        self->post({Event::Kind::Disconnected, {}, c->closeReason(), c->closeCode()});
    });
    c->open(url, headers);
    if (auto* socket = c->findChild<QAbstractSocket*>(QString(), Qt::FindDirectChildrenOnly)) host->keep(socket);
    if (receiverPaused) applyPause();
}

void ThreadedWsConnection::Link::send(Send kind, const QByteArray& bytes) {
    if (stage == Stage::Idle || stage == Stage::Connecting) {
        early.append({kind, bytes});
        return;
    }
    if (stage != Stage::Open) return;
    switch (kind) {
        case Send::Text: connection->sendText(bytes); break;
        case Send::Binary: connection->sendBinary(bytes); break;
        case Send::Ping: connection->ping(bytes); break;
    }
}

void ThreadedWsConnection::Link::post(Event event) {
    bool overfull = false;
    {
        const QMutexLocker lock(&mutex);
        if (!proxy) return;
        queuedBytes += costOf(event);
        staged.push_back(std::move(event));
        if (!full && queuedBytes > kMaxQueuedBytes) overfull = full = true;
    }
    // What one turn of the connection read goes to the window together once
    // the turn is over, as when the window read the socket itself: a window
    // turn never sees the first of two messages that came in one piece
    // without the second.
    if (!publishQueued) {
        publishQueued = true;
        QMetaObject::invokeMethod(
            host, [self = shared_from_this()] { self->publish(); }, Qt::QueuedConnection);
    }
    // From inside the connection's own signal, as a receiver pauses it: no
    // message is read after this one.
    if (overfull) applyPause();
}

void ThreadedWsConnection::Link::publish() {
    publishQueued = false;
    const QMutexLocker lock(&mutex);
    if (!proxy || staged.empty()) return;
    std::move(staged.begin(), staged.end(), std::back_inserter(events));
    staged.clear();
    if (!deliveryQueued) {
        deliveryQueued = true;
        QMetaObject::invokeMethod(
            proxy, [p = proxy] { p->deliver(); }, Qt::QueuedConnection);
    }
}

void ThreadedWsConnection::Link::applyPause() {
    if (!connection) return;
    bool waiting;
    {
        const QMutexLocker lock(&mutex);
        waiting = full;
    }
    connection->setReadPaused(receiverPaused || waiting);
}

ThreadedWsConnection::ThreadedWsConnection(WsFrameReader::Limits limits, QObject* parent) : QObject(parent) {
    Host* host = connectionHost();
    link_ = std::make_shared<Link>(limits, host, shared().epoch);
    link_->proxy = this;
}

ThreadedWsConnection::~ThreadedWsConnection() { abort(); }

// The connect starts at the window's next turn: a connection given up in the
// turn that opened it (a second connect as the application becomes active)
// never reaches the server, as when the window opened its own socket. What is
// sent meanwhile waits on the connection thread for the handshake.
void ThreadedWsConnection::open(const QUrl& url, const QList<WsConnection::Header>& headers) {
    if (aborted_) return;
    QMetaObject::invokeMethod(
        this,
        [this, url, headers] {
            if (!aborted_) link_->toConnection([link = link_, url, headers] { link->open(url, headers); });
        },
        Qt::QueuedConnection);
}

void ThreadedWsConnection::sendText(const QByteArray& utf8) {
    if (!aborted_) link_->toConnection([link = link_, utf8] { link->send(Link::Send::Text, utf8); });
}

void ThreadedWsConnection::sendBinary(const QByteArray& bytes) {
    if (!aborted_) link_->toConnection([link = link_, bytes] { link->send(Link::Send::Binary, bytes); });
}

void ThreadedWsConnection::ping(const QByteArray& payload) {
    if (!aborted_) link_->toConnection([link = link_, payload] { link->send(Link::Send::Ping, payload); });
}

void ThreadedWsConnection::abort() {
    if (aborted_) return;
    aborted_ = true;
    auto dropped = std::make_shared<std::deque<Event>>(std::move(link_->held));
    {
        const QMutexLocker lock(&link_->mutex);
        link_->proxy = nullptr;
        std::move(link_->events.begin(), link_->events.end(), std::back_inserter(*dropped));
        std::move(link_->staged.begin(), link_->staged.end(), std::back_inserter(*dropped));
        link_->events.clear();
        link_->staged.clear();
    }
    link_->held.clear();
    // What was read for the receivers goes with the connection, on its thread:
    // freeing megabytes is no small work either.
    link_->toConnection([link = link_, dropped] {
        dropped->clear();
        delete std::exchange(link->connection, nullptr);
        link->end();
    });
}

void ThreadedWsConnection::setReadPaused(bool paused) {
    if (aborted_) return;
    paused_ = paused;
    link_->toConnection([link = link_, paused] {
        link->receiverPaused = paused;
        link->applyPause();
    });
    if (!paused) settle(0);
}

qsizetype ThreadedWsConnection::queuedSignals() const {
    const QMutexLocker lock(&link_->mutex);
    return static_cast<qsizetype>(link_->staged.size() + link_->events.size() + link_->held.size());
}

qint64 ThreadedWsConnection::queuedBytes() const {
    const QMutexLocker lock(&link_->mutex);
    return link_->queuedBytes;
}

// One turn's share of what was read, in order; the rest waits for the next
// turn, so that the loop serves everything else in between, as when the
// window read the socket itself.
void ThreadedWsConnection::deliver() {
    Link& link = *link_;
    {
        const QMutexLocker lock(&link.mutex);
        link.deliveryQueued = false;
        std::move(link.events.begin(), link.events.end(), std::back_inserter(link.held));
        link.events.clear();
    }
    const QPointer<ThreadedWsConnection> self(this);
    int frames = 0;
    qint64 bytes = 0;
    qint64 delivered = 0;
    while (!aborted_ && !paused_ && !link.held.empty() && frames < WsConnection::kTurnFrames &&
           bytes < WsConnection::kReadTurnBytes) {
        const Event event = std::move(link.held.front());
        link.held.pop_front();
        ++frames;
        bytes += event.bytes.size();
        delivered += Link::costOf(event);
        emitEvent(event);
        if (!self) return;
    }
    settle(delivered);
}

// Counts what the receivers took, lets the reading go on once half of what
// held it back has been taken, and queues the next turn's share.
void ThreadedWsConnection::settle(qint64 delivered) {
    if (aborted_) return;
    Link& link = *link_;
    bool resume = false;
    {
        const QMutexLocker lock(&link.mutex);
        link.queuedBytes -= delivered;
        if (link.full && !link.resumeQueued && link.queuedBytes <= kMaxQueuedBytes / 2)
            resume = link.resumeQueued = true;
        if (!paused_ && !link.deliveryQueued && !(link.held.empty() && link.events.empty())) {
            link.deliveryQueued = true;
            QMetaObject::invokeMethod(this, &ThreadedWsConnection::deliver, Qt::QueuedConnection);
        }
    }
    if (resume)
        link.toConnection([self = link_] {
            {
                const QMutexLocker lock(&self->mutex);
                self->full = false;
                self->resumeQueued = false;
            }
            self->applyPause();
        });
}

void ThreadedWsConnection::emitEvent(const Event& event) {
    switch (event.kind) {
        case Event::Kind::Connected: emit connected(); break;
        case Event::Kind::Text: emit textMessage(event.bytes); break;
        case Event::Kind::Binary: emit binaryMessage(event.bytes); break;
        case Event::Kind::Pong: emit pong(event.bytes); break;
        case Event::Kind::Error:
            errorString_ = event.text;
            emit errorOccurred();
            break;
        case Event::Kind::Disconnected:
            closeCode_ = event.code;
            closeReason_ = event.text;
            emit disconnected();
            break;
    }
}

}  // namespace vk::net
