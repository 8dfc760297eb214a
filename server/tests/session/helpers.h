/*
 * Runs real programs on a pseudo-terminal and waits for what they print or how they exit. A
 * command passes from start_sh to start, which builds the request, spawns the terminal and hands
 * it to a PtySession; the waits then take that session and give up at a deadline. The rest sets up
 * or measures a test's surroundings: environment variables, processes, folder entries and scripts.
 */
#pragma once

#include <signal.h>
#include <cerrno>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/pty.h"
#include "session/pty_session.h"
#include "support/temp_dir.h"

namespace vk::session::testing {

using namespace std::chrono_literals;

// Sets (or with nullopt removes) an environment variable for one test.
class EnvGuard {
public:
    EnvGuard(const char* name, std::optional<std::string> value) : name_(name) {
        // Copied before the change below, since getenv's pointer may not outlive it. A variable
        // that was unset leaves old_ empty, and the destructor then removes it again.
        if (const char* old = ::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvGuard() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A request with the session environment and no added arguments.
inline pty::SpawnRequest spawn_request(std::string program, std::vector<std::string> args = {},
                                       std::string cwd = "/", std::uint16_t cols = 80, std::uint16_t rows = 24) {
    pty::SpawnRequest req;
    req.program = std::move(program);
    req.args = std::move(args);
    req.cwd = std::move(cwd);
    req.cols = cols;
    req.rows = rows;
    return req;
}

// Null when either spawn fails. argv must hold at least the program: {"/bin/sh", "-c", "exit 3"}
// runs /bin/sh with the arguments "-c" and "exit 3".
inline std::shared_ptr<PtySession> start(std::vector<std::string> argv, std::size_t scrollback = 1 << 20,
                                         std::uint16_t cols = 80, std::uint16_t rows = 24, bool held = false) {
    pty::SpawnRequest req =
        spawn_request(argv.front(), std::vector<std::string>(argv.begin() + 1, argv.end()), "/", cols, rows);
    auto handles = pty::spawn(req);
    if (!handles) return nullptr;
    SessionMeta meta;
    // Read here because the handles are moved into the session below.
    meta.pid = handles->pid;
    meta.cols = cols;
    meta.rows = rows;
    auto s = PtySession::spawn(SessionId::random(), std::move(*handles), meta, scrollback, GridSettings{}, held);
    return s ? *s : nullptr;
}

inline std::shared_ptr<PtySession> start_sh(const std::string& script, std::size_t scrollback = 1 << 20) {
    return start({"/bin/sh", "-c", script}, scrollback);
}

// Reaches back only as far as the ring: with a scrollback of 1000, a program that printed 50000
// bytes yields the last 1000.
inline std::string output(const PtySession& s) { return s.snapshot_since(0).bytes; }

inline bool wait_for_output(const PtySession& s, std::string_view needle,
                            std::chrono::milliseconds deadline = 20s) {
    // Searches all kept output on each try, so text that arrived before the call or in several
    // chunks is found too.
    return test::wait_until([&] { return output(s).find(needle) != std::string::npos; }, deadline);
}

// The exit status once the session has exited, or nothing at the deadline.
inline std::optional<SessionStatus> wait_for_exit(PtySession& s, std::chrono::milliseconds deadline = 20s) {
    auto rx = s.subscribe_status();
    // Fixed once, so a status change that is not an exit does not extend the wait.
    auto end = std::chrono::steady_clock::now() + deadline;
    while (rx.borrow().running()) {
        auto left = end - std::chrono::steady_clock::now();
        if (left <= 0s || !rx.changed_for(left)) break;
    }
    // Read again after the loop, so an exit that lands right at the deadline still counts.
    auto st = rx.borrow();
    if (st.running()) return std::nullopt;
    return st;
}

// Gone means reaped as well: a zombie would still answer.
inline bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Does not descend into subfolders. For /proc/self/fd the iterator's own descriptor is counted as
// well, equally in each call, so two counts remain comparable.
inline std::size_t count_entries(const std::string& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

// An executable shell script named `name` in the folder.
inline std::string script(const test::TempDir& dir, const std::string& name, const std::string& body) {
    std::string path = dir / name;
    // The interpreter line has to come first in the file for the kernel to run it with /bin/sh.
    test::write_text(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

}  // namespace vk::session::testing
