#pragma once

#include <fstream>
#include <string>

namespace vk::testing {

// A figure of this process's memory from /proc/self/status, in MiB:
// "VmRSS" (resident now) or "VmHWM" (the most it has been resident); -1
// where the system does not tell.
inline double processMemoryMiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
    return -1;
}

}  // namespace vk::testing
