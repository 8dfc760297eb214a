#pragma once

#include <deque>
#include <list>
#include <memory>
#include <optional>

#include <QtCore/QtGlobal>

class QTcpServer;

namespace vk::testing {

// A TCP relay on 127.0.0.1 between a client under test and a server, so that
// a test can make the server side go away mid-stream: cut every connection at
// once, cut after a number of further server-to-client bytes (which may stop
// a WebSocket frame halfway), hold the server's bytes back (a peer that no
// longer answers), or point new connections at another server.
class TcpProxy {
public:
    explicit TcpProxy(quint16 upstreamPort);
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    quint16 port() const;
    // Where connections accepted from now on go.
    void setUpstreamPort(quint16 port) { upstreamPort_ = port; }

    // Resets every relayed connection, both sides.
    void cutAll();
    // Relays at most `bytes` more server-to-client bytes, then cuts all.
    void cutAfterDownstream(qint64 bytes);
    // The connections accepted from now on, one budget each in turn: the
    // i-th is cut once it has relayed budgets[i] server-to-client bytes.
    void cutConnectionsAfter(std::deque<qint64> budgets) { connectionBudgets_ = std::move(budgets); }
    // While frozen, server-to-client bytes are held back, not relayed.
    void setFrozen(bool frozen);

    int accepted() const { return accepted_; }
    qint64 downstreamBytes() const { return downstream_; }

private:
    struct Link;
    void relayDown(Link& link);

    std::unique_ptr<QTcpServer> server_;
    quint16 upstreamPort_;
    std::optional<qint64> budget_;
    std::deque<qint64> connectionBudgets_;
    bool frozen_ = false;
    int accepted_ = 0;
    qint64 downstream_ = 0;
    std::list<std::unique_ptr<Link>> links_;
};

}  // namespace vk::testing
