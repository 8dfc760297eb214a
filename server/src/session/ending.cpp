#include "session/ending.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "session/process_tree.h"

namespace vk::session::ending {
namespace {

using Clock = std::chrono::steady_clock;
using process_tree::ProcessId;

// How often an ending in its grace looks whether the session is gone.
constexpr auto kCheck = std::chrono::milliseconds(50);
// Kill rounds: each one takes what the one before missed (a child forked
// while the round ran).
constexpr int kRounds = 16;

struct Pending {
    std::shared_ptr<pty::PtyChild> child;
    std::string mark;
    bool held = false;  // the child is kept unreaped until end_kill
    std::vector<ProcessId> known;
    Clock::time_point deadline;
};

// A zombie counts as gone: only its parent's wait is left of it.
bool lives(const ProcessId& p) {
    auto now = process_tree::read(p.pid);
    return now && now->id == p && !now->zombie;
}

// One reading of the processes, taken when an ending first needs it and then
// shared by every ending that looks in the same sweep.
class SharedSnapshot {
public:
    process_tree::Snapshot& get() {
        if (!snapshot_) snapshot_.emplace(process_tree::Snapshot::take());
        return *snapshot_;
    }

private:
    std::optional<process_tree::Snapshot> snapshot_;
};

// Whether nothing of the session is left; finds what it started meanwhile.
bool gone(Pending& p, SharedSnapshot& shared) {
    std::erase_if(p.known, [](const ProcessId& id) { return !lives(id); });
    if (!p.known.empty()) return false;
    p.known = process_tree::members(shared.get(), {}, p.mark, ::getpid());
    return p.known.empty();
}

// Kills whatever is left of the sessions. Each round reads the processes
// once for all of them and takes what the one before missed (a child forked
// while the round ran).
void finish(std::vector<Pending>& endings) {
    struct Kill {
        std::set<ProcessId> sent;
        std::vector<ProcessId> roots;
    };
    std::vector<Kill> kills;
    kills.reserve(endings.size());
    for (const auto& p : endings) kills.push_back({{p.known.begin(), p.known.end()}, p.known});
    for (int round = 0; round < kRounds; ++round) {
        bool fresh = false;
        process_tree::Snapshot snapshot = process_tree::Snapshot::take();
        for (std::size_t i = 0; i < endings.size(); ++i) {
            Kill& k = kills[i];
            for (const auto& m : process_tree::members(snapshot, k.roots, endings[i].mark, ::getpid())) {
                if (round > 0 && k.sent.count(m)) continue;
                process_tree::signal(m, SIGKILL);
                if (k.sent.insert(m).second) k.roots.push_back(m);
                fresh = true;
            }
        }
        if (!fresh) break;
    }
    for (auto& p : endings)
        if (p.held) p.child->end_kill();
}

class Ender {
public:
    void add(std::vector<Pending> endings) {
        std::lock_guard lock(mutex_);
        for (auto& e : endings) queue_.push_back(std::move(e));
        if (!running_) {
            running_ = true;
            std::thread([this] { run(); }).detach();
        }
        wake_.notify_all();
    }

    void wait_all() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return !running_; });
    }

private:
    void run() {
        std::vector<Pending> mine;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                for (auto& e : queue_) mine.push_back(std::move(e));
                queue_.clear();
                if (mine.empty()) {
                    // The thread ends with its last ending; the next one starts another.
                    running_ = false;
                    idle_.notify_all();
                    return;
                }
            }
            const auto now = Clock::now();
            SharedSnapshot shared;
            std::vector<Pending> due;
            for (auto it = mine.begin(); it != mine.end();) {
                if (now >= it->deadline || gone(*it, shared)) {
                    due.push_back(std::move(*it));
                    it = mine.erase(it);
                } else {
                    ++it;
                }
            }
            if (!due.empty()) finish(due);
            if (mine.empty()) continue;
            auto next = std::min_element(mine.begin(), mine.end(), [](const Pending& a, const Pending& b) {
                            return a.deadline < b.deadline;
                        })->deadline;
            std::unique_lock lock(mutex_);
            wake_.wait_until(lock, std::min(next, Clock::now() + kCheck), [&] { return !queue_.empty(); });
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::vector<Pending> queue_;
    bool running_ = false;
};

Ender& ender() {
    static auto* e = new Ender;  // never destroyed: its thread may outlive static destruction
    return *e;
}

}  // namespace

void begin(const std::vector<Target>& targets) {
    std::vector<Pending> endings;
    // One reading for the whole batch: a server stop ends every session here.
    SharedSnapshot shared;
    for (const auto& t : targets) {
        Pending p;
        p.child = t.child;
        p.mark = t.mark;
        // Held, the child keeps its number, so the table's entry for it is it.
        p.held = t.child->hold();
        // Not held means reaped, so exited.
        const bool exited = !p.held || t.child->exited();
        if (exited && !t.after_exit) {
            // Exited but not reaped yet counts as exited: what it left is
            // still marked as its own and must stay.
            if (p.held) t.child->release();
            continue;
        }
        process_tree::Snapshot& snapshot = shared.get();
        std::vector<ProcessId> root;
        if (p.held)
            if (const process_tree::Process* e = snapshot.find(t.child->pid())) root.push_back(e->id);
        // Recorded before the hangup: what the program started is still
        // linked to it, however it leaves later.
        p.known = process_tree::members(snapshot, root, p.mark, ::getpid());
        // A program that has already exited ends nothing more: what it left
        // goes at once.
        const bool runs = !exited;
        if (runs) t.child->hang_up();
        p.deadline = Clock::now() + (runs ? kGrace : std::chrono::milliseconds(0));
        endings.push_back(std::move(p));
    }
    if (!endings.empty()) ender().add(std::move(endings));
}

void wait_all() { ender().wait_all(); }

}  // namespace vk::session::ending
