#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QString>

#include "config/server_address.h"
#include "net/server_connection.h"

namespace vk::panes::test {

// The connection to the server at an address as the settings name it (with
// or without a scheme), living as long as the application.
inline net::ServerConnection* serverAt(const QString& address, const QString& token) {
    return new net::ServerConnection(config::ServerAddress(address).httpBase(), token, QCoreApplication::instance());
}

}  // namespace vk::panes::test
