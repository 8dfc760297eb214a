#pragma once

#include <functional>
#include <memory>

namespace vk::net {

// The timers of a pane's connection and the jitter of its retry delay, given
// to it from outside so that tests can run retries, the connect limit and the
// pings without waiting for them.
class ConnectionTimers {
public:
    enum class Purpose { Retry, ConnectLimit, Ping, Recreate };

    // A running timer; destroying the handle cancels it.
    class Handle {
    public:
        virtual ~Handle() = default;
    };

    virtual ~ConnectionTimers() = default;

    // Calls fire once, on the event loop, delayMs from now, unless the handle
    // is destroyed first.
    virtual std::unique_ptr<Handle> start(Purpose purpose, int delayMs, std::function<void()> fire) = 0;
    // 0 to 99: where the next retry delay falls within its jitter.
    virtual int jitterPercent() = 0;

    // Qt's timers and a random jitter.
    static std::shared_ptr<ConnectionTimers> system();
};

}  // namespace vk::net
