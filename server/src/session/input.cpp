#include "session/input.h"

#include "base/channels/async.h"
#include "session/pty_session.h"

namespace vk::session {

boost::asio::awaitable<void> write_input(PtySession& session, std::string& block) {
    co_await channels::async_send(session.input(), block);
}

}  // namespace vk::session
