#include "net/server_connection.h"

#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkRequest>

namespace vk::net {

ServerConnection::ServerConnection(QString baseUrl, QString token, QObject* parent)
    : QObject(parent),
      baseUrl_(std::move(baseUrl)),
      token_(std::move(token)),
      // The last holder may let go inside one of the manager's own reply
      // signals: the manager goes once that signal has returned.
      manager_(new QNetworkAccessManager, [](QNetworkAccessManager* m) { m->deleteLater(); }) {
    // The token goes to this server only, never to where a redirect points.
    manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

ServerConnection::~ServerConnection() = default;

void ServerConnection::follow(QObject* holder, std::function<void(ServerConnection& next)> moved) {
    connect(this, &ServerConnection::replaced, holder, [holder, moved = std::move(moved)](ServerConnection* next) {
        next->follow(holder, moved);
        moved(*next);
    });
}

void ServerConnection::handOver(ServerConnection* next) {
    emit replaced(next);
    deleteLater();
}

void reconnect(ServerConnection*& current, const QString& baseUrl, const QString& token, QObject* owner) {
    if (current && current->reaches(baseUrl, token)) return;
    auto* next = new ServerConnection(baseUrl, token, owner);
    if (current) current->handOver(next);
    current = next;
}

}  // namespace vk::net
