#pragma once

#include <QtCore/QString>

namespace vk::config {

// The server address as the user typed it, with the forms the client derives
// from it. The scheme is "http://" or "https://" in any letter case; anything
// else (also "https-box:8787") is a host without a scheme and means http.
class ServerAddress {
public:
    explicit ServerAddress(const QString& address);

    bool isHttps() const { return https_; }
    // The address without its scheme and without trailing "/"; a port or a
    // path after the host stays.
    const QString& hostForm() const { return host_; }
    // "http(s)://" and the host form.
    QString httpBase() const;
    // "ws(s)://", the host form and "/ws".
    QString wsUrl() const;
    // The host alone: no port, no path, IPv6 without brackets.
    QString hostName() const;
    // localhost, 127.0.0.0/8 or ::1.
    bool isLoopback() const;
    // Neither https nor loopback: the token would travel in clear.
    bool sendsTokenInClear() const { return !https_ && !isLoopback(); }

private:
    bool https_ = false;
    QString host_;
};

}  // namespace vk::config
