/*
 * Relays bytes between clients on the loopback interface and a server port, one Link per accepted
 * connection. Client bytes go straight up once the server side is connected and wait in the link
 * before that; server bytes pass through relayDown, which applies the freeze and the budgets.
 * Links stay in the list after a cut, marked dead, so the raw pointers the handlers captured
 * remain valid.
 */
#include "testing/tcp_proxy.h"

#include <stdexcept>

#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

namespace vk::testing {

struct TcpProxy::Link {
    QTcpSocket* client = nullptr;  // both owned by the proxy's server
    QTcpSocket* upstream = nullptr;
    QByteArray toUpstream;  // what the client sent before the upstream connected
    QByteArray held;        // server bytes held back while frozen
    std::optional<qint64> budget;  // of this connection alone
    bool upstreamConnected = false;
    bool dead = false;

    void cut() {
        if (dead) return;
        dead = true;
        // Handlers go before abort(), which emits disconnected at once and would otherwise run
        // them in the middle of the cut. Deletion is deferred because cut() may be running inside
        // a signal of one of these sockets.
        for (QTcpSocket* s : {client, upstream}) {
            QObject::disconnect(s, nullptr, nullptr, nullptr);
            s->abort();
            s->deleteLater();
        }
    }
};

TcpProxy::TcpProxy(quint16 upstreamPort) : server_(std::make_unique<QTcpServer>()), upstreamPort_(upstreamPort) {
    if (!server_->listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("the proxy cannot listen");
    QObject::connect(server_.get(), &QTcpServer::newConnection, server_.get(), [this] {
        while (QTcpSocket* client = server_->nextPendingConnection()) {
            ++accepted_;
            auto owned = std::make_unique<Link>();
            Link* link = owned.get();
            links_.push_back(std::move(owned));
            link->client = client;
            if (!connectionBudgets_.empty()) {
                link->budget = connectionBudgets_.front();
                connectionBudgets_.pop_front();
            }
            link->upstream = new QTcpSocket(server_.get());

            QObject::connect(client, &QTcpSocket::readyRead, client, [link] {
                if (link->upstreamConnected)
                    link->upstream->write(link->client->readAll());
                else
                    link->toUpstream += link->client->readAll();
            });
            QObject::connect(link->upstream, &QTcpSocket::connected, link->upstream, [link] {
                link->upstreamConnected = true;
                // Earlier bytes come first, so the server sees the client's stream in order.
                link->upstream->write(link->toUpstream + link->client->readAll());
                link->toUpstream.clear();
            });
            QObject::connect(link->upstream, &QTcpSocket::readyRead, link->upstream, [this, link] { relayDown(*link); });
            // One side closing closes the other once what it sent is relayed.
            QObject::connect(link->upstream, &QTcpSocket::disconnected, link->client, [this, link] {
                relayDown(*link);
                if (!link->dead) link->client->disconnectFromHost();
            });
            // Only a failed connect cuts. Later errors include the server's ordinary close, where
            // cutting would lose bytes still to be relayed.
            QObject::connect(link->upstream, &QTcpSocket::errorOccurred, link->client, [link] {
                if (!link->upstreamConnected) link->cut();
            });
            QObject::connect(client, &QTcpSocket::disconnected, link->upstream, [link] {
                if (!link->dead) link->upstream->disconnectFromHost();
            });
            link->upstream->connectToHost(QHostAddress::LocalHost, upstreamPort_);
        }
    });
}

// Detaches the handlers first: the links are destroyed before the server that owns the sockets.
TcpProxy::~TcpProxy() { cutAll(); }

quint16 TcpProxy::port() const { return server_->serverPort(); }

void TcpProxy::relayDown(Link& link) {
    if (link.dead) return;
    link.held += link.upstream->readAll();
    if (frozen_ || link.held.isEmpty()) return;
    QByteArray out = link.held;
    // Each budget that runs out cuts: the link's own cuts the link, the
    // proxy's every link.
    bool cutLink = false, cutEvery = false;
    // Reaching a budget exactly already cuts. With 25 bytes held, a link budget of 6 and a proxy
    // budget of 10, 6 bytes go out, this link is cut and the proxy keeps 4.
    auto spend = [&out](std::optional<qint64>& budget, bool& cut) {
        if (!budget) return;
        if (out.size() >= *budget) {
            out.truncate(*budget);
            cut = true;
        }
    };
    spend(link.budget, cutLink);
    spend(budget_, cutEvery);
    if (link.budget) *link.budget -= out.size();
    if (budget_) *budget_ -= out.size();
    link.held.remove(0, out.size());
    downstream_ += out.size();
    link.client->write(out);
    // abort() discards unwritten data, so the last permitted bytes are handed to the system first.
    if (cutLink || cutEvery) link.client->flush();
    if (cutEvery) {
        budget_.reset();
        cutAll();
    } else if (cutLink) {
        link.cut();
    }
}

void TcpProxy::cutAll() {
    for (auto& link : links_) link->cut();
}

void TcpProxy::cutAfterDownstream(qint64 bytes) {
    budget_ = bytes;
    // relayDown looks at a budget only when server bytes arrive, so zero has to cut here.
    if (bytes == 0) {
        budget_.reset();
        cutAll();
    }
}

void TcpProxy::setFrozen(bool frozen) {
    frozen_ = frozen;
    if (!frozen)
        for (auto& link : links_) relayDown(*link);
}

}  // namespace vk::testing
