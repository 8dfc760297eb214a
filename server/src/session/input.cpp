/*
 * Suspends the coroutine, not its thread, while input is full; waking promises no room, so it
 * retries.
 */
#include "session/input.h"

#include "base/channels/async.h"
#include "session/pty_session.h"

namespace vk::session {

boost::asio::awaitable<void> write_input(PtySession& session, std::string& block) {
    while (session.write_input_now(block) == channels::SendStatus::Full)
        co_await channels::async_wait_any(session.input());
}

}  // namespace vk::session
