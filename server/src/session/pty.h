#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/env.h"
#include "base/result.h"

namespace vk::session::pty {

// An owned file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset();

private:
    int fd_ = -1;
};

// The program of a session. Waiting for it and killing it never block each
// other: the wait sleeps without the lock and reaps only under it, and every
// signal is sent under the lock to a child not yet reaped, so a signal never
// reaches a process that merely reuses the number.
class PtyChild {
public:
    explicit PtyChild(pid_t pid);
    // Kills and reaps a child that is still there.
    ~PtyChild();
    PtyChild(const PtyChild&) = delete;
    PtyChild& operator=(const PtyChild&) = delete;

    pid_t pid() const { return pid_; }
    // Readable once the child has exited; -1 when the kernel cannot tell.
    int exit_fd() const { return exit_fd_.get(); }

    // Blocks until the child has exited and reaps it: its exit status
    // (0..255), 1 when a signal ended it, nothing when the wait failed.
    std::optional<std::uint32_t> wait();
    // Whether the child has exited (reaped or not); never blocks.
    bool exited();
    // Waits up to `limit` for the exit without reaping: the exit status as
    // wait() would give it, nothing while the child still runs.
    std::optional<std::uint32_t> exit_code_within(std::chrono::milliseconds limit);
    // Hangup, then up to four 50 ms checks, then SIGKILL for the program and
    // whatever is left in its process group.
    void kill();

    // kill() in two halves, so that many children can share the grace time.
    // begin_kill sends the hangup (false once the child was reaped); until
    // end_kill the child is not reaped, so its process group still names only
    // what it started when end_kill sends SIGKILL to it.
    bool begin_kill();
    void end_kill();
    // begin_kill() in two halves: hold() keeps the child unreaped (false once
    // it was reaped) until end_kill(), hang_up() sends the hangup.
    bool hold();
    void hang_up();
    // Gives back a hold() without a kill.
    void release();

private:
    std::mutex mutex_;
    std::condition_variable not_killing_;
    pid_t pid_;
    Fd exit_fd_;
    bool reaped_ = false;
    int killing_ = 0;
    std::optional<std::uint32_t> code_;
};

// The environment every session starts from: the server's own without its
// secrets, the terminal variables, and PATH with the extra folders in front.
env::ChildEnv session_environment(const std::vector<std::string>& extra_path);

struct SpawnRequest {
    std::string program;
    std::vector<std::string> args;
    std::string cwd;
    std::uint16_t cols = 80;  // already 1..1000
    std::uint16_t rows = 24;
    // The child's environment as it is to be; an account's changes are made
    // by the caller (accounts::session_launch).
    env::ChildEnv env = session_environment({});
    // Arguments that are not part of the session's command, put in before
    // args[added_at] (at the end when that is past them): an agent's options
    // must come before a "--" that ends them.
    std::vector<std::string> added_args;
    std::size_t added_at = static_cast<std::size_t>(-1);
};

struct PtyHandles {
    std::optional<std::uint32_t> pid;
    std::string mark;  // what the program's environment carries (process_tree::kMarkVariable)
    Fd master;  // non-blocking; the session's reader, writer and resize share it
    std::shared_ptr<PtyChild> child;
};

// What the child is started with, decided before the fork.
struct ChildSetup {
    std::vector<std::string> argv;
    env::ChildEnv env;
    std::string dir;  // the folder the child starts in
};

// The argument list, environment and folder of the child.
ChildSetup prepare(const SpawnRequest& request);

// The PATH value with each folder put in front in turn, so the last folder
// ends first; folders that are not valid UTF-8 are left out.
std::string prefixed_path(const std::vector<std::string>& folders, const std::string& server_path);

// Opens a PTY of the asked size and starts the program on it as the leader
// of its own session, with that terminal as its controlling terminal.
Result<PtyHandles> spawn(const SpawnRequest& request);

}  // namespace vk::session::pty
