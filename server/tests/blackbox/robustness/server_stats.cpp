/*
 * Reads /proc to find the server process a test started and to sample its memory, processor time
 * and descriptors. Both lookups share one parser of the stat line, whose result starts at the
 * state, so field N of the line sits at index N - 3. A process already gone yields no fields and
 * leaves its figures at zero.
 */
#include "server_stats.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vk::test {
namespace {

// The fields of /proc/PID/stat after the command name, which may hold spaces.
std::vector<std::string> stat_fields(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    std::vector<std::string> fields;
    // The name may itself hold a parenthesis, so the last one ends it: "12 (a) b) S 1" gives S and
    // 1.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return fields;
    std::istringstream rest(line.substr(close + 2));
    for (std::string f; rest >> f;) fields.push_back(f);
    return fields;
}

}  // namespace

pid_t child_server_pid() {
    // The exe link read below is a resolved path, so this one must be resolved too to compare
    // equal.
    const std::filesystem::path binary = std::filesystem::canonical(VK_SERVER_BINARY);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        const auto fields = stat_fields(pid);
        // Field 4 of the stat line, the parent's id, is the second after the name.
        if (fields.size() < 2 || std::stoi(fields[1]) != ::getpid()) continue;
        // An unreadable link gives an empty path, which does not match, and the search goes on.
        std::error_code link_ec;
        if (std::filesystem::read_symlink(entry.path() / "exe", link_ec) == binary) return pid;
    }
    return -1;
}

ProcessStats process_stats(pid_t pid) {
    ProcessStats s;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        std::istringstream in(line);
        std::string key;
        std::uint64_t kib = 0;
        in >> key >> kib;
        if (key == "VmRSS:") s.rss_kib = kib;
        if (key == "VmHWM:") s.peak_rss_kib = kib;
    }
    const auto fields = stat_fields(pid);
    // utime and stime are fields 14 and 15 of the line, in clock ticks.
    if (fields.size() > 12)
        s.cpu_seconds = static_cast<double>(std::stoull(fields[11]) + std::stoull(fields[12])) /
                        static_cast<double>(::sysconf(_SC_CLK_TCK));
    // With an error code passed, a process that ends midway stops the count instead of throwing.
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++s.open_files;
    return s;
}

}  // namespace vk::test
