#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/result.h"

namespace vk::process {

struct SpawnOptions {
    // Program and arguments, passed as a list: never through a shell. A program
    // without a slash is looked up on the PATH of `env`.
    std::vector<std::string> argv;
    std::optional<std::string> cwd;
    env::ChildEnv env;  // already without the server's token
    bool pipe_stdin = false;  // otherwise /dev/null
    bool merge_stderr = false;  // stderr into the stdout pipe
};

// The full path of program on the given PATH text, or nothing.
std::optional<std::string> find_program(const std::string& program, const std::optional<std::string>& path);

// A child in its own process group, with pipes to its standard streams. The
// destructor kills the whole group and reaps the child, so nothing is left
// running or unreaped whatever path the owner takes out.
class Child {
public:
    static Result<Child> spawn(SpawnOptions options);

    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    pid_t pid() const { return pid_; }
    int stdin_fd() const { return in_; }
    int stdout_fd() const { return out_; }
    int stderr_fd() const { return err_; }
    void close_stdin();

    // Sends SIGKILL to the child's whole process group.
    void kill_group();
    // Blocks until the child has exited; the raw wait status.
    int wait();
    // The wait status when the child has exited, without blocking.
    std::optional<int> try_wait();

private:
    Child() = default;
    void release();

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

struct RunResult {
    std::optional<int> exit_code;  // absent when a signal ended the child
    int signal = 0;
    std::string out;
    std::string err;
    bool timed_out = false;
    bool truncated = false;  // output beyond max_output was dropped
};

struct RunLimits {
    std::chrono::milliseconds timeout{60000};
    std::size_t max_output = 16u << 20;  // per stream
};

// The children this process waits for itself. The orphan reaper reaps every
// other child that has exited (what the server's sessions left behind, once
// the server is their reaper) and never one of these, whose status belongs to
// the code that started it.
class OwnedSpawn {
public:
    // Held from before the child exists until own(): the reaper cannot look
    // at the children meanwhile, so it never takes a new one for an orphan.
    OwnedSpawn();
    ~OwnedSpawn();
    OwnedSpawn(const OwnedSpawn&) = delete;
    OwnedSpawn& operator=(const OwnedSpawn&) = delete;
    void own(pid_t pid);

private:
    std::shared_lock<std::shared_mutex> lock_;
};
// Called once the owner has reaped the child.
void disown(pid_t pid);

// Makes this process the reaper of whatever its children leave behind
// (orphans stay its descendants, so a session's tools can still be found),
// and reaps those in a thread of its own. Called before any other thread is
// started: SIGCHLD is blocked in every thread and read by the reaper.
Status adopt_orphans();

// Runs a child to its end (or until the time runs out, when its whole process
// group is killed), feeding it `input` and collecting its output.
Result<RunResult> run(SpawnOptions options, RunLimits limits = {}, const std::string& input = {});

}  // namespace vk::process
