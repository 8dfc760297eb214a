#pragma once

#include <memory>

namespace boost::asio {
class io_context;
}

namespace vk {

// The threads that serve sockets, each running an io_context of its own. A
// connection stays on the context it was given, so its events are handled by
// the thread that saw them come in: a context shared by many threads wakes a
// second thread to watch the sockets after every event, and hands work from
// thread to thread, each time a wake-up on a keystroke's way.
class IoPool {
public:
    // At least one thread.
    explicit IoPool(unsigned threads);
    ~IoPool();
    IoPool(const IoPool&) = delete;
    IoPool& operator=(const IoPool&) = delete;

    unsigned size() const;
    // The first context: the listener, signals and housekeeping live here.
    boost::asio::io_context& main();
    // A context for a new connection, each in turn.
    boost::asio::io_context& next();

    // Runs every context, the first on the calling thread, until stop().
    void run();
    // Ends run() once the handlers running now return; safe from any thread,
    // also before run(), which then returns at once.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vk
