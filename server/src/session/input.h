#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>

namespace vk::session {

class PtySession;

// Writes one block to the terminal at once when no earlier input waits and
// the terminal takes it; otherwise puts it, or what the terminal did not take,
// into the session's input queue, waiting while 256 blocks are queued. Once
// the writer thread has ended the block is dropped without a report. `block`
// is moved from when it was written or queued.
boost::asio::awaitable<void> write_input(PtySession& session, std::string& block);

}  // namespace vk::session
