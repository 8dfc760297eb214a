#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "app_state.h"

namespace boost::asio {
class io_context;
}

namespace vk {

// One pass: drops the records and chat histories of sessions that no longer
// run, and rewrites a file only when its count changed. Gives the number of
// sessions that run.
std::size_t housekeeping_pass(const AppState& state, const std::atomic<bool>& shutting_down);

// Runs a pass every 2 seconds, the first at once, until the process ends.
void start_housekeeping(boost::asio::io_context& io, AppState state,
                        std::shared_ptr<const std::atomic<bool>> shutting_down);

}  // namespace vk
