#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vk::process {
namespace {

Error errno_error(const std::string& what, int err) { return Error(what + ": " + std::strerror(err), err); }

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool is_executable_file(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> find_program(const std::string& program, const std::optional<std::string>& path) {
    if (program.empty()) return std::nullopt;
    if (program.find('/') != std::string::npos) return program;
    std::string dirs = path.value_or("/usr/local/bin:/usr/bin:/bin");
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + program;
        if (is_executable_file(candidate)) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

Result<Child> Child::spawn(SpawnOptions o) {
    if (o.argv.empty()) return Error("no program to run");
    auto program = find_program(o.argv[0], o.env.get("PATH"));
    if (!program) return errno_error(o.argv[0], ENOENT);

    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    auto close_all = [&] {
        for (int* p : {in, out, err}) {
            close_fd(p[0]);
            close_fd(p[1]);
        }
    };
    if ((o.pipe_stdin && ::pipe2(in, O_CLOEXEC) != 0) || ::pipe2(out, O_CLOEXEC) != 0 ||
        (!o.merge_stderr && ::pipe2(err, O_CLOEXEC) != 0)) {
        int e = errno;
        close_all();
        return errno_error("pipe", e);
    }

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (o.pipe_stdin)
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    else
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, o.merge_stderr ? out[1] : err[1], 2);
    if (o.cwd) posix_spawn_file_actions_addchdir_np(&fa, o.cwd->c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t no_signals, all_default;
    sigemptyset(&no_signals);
    sigfillset(&all_default);
    posix_spawnattr_setsigmask(&attr, &no_signals);
    posix_spawnattr_setsigdefault(&attr, &all_default);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    for (auto& a : o.argv) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto env_entries = o.env.entries();
    std::vector<char*> envp;
    for (auto& e : env_entries) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program->c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close_fd(in[0]);
    close_fd(out[1]);
    close_fd(err[1]);
    if (rc != 0) {
        close_all();
        return errno_error(o.argv[0], rc);
    }
    Child c;
    c.pid_ = pid;
    c.in_ = in[1];
    c.out_ = out[0];
    c.err_ = err[0];
    return c;
}

Child::Child(Child&& other) noexcept { *this = std::move(other); }

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        release();
        pid_ = std::exchange(other.pid_, -1);
        in_ = std::exchange(other.in_, -1);
        out_ = std::exchange(other.out_, -1);
        err_ = std::exchange(other.err_, -1);
        reaped_ = std::exchange(other.reaped_, false);
        status_ = other.status_;
    }
    return *this;
}

Child::~Child() { release(); }

void Child::release() {
    close_fd(in_);
    close_fd(out_);
    close_fd(err_);
    if (pid_ > 0) {
        kill_group();
        if (!reaped_) wait();
    }
    pid_ = -1;
}

void Child::close_stdin() { close_fd(in_); }

void Child::kill_group() {
    if (pid_ > 0) ::kill(-pid_, SIGKILL);
}

int Child::wait() {
    if (reaped_) return status_;
    int st = 0;
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    status_ = st;
    return st;
}

std::optional<int> Child::try_wait() {
    if (reaped_) return status_;
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        reaped_ = true;
        status_ = st;
        return st;
    }
    return std::nullopt;
}

Result<RunResult> run(SpawnOptions options, RunLimits limits, const std::string& input) {
    options.pipe_stdin = !input.empty();
    auto spawned = Child::spawn(std::move(options));
    if (!spawned) return std::move(spawned).error();
    Child child = std::move(spawned).value();
    RunResult r;
    using clock = std::chrono::steady_clock;
    auto deadline = clock::now() + limits.timeout;

    std::size_t written = 0;
    if (child.stdin_fd() >= 0) ::fcntl(child.stdin_fd(), F_SETFL, O_NONBLOCK);
    int out = child.stdout_fd(), err = child.stderr_fd();
    while (out >= 0 || err >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) {
            r.timed_out = true;
            break;
        }
        pollfd fds[3];
        int n = 0;
        if (out >= 0) fds[n++] = {out, POLLIN, 0};
        if (err >= 0) fds[n++] = {err, POLLIN, 0};
        bool feeding = child.stdin_fd() >= 0 && written < input.size();
        if (feeding) fds[n++] = {child.stdin_fd(), POLLOUT, 0};
        int pr = ::poll(fds, static_cast<nfds_t>(n), static_cast<int>(std::min<long long>(left, 1000)));
        if (pr < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == child.stdin_fd()) {
                ssize_t w = ::write(fds[i].fd, input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                if (w < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
                if (written >= input.size()) child.close_stdin();
                continue;
            }
            char buf[65536];
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got <= 0) {
                if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                (fds[i].fd == out ? out : err) = -1;
                continue;
            }
            std::string& dest = fds[i].fd == out ? r.out : r.err;
            std::size_t room = limits.max_output - std::min(limits.max_output, dest.size());
            if (static_cast<std::size_t>(got) > room) r.truncated = true;
            dest.append(buf, std::min(room, static_cast<std::size_t>(got)));
        }
        if (!feeding && child.stdin_fd() >= 0 && written >= input.size()) child.close_stdin();
    }
    // A child may close its output and keep running: the deadline holds for
    // its exit too, so a run never waits past it.
    std::optional<int> done;
    for (int pause_ms = 1; !r.timed_out && !(done = child.try_wait());) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) {
            r.timed_out = true;
            break;
        }
        ::poll(nullptr, 0, static_cast<int>(std::min<long long>(left, pause_ms)));
        pause_ms = std::min(pause_ms * 2, 50);
    }
    if (r.timed_out) child.kill_group();
    int st = done ? *done : child.wait();
    if (WIFEXITED(st))
        r.exit_code = WEXITSTATUS(st);
    else if (WIFSIGNALED(st))
        r.signal = WTERMSIG(st);
    // Whatever the child left behind in its group goes with it.
    child.kill_group();
    return r;
}

}  // namespace vk::process
