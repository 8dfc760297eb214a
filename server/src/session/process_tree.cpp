#include "session/process_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace vk::session::process_tree {
namespace {

std::string read_small(const std::string& path, std::size_t limit) {
    std::string out;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[4096];
    while (out.size() < limit) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// From /proc/PID/stat: the fields after the name, which may hold anything.
std::optional<Process> read_stat(pid_t pid) {
    const std::string stat = read_small("/proc/" + std::to_string(pid) + "/stat", 4096);
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= stat.size()) return std::nullopt;
    Process p;
    p.id.pid = pid;
    p.zombie = stat[name_end + 2] == 'Z';
    // Field 3 is the state; the parent is field 4 and the start time field 22.
    const char* at = stat.c_str() + name_end + 2;
    for (int field = 3; field <= 22; ++field) {
        if (field == 4) p.parent = static_cast<pid_t>(std::strtol(at, nullptr, 10));
        if (field == 22) {
            p.id.start = std::strtoull(at, nullptr, 10);
            return p;
        }
        at = std::strchr(at, ' ');
        if (!at) return std::nullopt;
        ++at;
    }
    return std::nullopt;
}

// The value of the mark variable in the process's environment.
std::string read_mark(pid_t pid) {
    const std::string wanted = std::string(kMarkVariable) + "=";
    const std::string env = read_small("/proc/" + std::to_string(pid) + "/environ", 1 << 20);
    std::size_t at = 0;
    while (at < env.size()) {
        std::size_t end = env.find('\0', at);
        if (end == std::string::npos) end = env.size();
        if (env.compare(at, wanted.size(), wanted) == 0)
            return env.substr(at + wanted.size(), end - at - wanted.size());
        at = end + 1;
    }
    return {};
}

}  // namespace

std::vector<Process> scan() {
    std::vector<Process> out;
    DIR* proc = ::opendir("/proc");
    if (!proc) return out;
    while (dirent* e = ::readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        if (auto p = read_stat(static_cast<pid_t>(std::atol(e->d_name)))) out.push_back(*p);
    }
    ::closedir(proc);
    return out;
}

std::optional<Process> read(pid_t pid) { return read_stat(pid); }

std::optional<ProcessId> identify(pid_t pid) {
    auto p = read_stat(pid);
    if (!p) return std::nullopt;
    return p->id;
}

Snapshot::Snapshot(std::vector<Process> table) : table_(std::move(table)) {
    for (const auto& p : table_) {
        by_pid_[p.id.pid] = &p;
        children_.emplace(p.parent, &p);
    }
}

const Process* Snapshot::find(pid_t pid) const {
    auto it = by_pid_.find(pid);
    return it == by_pid_.end() ? nullptr : it->second;
}

const std::string& Snapshot::mark_of(const Process& process) {
    auto it = marks_.find(process.id);
    if (it == marks_.end()) {
        // Read now, the number may have gone to a later process: its mark is
        // no one's.
        std::string mark = read_mark(process.id.pid);
        if (identify(process.id.pid) != std::optional<ProcessId>(process.id)) mark.clear();
        it = marks_.emplace(process.id, std::move(mark)).first;
    }
    return it->second;
}

std::vector<ProcessId> members(Snapshot& snapshot, const std::vector<ProcessId>& known, const std::string& mark,
                               pid_t reaper) {
    std::set<ProcessId> out;
    std::vector<const Process*> todo;
    auto take = [&](const Process& p) {
        if (out.insert(p.id).second) todo.push_back(&p);
    };
    for (const auto& k : known)
        if (const Process* p = snapshot.find(k.pid); p && p->id == k) take(*p);
    // What left the program's tree: among the server's descendants only, so
    // that nothing the server did not start is ever taken on a word it carries.
    // A table read while numbers are reused may link a process below itself.
    std::set<pid_t> seen{reaper};
    std::vector<const Process*> below;
    auto add_children = [&](pid_t parent) {
        snapshot.children_of(parent, [&](const Process& c) {
            if (seen.insert(c.id.pid).second) below.push_back(&c);
        });
    };
    add_children(reaper);
    for (std::size_t i = 0; i < below.size(); ++i) {
        const Process* p = below[i];
        if (!mark.empty() && !out.count(p->id) && !p->zombie && snapshot.mark_of(*p) == mark) take(*p);
        add_children(p->id.pid);
    }
    while (!todo.empty()) {
        const Process* p = todo.back();
        todo.pop_back();
        snapshot.children_of(p->id.pid, take);
    }
    std::vector<ProcessId> result;
    for (const auto& id : out)
        if (!snapshot.find(id.pid)->zombie) result.push_back(id);
    return result;
}

bool signal(const ProcessId& process, int sig) {
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
    const long fd = ::syscall(SYS_pidfd_open, process.pid, 0);
    if (fd >= 0) {
        // The descriptor names whoever had the number when it was opened;
        // the same start time now means that was this process.
        const bool same = identify(process.pid) == std::optional<ProcessId>(process);
        const bool sent = same && ::syscall(SYS_pidfd_send_signal, static_cast<int>(fd), sig, nullptr, 0) == 0;
        ::close(static_cast<int>(fd));
        return sent;
    }
    if (errno != ENOSYS) return false;
#endif
    return identify(process.pid) == std::optional<ProcessId>(process) && ::kill(process.pid, sig) == 0;
}

}  // namespace vk::session::process_tree
