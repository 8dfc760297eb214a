#include "base/open_files.h"

#include <pthread.h>
#include <sys/resource.h>

#include <fstream>
#include <limits>

namespace vk::open_files {
namespace {

rlimit started_with{};

// In the child of a fork, before it runs another program: nothing here may
// take a lock or allocate.
void restore_in_child() { (void)::setrlimit(RLIMIT_NOFILE, &started_with); }

// The most a process may open: an unlimited hard limit still stops here.
rlim_t system_most() {
    std::ifstream in("/proc/sys/fs/nr_open");
    rlim_t most = 0;
    if (in >> most && most > 0) return most;
    return 1u << 20;
}

}  // namespace

std::size_t raise_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    started_with = limit;
    const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? system_most() : limit.rlim_max;
    if (wanted > limit.rlim_cur) {
        rlimit raised{wanted, limit.rlim_max};
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
            ::pthread_atfork(nullptr, nullptr, restore_in_child);
        }
    }
    return limit.rlim_cur == RLIM_INFINITY ? std::numeric_limits<std::size_t>::max()
                                           : static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace vk::open_files
