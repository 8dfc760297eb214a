#pragma once

#include <cstdint>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace vk::session {
class PtySession;
}

namespace vk::ws {

// The resizes one connection asks for. A grid session's resize reflows its
// whole history, which takes milliseconds; a client that sends one per mouse
// move would otherwise keep its own connection busy for seconds. So each
// resize is applied off the connection's thread, and of those that arrive
// while one is being applied only the newest is applied next: the screen
// and the program get the last size, nothing between that nobody would see.
class Resizes {
public:
    // `home`: the connection's executor, on which every call is made.
    explicit Resizes(boost::asio::any_io_executor home);
    ~Resizes();
    Resizes(const Resizes&) = delete;
    Resizes& operator=(const Resizes&) = delete;

    // Never waits.
    void request(std::shared_ptr<session::PtySession> session, std::uint16_t cols, std::uint16_t rows);
    // Until every size asked for is in force: what the client sends after a
    // resize (keystrokes, an attach, a search) meets the size it asked for.
    boost::asio::awaitable<void> settle();

    // What the applying coroutine shares with the connection.
    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace vk::ws
