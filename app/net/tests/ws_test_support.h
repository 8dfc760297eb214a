/*
 * Stands in for real time and a real server, so that a test drives a connection step by step.
 * Started timers become records that only the test fires, while the WebSocket server listens on a
 * free local port and files what each accepted socket sends under its own Peer. A test typically
 * waits for a peer, writes replies through it, then waits for the recorded messages to reach a
 * count. The waits run the Qt event loop, so client and server make progress on the test's own
 * thread.
 */
#pragma once

#include <gtest/gtest.h>

#include <list>
#include <memory>

#include <QtCore/QStringList>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslConfiguration>
#include <QtTest/QTest>
#include <QtWebSockets/QWebSocket>
#include <QtWebSockets/QWebSocketServer>
#include <nlohmann/json.hpp>

#include "net/connection_timers.h"

// Helpers of the connection's tests: timers the test fires by hand, and a
// WebSocket server in the test process that records what each connection
// sends and answers with what the test writes.
namespace vk::net::test {

using Json = nlohmann::ordered_json;
using Purpose = ConnectionTimers::Purpose;

// An upper bound: the waits return as soon as their condition holds, and false if it still does
// not hold after this long.
inline constexpr int kWaitMs = 30000;

// Each started timer is a record shared between this list and the handle given to the caller.
// Fired and cancelled records stay listed, so delays() still reports them, while pending(),
// pendingDelay() and fire() look at live ones only.
class FakeTimers final : public ConnectionTimers {
public:
    struct Timer {
        Purpose purpose;
        int delayMs;
        std::function<void()> fire;
        bool live = true;
    };

    std::unique_ptr<Handle> start(Purpose purpose, int delayMs, std::function<void()> fire) override {
        auto timer = std::make_shared<Timer>(Timer{purpose, delayMs, std::move(fire)});
        timers_.push_back(timer);
        return std::make_unique<TimerHandle>(timer);
    }
    int jitterPercent() override { return jitter; }

    int jitter = 0;

    // The delays of every timer of the purpose started so far.
    QList<int> delays(Purpose purpose) const {
        QList<int> out;
        for (const auto& t : timers_)
            if (t->purpose == purpose) out << t->delayMs;
        return out;
    }
    bool pending(Purpose purpose) const { return newest(purpose) != nullptr; }
    // Gives -1 when no timer is live, which keeps that case apart from a real delay of 0.
    int pendingDelay(Purpose purpose) const {
        auto t = newest(purpose);
        return t ? t->delayMs : -1;
    }
    // Fires the newest live timer of the purpose; false when there is none.
    bool fire(Purpose purpose) {
        auto t = newest(purpose);
        if (!t) return false;
        // Marked dead before the callback runs, so that a callback which asks pending() or starts
        // the same purpose again does not find this timer still live.
        t->live = false;
        auto f = std::move(t->fire);
        f();
        return true;
    }
    // Waits for a live timer of the purpose to be started.
    bool waitFor(Purpose purpose) const {
        return QTest::qWaitFor([&] { return pending(purpose); }, kWaitMs);
    }

private:
    struct TimerHandle final : Handle {
        explicit TimerHandle(std::shared_ptr<Timer> t) : timer(std::move(t)) {}
        // Dropping the handle is how a timer is cancelled; after a firing it changes nothing.
        ~TimerHandle() override { timer->live = false; }
        std::shared_ptr<Timer> timer;
    };
    std::shared_ptr<Timer> newest(Purpose purpose) const {
        // Searches from the back: with live delays 100 then 200 of one purpose it finds 200, and
        // once that one is fired or cancelled, 100.
        for (auto it = timers_.rbegin(); it != timers_.rend(); ++it)
            if ((*it)->purpose == purpose && (*it)->live) return *it;
        return nullptr;
    }
    std::list<std::shared_ptr<Timer>> timers_;
};

class FakeWsServer {
public:
    struct Peer {
        QWebSocket* socket = nullptr;
        QNetworkRequest request;
        QStringList texts;
        QList<QByteArray> binaries;
        // Both kinds in the order they arrived: "t:" and the text, "b:" and the bytes.
        QList<QByteArray> arrived;
        bool closed = false;
        int pongs = 0;

        void text(const QString& t) const { socket->sendTextMessage(t); }
        void json(const Json& j) const { text(QString::fromStdString(j.dump())); }
        void binary(const QByteArray& b) const { socket->sendBinaryMessage(b); }
        void welcome(const QStringList& features = {QStringLiteral("raw")}) const {
            // An explicit array, so that an empty feature list is sent as [] and not as null.
            Json f = Json::array();
            for (const QString& s : features) f.push_back(s.toStdString());
            json({{"type", "welcome"}, {"protocol", 1}, {"server", "velkaro"}, {"features", f}});
        }
        void attached(const char* id, qint64 seq, qint64 replayBytes = 0, const char* mode = "raw") const {
            json({{"type", "attached"}, {"session_id", id}, {"cols", 80}, {"rows", 24}, {"seq", seq},
                  {"truncated", false}, {"replay_bytes", replayBytes}, {"status", "running"}, {"mode", mode},
                  {"grid_epoch", 0}, {"history_lines", 0}});
        }
        void error(const char* code, const char* message) const {
            json({{"type", "error"}, {"code", code}, {"message", message}});
        }
        // Counts from the start of the connection: with one text already recorded, waitForTexts(2)
        // waits for one more.
        bool waitForTexts(qsizetype n) const {
            return QTest::qWaitFor([&] { return texts.size() >= n; }, kWaitMs);
        }
        bool waitForBinaries(qsizetype n) const {
            return QTest::qWaitFor([&] { return binaries.size() >= n; }, kWaitMs);
        }
        // A null value when nothing has arrived; text that is not JSON makes the parse throw.
        Json lastJson() const { return texts.isEmpty() ? Json() : Json::parse(texts.last().toStdString()); }
        // A round trip: once the server's ping is answered, every message the
        // client sent before answering has arrived.
        bool sync() {
            // Taken before the ping, so that pongs from earlier rounds do not count. A close also
            // ends the wait, and then the result is false.
            int before = pongs;
            socket->ping();
            return QTest::qWaitFor([&] { return pongs > before || closed; }, kWaitMs) && !closed;
        }
    };

    // Speaks TLS (wss://) when given a configuration for it.
    explicit FakeWsServer(const QSslConfiguration* tls = nullptr)
        : server_(QStringLiteral("fake"), tls ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode),
          secure_(tls != nullptr) {
        if (tls) server_.setSslConfiguration(*tls);
        // Port 0 lets the system choose a free one, which port() reports afterwards.
        if (!server_.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("cannot listen");
        QObject::connect(&server_, &QWebSocketServer::newConnection, &server_, [this] {
            while (QWebSocket* s = server_.nextPendingConnection()) {
                auto peer = std::make_shared<Peer>();
                peer->socket = s;
                peer->request = s->request();
                s->setParent(&server_);
                // The handlers can keep this plain pointer because peers_ holds the Peer on the
                // heap and drops none before the server goes; growth of the vector does not move
                // it.
                Peer* p = peer.get();
                QObject::connect(s, &QWebSocket::textMessageReceived, s, [p](const QString& t) {
                    p->texts << t;
                    p->arrived << "t:" + t.toUtf8();
                });
                QObject::connect(s, &QWebSocket::binaryMessageReceived, s, [p](const QByteArray& b) {
                    p->binaries << b;
                    p->arrived << "b:" + b;
                });
                QObject::connect(s, &QWebSocket::pong, s, [p] { ++p->pongs; });
                QObject::connect(s, &QWebSocket::disconnected, s, [p] { p->closed = true; });
                peers_.push_back(std::move(peer));
            }
        });
    }

    ~FakeWsServer() {
        // peers_ is destroyed before server_, which owns the sockets. A socket closing during that
        // later step would otherwise run a handler that writes to a freed Peer.
        for (auto& p : peers_) QObject::disconnect(p->socket, nullptr, nullptr, nullptr);
    }

    quint16 port() const { return server_.serverPort(); }
    QString url() const {
        return QStringLiteral("%1://127.0.0.1:%2/ws").arg(QLatin1String(secure_ ? "wss" : "ws")).arg(port());
    }
    qsizetype count() const { return static_cast<qsizetype>(peers_.size()); }
    Peer& peer(qsizetype i) { return *peers_.at(static_cast<std::size_t>(i)); }
    // Needs at least one connection, so call waitForPeers() first. The reference stays valid when
    // more clients connect.
    Peer& last() { return *peers_.back(); }
    // Waits for the n-th connection (1 for the first).
    bool waitForPeers(qsizetype n) const {
        return QTest::qWaitFor([&] { return count() >= n; }, kWaitMs);
    }

private:
    QWebSocketServer server_;
    bool secure_;
    std::vector<std::shared_ptr<Peer>> peers_;
};

}  // namespace vk::net::test
