#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "http/router.h"

namespace vk {
class IoPool;
}

namespace vk::http {

// The HTTP/1.1 listener: one coroutine per connection, its requests served in
// turn, each handler run on the blocking pool.
class HttpServer {
public:
    // Resolves the bind text (host names allowed) and binds the first address
    // that takes it. The listener lives on the pool's main context; each
    // connection goes to the pool's next one and stays there. `token` is the
    // access token: a route that takes a body is refused without it before
    // the body is read, and a connection that has shown it is never let go
    // to make room for others.
    static Result<std::shared_ptr<HttpServer>> bind(IoPool& pool, const std::string& bind_text,
                                                    std::shared_ptr<const Router> router,
                                                    std::shared_ptr<const std::string> token);
    ~HttpServer();

    // "host:port", an IPv6 host in brackets.
    Result<std::string> local_address() const;
    // Starts accepting; call once everything else the server holds open is.
    void start();
    // Stops accepting, lets open connections finish the request they are
    // serving (idle ones are closed), then calls done. Upgraded connections
    // are not waited for.
    void shutdown(std::function<void()> done);

    struct Impl;

private:
    explicit HttpServer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

}  // namespace vk::http
