/*
 * Runs typed addresses through ServerAddress and compares the URLs, the loopback answer and the
 * clear-token answer with tables of expected values. The URL table also goes through AppConfig,
 * which has to derive the same URLs. The last test covers when an AppConfig counts as configured.
 */
#include <gtest/gtest.h>

#include "config/app_config.h"
#include "config/server_address.h"

namespace vk::config {
namespace {

TEST(ServerAddress, DerivesHostFormHttpBaseAndWebSocketUrl) {
    struct Case {
        const char* address;
        const char* http;
        const char* ws;
    };
    const Case cases[] = {
        {"https://127.0.0.1:8787//", "https://127.0.0.1:8787", "wss://127.0.0.1:8787/ws"},
        {"127.0.0.1:8787", "http://127.0.0.1:8787", "ws://127.0.0.1:8787/ws"},
        {"http://host:8787/", "http://host:8787", "ws://host:8787/ws"},
        // The scheme ignores letter case.
        {"HTTPS://h", "https://h", "wss://h/ws"},
        {"Http://h", "http://h", "ws://h/ws"},
        // A host that merely begins with the scheme's letters has no scheme.
        {"https-box:8787", "http://https-box:8787", "ws://https-box:8787/ws"},
        {"httpserver", "http://httpserver", "ws://httpserver/ws"},
        // Only one scheme is removed; a path stays.
        {"https://h/base/", "https://h/base", "wss://h/base/ws"},
        {"  http://h:1\n", "http://h:1", "ws://h:1/ws"},
    };
    for (const Case& c : cases) {
        ServerAddress a(QString::fromUtf8(c.address));
        EXPECT_EQ(a.httpBase(), QLatin1String(c.http)) << c.address;
        EXPECT_EQ(a.wsUrl(), QLatin1String(c.ws)) << c.address;
        // AppConfig gets the same raw text, with its scheme, spaces and slashes.
        AppConfig config;
        config.serverUrl = QString::fromUtf8(c.address);
        EXPECT_EQ(config.httpBase(), QLatin1String(c.http));
        EXPECT_EQ(config.wsUrl(), QLatin1String(c.ws));
    }
}

TEST(ServerAddress, TellsWhenTheTokenWouldTravelInClear) {
    struct Case {
        const char* address;
        bool loopback;
        bool inClear;
    };
    const Case cases[] = {
        {"127.0.0.1:8787", true, false},
        {"http://127.20.0.9:8787", true, false},
        {"localhost:8787", true, false},
        {"LOCALHOST", true, false},
        {"http://[::1]:8787", true, false},
        {"::1", true, false},
        {"192.168.1.5:8787", false, true},
        {"http://devbox.local:8787/", false, true},
        {"https-box:8787", false, true},
        {"localhost.example.com:8787", false, true},
        {"https://devbox.local", false, false},
        {"HTTPS://10.0.0.2:8787", false, false},
    };
    for (const Case& c : cases) {
        ServerAddress a(QString::fromUtf8(c.address));
        EXPECT_EQ(a.isLoopback(), c.loopback) << c.address;
        EXPECT_EQ(a.sendsTokenInClear(), c.inClear) << c.address;
    }
}

// Goes through the four combinations in turn: neither, address only, both, token only.
TEST(AppConfig, IsConfiguredNeedsBothAddressAndToken) {
    AppConfig c;
    EXPECT_FALSE(c.isConfigured());
    c.serverUrl = QStringLiteral("127.0.0.1:8787");
    EXPECT_FALSE(c.isConfigured());
    c.token = QStringLiteral("t");
    EXPECT_TRUE(c.isConfigured());
    c.serverUrl.clear();
    EXPECT_FALSE(c.isConfigured());
}

}  // namespace
}  // namespace vk::config
