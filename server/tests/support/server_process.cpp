/*
 * Starts the server binary as a child process for tests, either to run to its end
 * (run_server_to_exit) or to stay up behind a ServerProcess. Both go through spawn, which sends
 * the child's output to files in a temporary directory; the parent learns the port, the token and
 * log lines by reading those files again and again. pid_ says whether there is a child to signal:
 * stop() and crash() reap it and then set pid_ to -1.
 */
#include "support/server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

// Declared at global scope so that it refers to the C library's variable and not to one inside
// vk::test.
extern char** environ;

namespace vk::test {
namespace {

// The variables a build service sets to say so. The server a test starts
// stands for one on a developer's machine: an agent program that sees one of
// these takes itself for a batch job (Gemini CLI then never shows its prompt
// and exits for want of piped input).
bool is_build_service_marker(const std::string& name) {
    static const std::set<std::string> markers = {"CI", "CONTINUOUS_INTEGRATION", "GITHUB_ACTIONS", "BUILD_NUMBER",
                                                  "RUN_ID"};
    return markers.count(name) > 0;
}

// Builds the child's environment from this process's own, filters it, then applies the changes. As
// the changes come last, a test can still set a VELKARO_ variable or a build marker on purpose. A
// change without a value removes the variable.
std::vector<std::string> make_env(const EnvChanges& changes) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        // Splits at the first '=', so "A=b=c" gives the name A and the value "b=c".
        auto eq = entry.find('=');
        if (eq == std::string::npos) continue;
        std::string name = entry.substr(0, eq);
        if (name.rfind("VELKARO_", 0) == 0) continue;
        if (is_build_service_marker(name)) continue;
        vars[name] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value)
            vars[name] = *value;
        else
            vars.erase(name);
    }
    std::vector<std::string> out;
    for (const auto& [n, v] : vars) out.push_back(n + "=" + v);
    return out;
}

pid_t spawn(const std::vector<std::string>& args, const EnvChanges& env, const std::string& out_path,
            const std::string& err_path, const std::string& in_path, const std::string& cwd,
            const std::string& binary = VK_SERVER_BINARY, bool own_session = false,
            const std::optional<std::pair<std::uint64_t, std::uint64_t>>& open_files = std::nullopt) {
    std::vector<std::string> argv_s{binary};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of argv_s, which must not change or go away before
    // execve; the same holds for env_s below.
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto env_s = make_env(env);
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    // All strings and arrays are built before the fork. In a process with several threads the
    // child may safely call just async-signal-safe functions until execve, and allocating memory
    // is not one of them.
    pid_t pid = ::fork();
    if (pid == 0) {
        // Without an input file the child reads end of file at once instead of sharing the test's
        // own input.
        int in = ::open(in_path.empty() ? "/dev/null" : in_path.c_str(), O_RDONLY);
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // Comes after the opens, so relative file paths still refer to the parent's directory.
        // Exit codes 125, 126 and 127 tell a failed limit, chdir and execve apart.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        if (own_session) ::setsid();
        if (open_files) {
            const rlimit limit{static_cast<rlim_t>(open_files->first), static_cast<rlim_t>(open_files->second)};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(125);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

// A child ended by a signal has no exit code and gives -1.
int decode_status(int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : -1; }

}  // namespace

ExitResult run_server_to_exit(const std::vector<std::string>& args, const EnvChanges& env,
                              const std::string& stdin_text, std::chrono::milliseconds deadline) {
    TempDir dir;
    EnvChanges e = env;
    // count() is also true for a HOME entry without a value, so a test that wants HOME unset gets
    // that.
    if (!e.count("HOME")) e["HOME"] = dir.path();
    std::string in_path;
    if (!stdin_text.empty()) {
        in_path = dir / "stdin";
        write_text(in_path, stdin_text);
    }
    pid_t pid = spawn(args, e, dir / "out", dir / "err", in_path, dir.path());
    int st = 0;
    // WNOHANG makes each waitpid return at once, so the deadline can be kept. It returns the pid
    // once, when the child has ended, and that call fills st.
    bool done = wait_until([&] { return ::waitpid(pid, &st, WNOHANG) == pid; }, deadline);
    if (!done) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &st, 0);
    }
    // -2 means the deadline passed and the child was killed. The output written up to then is
    // still returned.
    return {done ? decode_status(st) : -2, read_text(dir / "out"), read_text(dir / "err")};
}

namespace {
// Only a start that hangs ends here: a sanitized server beside a full test
// run on a loaded machine can take well over twenty seconds to say it listens.
constexpr std::chrono::seconds kStartLimit{120};
}  // namespace

ServerProcess::ServerProcess() : ServerProcess(Options{}) {}

// Returns once the server has printed its address and its token line, so port_ is set from then
// on. If that does not happen within kStartLimit, it throws with the server's error output.
ServerProcess::ServerProcess(Options o) {
    home_ = o.home.empty() ? scratch_ / "home" : o.home;
    std::filesystem::create_directories(home_);
    EnvChanges env = o.env;
    if (!env.count("HOME")) env["HOME"] = home_;
    std::vector<std::string> args;
    // Port 0 lets the system pick a free port, so tests can run side by side; the real number is
    // read from the output below.
    if (o.bind_loopback) args = {"--bind", "127.0.0.1:0"};
    args.insert(args.end(), o.args.begin(), o.args.end());
    pid_ = spawn(args, env, scratch_ / "out", scratch_ / "err", "", scratch_.path(),
                 o.binary.empty() ? std::string(VK_SERVER_BINARY) : o.binary, o.own_session, o.open_files);
    std::regex listening(R"(listening on http://127\.0\.0\.1:(\d+))");
    std::regex token(R"(token     : ([0-9a-f]{64}))");
    bool up = wait_until(
        [&] {
            std::string out = stdout_text();
            std::smatch m;
            if (!std::regex_search(out, m, listening)) return false;
            // Waits for the token line as well, since the output may be read between the two
            // lines. Its value is stored just when it is 64 hex digits.
            if (out.find("token     : ") == std::string::npos) return false;
            port_ = static_cast<std::uint16_t>(std::stoi(m[1]));
            std::smatch t;
            if (std::regex_search(out, t, token)) token_ = t[1];
            return true;
        },
        kStartLimit);
    if (!up) {
        std::string err = stderr_text();
        // The destructor does not run for an object whose constructor throws, so the child has to
        // be ended and reaped here.
        stop();
        throw std::runtime_error("server did not start: " + err);
    }
    // When the output shows no full token, it is taken from what the test passed in. The arguments
    // are looked at after the environment, so --token wins, and the last one if it is repeated.
    if (token_.empty()) {
        if (auto it = env.find("VELKARO_TOKEN"); it != env.end() && it->second) token_ = *it->second;
        for (std::size_t i = 0; i + 1 < o.args.size(); ++i)
            if (o.args[i] == "--token") token_ = o.args[i + 1];
    }
}

ServerProcess::~ServerProcess() {
    if (pid_ > 0) stop();
}

// Asks with SIGTERM and kills after 30 seconds. Returns the exit code, -1 if nothing was running
// or a signal ended the server, and -2 if it had to be killed.
int ServerProcess::stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int st = 0;
    bool done = wait_until([&] { return ::waitpid(pid_, &st, WNOHANG) == pid_; }, std::chrono::seconds(30));
    if (!done) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &st, 0);
    }
    // The child has been reaped, so its pid may be given to another process; clearing it keeps a
    // later stop() or the destructor from signalling that one.
    pid_ = -1;
    return done ? decode_status(st) : -2;
}

// SIGKILL cannot be caught, so the server gets no chance to finish its work, as in a real crash.
// The wait needs no deadline for the same reason.
void ServerProcess::crash() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
    pid_ = -1;
}

std::string ServerProcess::stdout_text() const { return read_text(scratch_ / "out"); }
std::string ServerProcess::stderr_text() const { return read_text(scratch_ / "err"); }

bool ServerProcess::wait_for_log(const std::string& text, std::chrono::milliseconds deadline) const {
    // Searches the whole output since the start, so a text logged before the call matches at once.
    return wait_until([&] { return stdout_text().find(text) != std::string::npos; }, deadline);
}

}  // namespace vk::test
