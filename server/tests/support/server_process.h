#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace vk::test {

// The environment a test gives the server: the test process's own, without
// any VELKARO_* variable or build-service marker (CI and the like), with HOME
// and the given changes. A value of nullopt removes the variable.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

struct ExitResult {
    int status = -1;  // exit status, or -1 when a signal ended it
    std::string out;
    std::string err;
};

// Runs the server binary to its end (for --help, the hook mode, bad options).
ExitResult run_server_to_exit(const std::vector<std::string>& args, const EnvChanges& env = {},
                              const std::string& stdin_text = {},
                              std::chrono::milliseconds deadline = std::chrono::seconds(30));

// The real server binary on 127.0.0.1:0 with a temporary HOME, started in the
// constructor and stopped (SIGTERM) in the destructor.
class ServerProcess {
public:
    struct Options {
        std::vector<std::string> args;  // beyond --bind 127.0.0.1:0
        EnvChanges env;
        std::string home;  // default: a fresh temporary folder
        bool bind_loopback = true;
        std::string binary;  // default: the server binary of this build
        // A session of its own, as a server started as a service has: with
        // the scheduler's automatic groups, its threads then do not share
        // one group's processor time with the test's.
        bool own_session = false;
        // The soft and hard limit of open descriptors the server starts with;
        // by default the test's own.
        std::optional<std::pair<std::uint64_t, std::uint64_t>> open_files;
    };
    ServerProcess();
    explicit ServerProcess(Options options);
    ~ServerProcess();

    std::uint16_t port() const { return port_; }
    const std::string& token() const { return token_; }
    const std::string& home() const { return home_; }
    std::string bearer() const { return "Bearer " + token_; }

    // Sends SIGTERM and waits for the exit status.
    int stop();
    // Ends the server with SIGKILL, as a crash would: no shutdown step runs.
    void crash();
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    std::string stdout_text() const;
    std::string stderr_text() const;
    // Waits until the log (stdout) holds the text.
    bool wait_for_log(const std::string& text, std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;

private:
    TempDir scratch_;
    std::string home_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    std::string token_;
};

}  // namespace vk::test
