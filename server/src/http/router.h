#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/request.h"
#include "http/token_form.h"

namespace vk::http {

// Handlers run on the blocking pool, so they may do file-system and child
// process work without holding up the threads that stream sessions.
using Handler = std::function<Response(const Request&)>;

// A WebSocket upgrade takes over the connection; defined where Beast is used.
struct UpgradeRequest;
using UpgradeHandler = std::function<void(std::unique_ptr<UpgradeRequest>)>;

class Router {
public:
    // Patterns are whole segments; "{name}" is a parameter. A fixed segment wins
    // over a parameter in the same place.
    void add(std::string method, std::string pattern, Handler handler);
    // A route that takes a body names how it takes the token: the server
    // checks it once the head is in, before it reads the body
    // (refuse_before_body).
    void add(std::string method, std::string pattern, TokenForm body_token, Handler handler);
    // A GET route that may upgrade the connection.
    void add_upgrade(std::string pattern, UpgradeHandler handler);

    struct Match {
        int status = 404;  // 200 when a route matched, else 404 or 405
        const Handler* handler = nullptr;
        const UpgradeHandler* upgrade = nullptr;
        std::optional<TokenForm> body_token;
        std::vector<std::pair<std::string, std::string>> params;
    };
    // HEAD is served by the GET route.
    Match match(std::string_view method, std::string_view path) const;

private:
    struct Route {
        std::string method;
        std::vector<std::string> segments;
        Handler handler;
        UpgradeHandler upgrade;
        std::optional<TokenForm> body_token;
    };
    std::vector<Route> routes_;
};

}  // namespace vk::http
