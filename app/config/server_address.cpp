/*
 * Splits a typed address once, in the constructor, into a scheme flag and a host form, and builds
 * the other forms from those two. The URL builders put a scheme back in front of the host form,
 * while the loopback test works on the bare host that hostName() cuts out of it.
 */
#include "config/server_address.h"

#include <QtNetwork/QHostAddress>

namespace vk::config {

ServerAddress::ServerAddress(const QString& address) {
    QString rest = address.trimmed();
    if (rest.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        https_ = true;
        rest.remove(0, 8);
    } else if (rest.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
        rest.remove(0, 7);
    }
    while (rest.endsWith(QLatin1Char('/'))) rest.chop(1);
    host_ = rest;
}

QString ServerAddress::httpBase() const {
    return (https_ ? QLatin1String("https://") : QLatin1String("http://")) + host_;
}

QString ServerAddress::wsUrl() const {
    return (https_ ? QLatin1String("wss://") : QLatin1String("ws://")) + host_ + QLatin1String("/ws");
}

QString ServerAddress::hostName() const {
    QString authority = host_.section(QLatin1Char('/'), 0, 0);
    // User info ends at the last "@" and goes first, so that its colons are not taken for a
    // port's: "u:p@h:1" becomes "h:1".
    if (int at = authority.lastIndexOf(QLatin1Char('@')); at >= 0) authority.remove(0, at + 1);
    if (authority.startsWith(QLatin1Char('['))) {
        int close = authority.indexOf(QLatin1Char(']'));
        // For "[::1]:8787" the bracket closes at index 4, so mid(1, 3) gives "::1".
        return close < 0 ? authority.mid(1) : authority.mid(1, close - 1);
    }
    // One colon separates a port; more than one is a bare IPv6 address.
    if (authority.count(QLatin1Char(':')) == 1) return authority.section(QLatin1Char(':'), 0, 0);
    return authority;
}

bool ServerAddress::isLoopback() const {
    QString host = hostName();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
        host.compare(QLatin1String("localhost."), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress ip;
    // setAddress() takes only literal addresses and looks nothing up, so any other name counts as
    // not loopback.
    return ip.setAddress(host) && ip.isLoopback();
}

}  // namespace vk::config
