/*
 * Starts a program on a new pseudo-terminal and looks after it until it is reaped. spawn() settles
 * arguments, environment and folder through prepare(), lays out everything the child needs, forks,
 * and learns over a close-on-exec pipe whether the exec worked. The resulting PtyChild is shared
 * by waiters and killers: its mutex guards the reaped flag and a count of kills under way, and
 * reaping waits until that count is zero, so the pid stays valid for signals. A kill therefore
 * runs as hold, hangup, grace time, then SIGKILL, with the hold given back last.
 */
#include "session/pty.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/process.h"
#include "base/text.h"
#include "base/uuid.h"
#include "session/process_tree.h"

namespace vk::session::pty {
namespace {

Error errno_error(int err) { return Error(std::strerror(err)); }

constexpr std::chrono::milliseconds kCheck{50};

bool is_directory(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The result is copied out of buf before buf goes. A failed lookup, a missing entry and an empty
// home all give an empty string, which sends prepare() on to "/".
std::string user_database_home() {
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return found->pw_dir;
    return {};
}

// exit(3) gives 3; death by SIGKILL gives 1, the same as exit(1).
std::uint32_t exit_code(int status) { return WIFEXITED(status) ? static_cast<std::uint32_t>(WEXITSTATUS(status)) : 1; }

// The pid must belong to a child not yet reaped, or the descriptor could name another process.
// With -1, exit_code_within() falls back to checking at intervals.
int open_exit_fd(pid_t pid) {
#ifdef SYS_pidfd_open
    long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#endif
    return -1;
}

// Everything the forked child needs, made before the fork: after it only
// async-signal-safe calls are allowed, since other threads may hold locks.
struct ExecPlan {
    std::string path;
    std::vector<std::string> argv_text, env_text;
    // These point into the strings of argv_text and env_text, so those must not change once the
    // pointers are taken. Both lists end with a null pointer, as execve requires.
    std::vector<char*> argv, envp;
    std::string dir;
    // Read only when close_range fails: the bound for closing descriptors one by one.
    int max_fd = 1024;
};

// setsid comes first because only a session leader can take a controlling terminal. It also makes
// the group number equal the pid, which the kill(-pid_) calls rely on.
[[noreturn]] void run_child(const ExecPlan& plan, int slave, int report) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd)
        if (slave != fd) ::dup2(slave, fd);
    int err = 0;
    if (::chdir(plan.dir.c_str()) != 0 && ::chdir("/") != 0) err = errno;
    // Exec resets caught signals by itself but leaves ignored ones ignored, so without this loop
    // the program would inherit what the server ignores.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
    // Descriptors above 2 close at exec; the report pipe stays open until
    // then so that a failed exec can still be told to the parent.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < plan.max_fd; ++fd)
            if (fd != report) ::close(fd);
    }
    // The signal mask survives exec, and spawn() blocked everything before the fork. It is cleared
    // only now that no server handler is left to run.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (err == 0) {
        ::execve(plan.path.c_str(), plan.argv.data(), plan.envp.data());
        err = errno;
    }
    // Reached only on failure, with err set by chdir or execve. A successful exec closes the pipe
    // instead, and the parent reads zero bytes.
    while (::write(report, &err, sizeof err) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

}  // namespace

void Fd::reset() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second reset harmless: the number may already belong to another open file.
    fd_ = -1;
}

PtyChild::PtyChild(pid_t pid) : pid_(pid), exit_fd_(open_exit_fd(pid)) {}

PtyChild::~PtyChild() {
    std::lock_guard lock(mutex_);
    if (reaped_) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int st = 0;
    // Blocks until the SIGKILL has taken effect, so no zombie stays behind.
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    process::disown(pid_);
}

std::optional<std::uint32_t> PtyChild::wait() {
    siginfo_t info{};
    int rc;
    // Waits for the exit without reaping, so the number stays the child's
    // while a kill may still be signalling it.
    while ((rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT)) != 0 && errno == EINTR) {
    }
    std::unique_lock lock(mutex_);
    // Reaping frees the pid for reuse, so it waits for every hold to be given back. The condition
    // variable drops the mutex meanwhile, which lets end_kill() and release() in.
    not_killing_.wait(lock, [&] { return killing_ == 0; });
    // Another caller may have reaped the child while this one slept; both then get the same code.
    if (reaped_) return code_;
    if (rc != 0) {
        // No child could be waited for, so the number is treated as gone and no later hold()
        // succeeds.
        reaped_ = true;
        return std::nullopt;
    }
    int st = 0;
    pid_t r;
    while ((r = ::waitpid(pid_, &st, 0)) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    process::disown(pid_);
    if (r == pid_) code_ = exit_code(st);
    return code_;
}

std::optional<std::uint32_t> PtyChild::exit_code_within(std::chrono::milliseconds limit) {
    if (exit_fd_) {
        pollfd fd{exit_fd_.get(), POLLIN, 0};
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // Recomputed on each turn so that interruptions do not stretch the limit. It is
            // clamped to 0 because poll takes a negative timeout as forever.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (::poll(&fd, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) >= 0 || errno != EINTR) break;
        }
    } else {
        // The limit is rounded up to whole steps: 120 ms sleeps at 0, 50 and 100, so up to 150 ms.
        for (auto waited = std::chrono::milliseconds(0); !exited() && waited < limit; waited += kCheck)
            std::this_thread::sleep_for(kCheck);
    }
    std::lock_guard lock(mutex_);
    if (reaped_) return code_;
    // Must start zeroed: with WNOHANG, waitid also succeeds when the child still runs, and si_pid
    // left at 0 is what tells the two apart.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
        return std::nullopt;
    // si_status is the exit status only for CLD_EXITED; otherwise it is a signal number, reported
    // as 1 to match exit_code().
    return info.si_code == CLD_EXITED ? static_cast<std::uint32_t>(info.si_status & 0xff) : 1;
}

bool PtyChild::exited() {
    std::lock_guard lock(mutex_);
    if (reaped_) return true;
    siginfo_t info{};
    // ECHILD means no such child is left to wait for, which counts as exited; other errors count
    // as still running.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
    return info.si_pid != 0;
}

bool PtyChild::begin_kill() {
    if (!hold()) return false;
    hang_up();
    return true;
}

// A count rather than a flag, since several kills may overlap. Each successful hold needs exactly
// one release() or end_kill(), or wait() blocks for good.
bool PtyChild::hold() {
    std::lock_guard lock(mutex_);
    if (reaped_) return false;
    ++killing_;
    return true;
}

// Call only under a successful hold(): reaped_ is not looked at here, and the hold is what keeps
// the pid the child's.
void PtyChild::hang_up() {
    std::lock_guard lock(mutex_);
    // The group takes along what the program started in the foreground.
    if (::kill(-pid_, SIGHUP) != 0) ::kill(pid_, SIGHUP);
}

void PtyChild::release() {
    std::lock_guard lock(mutex_);
    if (--killing_ == 0) not_killing_.notify_all();
}

void PtyChild::end_kill() {
    std::lock_guard lock(mutex_);
    // Whatever ignored the hangup goes now: the program, even when it left
    // its group, and what it left behind in the group after its own exit.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    if (--killing_ == 0) not_killing_.notify_all();
}

// Looks at 0, 50, 100, 150 and 200 ms, sleeping without the lock. end_kill() runs even after an
// early exit, to reach what remains in the group and give back the hold.
void PtyChild::kill() {
    if (!begin_kill()) return;
    for (int check = 0; check < 5; ++check) {
        if (exited()) break;
        if (check < 4) std::this_thread::sleep_for(kCheck);
    }
    end_kill();
}

std::string prefixed_path(const std::vector<std::string>& folders, const std::string& server_path) {
    std::string out = server_path;
    for (const auto& f : folders) {
        if (!text::is_valid_utf8(f)) continue;
        // Folders a, b with /bin give a:/bin, then b:a:/bin. An empty PATH gets no trailing colon,
        // which a search would read as the current folder.
        out = out.empty() ? f : f + ":" + out;
    }
    return out;
}

namespace {

// Asks the C library for the character set instead of reading the name, so a locale that is not
// installed fails however it is spelled.
bool is_utf8_locale(const std::string& name) {
    locale_t loc = ::newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) return false;
    const bool utf8 = std::strcmp(::nl_langinfo_l(CODESET, loc), "UTF-8") == 0;
    ::freelocale(loc);
    return utf8;
}

// A shell reads its input by the character type of its locale, and a locale
// the C library does not have leaves it in the C locale, where each byte of a
// UTF-8 character is a character of its own (bash takes them as Meta keys).
// So a session gets a UTF-8 locale that exists: the server's own when it is
// one, else en_US.UTF-8 where it is installed, else C.UTF-8.
void set_locale(env::ChildEnv& e) {
    std::string own;
    // The order in which the C library itself settles the character type; an empty value counts as
    // unset.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        own = e.get(name).value_or("");
        if (!own.empty()) break;
    }
    if (!own.empty() && is_utf8_locale(own)) {
        e.set("LANG", own);
        return;
    }
    // Either would take precedence over LANG.
    e.remove("LC_ALL");
    e.remove("LC_CTYPE");
    e.set("LANG", is_utf8_locale("en_US.UTF-8") ? "en_US.UTF-8" : "C.UTF-8");
}

}  // namespace

env::ChildEnv session_environment(const std::vector<std::string>& extra_path) {
    env::ChildEnv e;
    e.set("TERM", "xterm-256color");
    e.set("COLORTERM", "truecolor");
    set_locale(e);
    e.remove("NO_COLOR");
    e.set("PATH", prefixed_path(extra_path, env::get("PATH").value_or("")));
    return e;
}

ChildSetup prepare(const SpawnRequest& r) {
    ChildSetup s;
    s.argv.push_back(r.program);
    // With args {a, --, b}, added_at 1 and added {-x}, the child gets a -x -- b. The default
    // added_at is past the end, so the clamp appends.
    auto split = r.args.begin() + static_cast<std::ptrdiff_t>(std::min(r.added_at, r.args.size()));
    s.argv.insert(s.argv.end(), r.args.begin(), split);
    s.argv.insert(s.argv.end(), r.added_args.begin(), r.added_args.end());
    s.argv.insert(s.argv.end(), split, r.args.end());
    s.env = r.env;
    if (is_directory(r.cwd)) {
        s.dir = r.cwd;
    } else if (auto home = s.env.get("HOME"); home && !home->empty()) {
        // HOME is not checked to be a folder; if entering it fails, run_child() goes to "/".
        s.dir = *home;
    } else if (auto db = user_database_home(); !db.empty()) {
        s.dir = db;
    } else {
        s.dir = "/";
    }
    return s;
}

Result<PtyHandles> spawn(const SpawnRequest& request) {
    ChildSetup setup = prepare(request);
    const std::string failed = "failed to spawn " + request.program;
    const std::string mark = Uuid::random().hyphenated();
    // Set after prepare(), so it replaces any mark that came with the request's environment.
    setup.env.set(process_tree::kMarkVariable, mark);

    Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master) return errno_error(errno).context("openpty failed");
    char name[128];
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0 ||
        ::ptsname_r(master.get(), name, sizeof name) != 0)
        return errno_error(errno).context("openpty failed");
    Fd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave) return errno_error(errno).context("openpty failed");
    struct winsize ws {};
    ws.ws_row = request.rows;
    ws.ws_col = request.cols;
    // Done before the fork, so the program finds the right size the first time it asks.
    if (::ioctl(master.get(), TIOCSWINSZ, &ws) != 0) return errno_error(errno).context("openpty failed");
    struct termios tio {};
    if (::tcgetattr(slave.get(), &tio) == 0) {
        // The line editor must erase whole UTF-8 characters.
        tio.c_iflag |= IUTF8;
        ::tcsetattr(slave.get(), TCSANOW, &tio);
    }

    ExecPlan plan;
    // Searched on the child's PATH, not the server's, and before the fork because the search is no
    // async-signal-safe call.
    auto path = process::find_program(request.program, setup.env.get("PATH"));
    if (!path) return errno_error(ENOENT).context(failed);
    plan.path = *path;
    plan.argv_text = std::move(setup.argv);
    plan.env_text = setup.env.entries();
    // Pointers are taken only now that the string vectors have their final contents.
    for (auto& a : plan.argv_text) plan.argv.push_back(a.data());
    plan.argv.push_back(nullptr);
    for (auto& e : plan.env_text) plan.envp.push_back(e.data());
    plan.envp.push_back(nullptr);
    plan.dir = setup.dir;
    struct rlimit lim {};
    if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
        plan.max_fd = static_cast<int>(std::min<rlim_t>(lim.rlim_cur, 1 << 20));

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return errno_error(errno).context(failed);
    Fd report_read(report[0]), report_write(report[1]);

    // No handler of the server may run in the child before it resets them.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t pid;
    int fork_errno;
    {
        process::OwnedSpawn spawning;
        pid = ::fork();
        // run_child() never returns, so the child runs none of the destructors of this scope.
        if (pid == 0) run_child(plan, slave.get(), report_write.get());
        // Saved at once, since the calls that follow may change errno.
        fork_errno = errno;
        if (pid > 0) spawning.own(pid);
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    slave.reset();
    // The parent's copy must be closed before the read below, or the pipe would never reach its
    // end after a successful exec.
    report_write.reset();
    if (pid < 0) return errno_error(fork_errno).context(failed);

    int child_errno = 0;
    ssize_t got;
    while ((got = ::read(report_read.get(), &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
    }
    // A whole int means the child failed and is about to leave with 127. It is reaped here because
    // no PtyChild exists yet to do it.
    if (got == static_cast<ssize_t>(sizeof child_errno)) {
        int st = 0;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        process::disown(pid);
        return errno_error(child_errno).context(failed);
    }
    auto child = std::make_shared<PtyChild>(pid);
    int flags = ::fcntl(master.get(), F_GETFL);
    ::fcntl(master.get(), F_SETFL, flags | O_NONBLOCK);
    return PtyHandles{static_cast<std::uint32_t>(pid), mark, std::move(master), std::move(child)};
}

}  // namespace vk::session::pty
