#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <boost/asio/cancellation_signal.hpp>

namespace vk::session {
class PtySession;
}

namespace vk::ws {

// The handle of the task that streams an attached session. It runs on the
// connection's strand and looks at `stopped` after every wait, so once
// abort() returns it puts nothing more on the queue.
struct Forwarder {
    boost::asio::cancellation_signal cancel;
    bool stopped = false;
    // Ends what the stream sends without the forwarder (direct echoes).
    std::function<void()> stop_direct;

    void abort() {
        stopped = true;
        if (stop_direct) std::exchange(stop_direct, nullptr)();
        cancel.emit(boost::asio::cancellation_type::terminal);
    }
};

// A connection's view of one session: the session its keystrokes go to and
// the forwarder that streams it (attach_raw, attach_grid). The connection owns
// it; going away stops the stream and lets the session go, untouched.
class Attachment {
public:
    Attachment(std::shared_ptr<session::PtySession> session, std::shared_ptr<Forwarder> forwarder)
        : session_(std::move(session)), forwarder_(std::move(forwarder)) {}
    ~Attachment() { stop(); }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    // Ends the stream at once; the session stays attached for keystrokes
    // until the next attachment replaces this one.
    void stop() {
        if (forwarder_) forwarder_->abort();
        forwarder_.reset();
    }
    const std::shared_ptr<session::PtySession>& session() const { return session_; }

private:
    std::shared_ptr<session::PtySession> session_;
    std::shared_ptr<Forwarder> forwarder_;
};

}  // namespace vk::ws
