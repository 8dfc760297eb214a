#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace vk::test {

// The server a test started: the one child of this process running the
// server binary of this build; -1 when there is none.
pid_t child_server_pid();

// What /proc tells of a process.
struct ProcessStats {
    std::uint64_t rss_kib = 0;      // resident now
    std::uint64_t peak_rss_kib = 0; // the most it was resident
    double cpu_seconds = 0;         // user and system time so far
    std::size_t open_files = 0;     // descriptors
};
ProcessStats process_stats(pid_t pid);

}  // namespace vk::test
