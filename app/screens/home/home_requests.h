#pragma once

#include <memory>
#include <vector>

#include <QtCore/QObject>

namespace vk::net {
class AccountApi;
class FileApi;
class ProjectApi;
class ServerConnection;
class SessionApi;
}  // namespace vk::net

namespace vk::screens {

// The REST clients of the home window's one-shot requests, made once from
// the server connection and remade from the one that replaces it. Answers
// already on their way from the old server still arrive; clients still
// waiting go with this object (or with clear()), and their answers with
// them, so an answer never reaches a window that is gone.
class HomeRequests : public QObject {
public:
    explicit HomeRequests(net::ServerConnection& connection, QObject* parent = nullptr);
    ~HomeRequests() override;

    net::ServerConnection& connection() const { return *connection_; }
    net::SessionApi& sessions();
    net::ProjectApi& projects();
    net::AccountApi& accounts();
    net::FileApi& files();

    // Drops every client still waiting: their answers are never delivered.
    // Requests made after it are sent by new clients.
    void clear();

private:
    struct Clients;
    Clients& current();

    net::ServerConnection* connection_;
    std::unique_ptr<Clients> clients_;
    // The clients of servers replaced since, with answers perhaps still due.
    std::vector<std::unique_ptr<Clients>> retired_;
};

}  // namespace vk::screens
