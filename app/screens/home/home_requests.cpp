/*
 * Builds the four API clients as one set on first use and hands out references into that set. When
 * the server connection is replaced, the current set is moved aside instead of destroyed, and the
 * next request builds a set on the new connection.
 */
#include "screens/home/home_requests.h"

#include "net/account_api.h"
#include "net/file_api.h"
#include "net/project_api.h"
#include "net/server_connection.h"
#include "net/session_api.h"

namespace vk::screens {

struct HomeRequests::Clients {
    explicit Clients(const net::ServerConnection& connection)
        : sessions(connection), projects(connection), accounts(connection), files(connection) {}
    net::SessionApi sessions;
    net::ProjectApi projects;
    net::AccountApi accounts;
    net::FileApi files;
};

HomeRequests::HomeRequests(net::ServerConnection& connection, QObject* parent)
    : QObject(parent), connection_(&connection) {
    connection.follow(this, [this](net::ServerConnection& next) {
        connection_ = &next;
        // The move leaves clients_ null, which is what makes current() build again. If no request
        // was made since the last change, there is no set to keep.
        if (clients_) retired_.push_back(std::move(clients_));
    });
}

HomeRequests::~HomeRequests() = default;

HomeRequests::Clients& HomeRequests::current() {
    if (!clients_) clients_ = std::make_unique<Clients>(*connection_);
    return *clients_;
}

net::SessionApi& HomeRequests::sessions() { return current().sessions; }
net::ProjectApi& HomeRequests::projects() { return current().projects; }
net::AccountApi& HomeRequests::accounts() { return current().accounts; }
net::FileApi& HomeRequests::files() { return current().files; }

void HomeRequests::clear() {
    clients_.reset();
    retired_.clear();
}

}  // namespace vk::screens
