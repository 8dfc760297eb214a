#pragma once

#include <functional>
#include <memory>

#include <QtCore/QObject>
#include <QtCore/QString>

class QNetworkAccessManager;

namespace vk::net {

// One server as the client reaches it: its HTTP base, its token and the one
// network manager every REST client of that server sends through. The REST
// clients are made from it (`SessionApi sessions(connection)`). The address
// and the token never change: another server is another connection, and the
// old one hands over to it with replaced(), so that whoever holds it moves on
// without anyone having to know who holds it.
class ServerConnection : public QObject {
    Q_OBJECT

public:
    ServerConnection(QString baseUrl, QString token, QObject* parent = nullptr);
    ~ServerConnection() override;

    const QString& baseUrl() const { return baseUrl_; }
    const QString& token() const { return token_; }
    bool reaches(const QString& baseUrl, const QString& token) const { return baseUrl == baseUrl_ && token == token_; }

    // Shared with the REST clients made from this connection, so a client
    // that outlives it (a dialog still open) keeps a working manager.
    const std::shared_ptr<QNetworkAccessManager>& manager() const { return manager_; }

    // Runs `moved` with the connection that replaces this one, and with each
    // that replaces that one in turn, for as long as `holder` lives.
    void follow(QObject* holder, std::function<void(ServerConnection& next)> moved);

    // Tells every holder about the connection that replaces this one, then
    // deletes this one once the event loop comes back.
    void handOver(ServerConnection* next);

signals:
    void replaced(vk::net::ServerConnection* next);

private:
    QString baseUrl_;
    QString token_;
    std::shared_ptr<QNetworkAccessManager> manager_;
};

// Points `current` at the server of baseUrl and token: unchanged when it
// already reaches it, else a new connection (a child of owner) that the old
// one, if any, hands over to.
void reconnect(ServerConnection*& current, const QString& baseUrl, const QString& token, QObject* owner);

}  // namespace vk::net
