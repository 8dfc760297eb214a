#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "session/pty.h"

namespace vk::session::ending {

// How long a program has, after the hangup, to end what it started (an
// agent ends its running tools) before whatever is left of its session is
// killed.
inline constexpr std::chrono::milliseconds kGrace{3000};

struct Target {
    std::shared_ptr<pty::PtyChild> child;
    std::string mark;  // what the program's environment carries
    // Whether what a program that has already exited left behind goes too.
    bool after_exit = true;
};

// Records the processes of each session, gives each program the hangup and
// returns: the ending thread kills whatever is left of a session once its
// grace is over (at once for a program that had already exited), the
// processes that left the program's group or session included, and nothing
// that did not come from it.
void begin(const std::vector<Target>& targets);
// Waits until every ending begun so far is complete.
void wait_all();

}  // namespace vk::session::ending
