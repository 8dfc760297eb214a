#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vk::session::process_tree {

// The variable every session's program starts with, holding a mark of its
// own, new at each start: what its processes inherit tells them apart once
// they have left the program's tree. Not the session's id: a session brought
// back under its id while the old program is still ending must not be taken
// for the old one.
inline constexpr const char* kMarkVariable = "VELKARO_SESSION_MARK";

// One process, told apart from a later one with the same number by the time
// it started (clock ticks since boot).
struct ProcessId {
    pid_t pid = 0;
    std::uint64_t start = 0;
    friend bool operator==(const ProcessId&, const ProcessId&) = default;
    friend auto operator<=>(const ProcessId&, const ProcessId&) = default;
};

struct Process {
    ProcessId id;
    pid_t parent = 0;
    bool zombie = false;
};

// Every process of the system, from /proc.
std::vector<Process> scan();
// The process that has the number now; nothing once it is gone.
std::optional<Process> read(pid_t pid);
std::optional<ProcessId> identify(pid_t pid);

// One reading of every process, shared by whatever looks into it: the
// table, who is whose child, and the mark each process carries, read from
// its environment the first time it is asked and kept. Every session ending
// at once looks into the same one, so ending many costs one reading of
// /proc and of each environment, not one per session.
class Snapshot {
public:
    explicit Snapshot(std::vector<Process> table);
    static Snapshot take() { return Snapshot(scan()); }
    // What it holds points into its own table.
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    Snapshot(Snapshot&&) = default;

    const Process* find(pid_t pid) const;
    // The children of the process with that number, as the table links them.
    template <class Visit>
    void children_of(pid_t parent, Visit&& visit) const {
        for (auto [it, end] = children_.equal_range(parent); it != end; ++it) visit(*it->second);
    }
    // The mark the process's environment carries; empty when none (or when
    // its environment cannot be read any more).
    const std::string& mark_of(const Process& process);

private:
    std::vector<Process> table_;
    std::map<pid_t, const Process*> by_pid_;
    std::multimap<pid_t, const Process*> children_;
    std::map<ProcessId, std::string> marks_;
};

// What belongs to one session among the processes of the snapshot: the known ones
// that still live, everything that descends from one of them, and, among
// the descendants of `reaper` (this server), every process whose environment
// carries `mark` and what descends from it. Zombies are left out.
std::vector<ProcessId> members(Snapshot& snapshot, const std::vector<ProcessId>& known, const std::string& mark,
                               pid_t reaper);

// Sends sig to that process and no other: false when it is gone.
bool signal(const ProcessId& process, int sig);

}  // namespace vk::session::process_tree
