#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>

namespace vk::session {

class PtySession;

// Puts one block into the session's input queue, waiting while 256 blocks
// are queued. Once the writer thread has ended the block is dropped without a
// report. `block` is moved from when it was queued.
boost::asio::awaitable<void> write_input(PtySession& session, std::string& block);

}  // namespace vk::session
