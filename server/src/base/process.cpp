/*
 * Runs programs in process groups of their own with piped output, and reaps orphans that the
 * kernel hands to this process. Child::spawn starts a program, wait or try_wait collects its
 * status, and run drives the whole cycle under a deadline and an output cap. Pids recorded through
 * OwnedSpawn stay in a shared set until they have been waited for; the thread begun by
 * adopt_orphans reaps children outside that set. A spawn holds the spawning lock shared until its
 * pid is recorded, and the reaper takes it whole, so a new child is not mistaken for an orphan.
 */
#include "base/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_set>

#include "base/fs.h"

namespace vk::process {
namespace {

Error errno_error(const std::string& what, int err) { return Error(what + ": " + std::strerror(err), err); }

// Resetting to -1 makes a second close do nothing; otherwise it could hit an unrelated descriptor
// that has since got the same number.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The regular-file test matters because a directory can pass X_OK too, where it means search
// permission.
bool is_executable_file(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// Where both locks are held, spawning is taken before mutex. disown takes only mutex, so
// collecting a child does not wait for a spawn in progress.
struct Owned {
    std::shared_mutex spawning;  // shared by spawns, taken whole by the reaper
    std::mutex mutex;
    std::unordered_set<pid_t> pids;
    int wake = -1;  // an eventfd once the reaper runs
};

Owned& owned() {
    static auto* o = new Owned;  // never destroyed: the reaper outlives static destruction
    return *o;
}

// Does nothing until adopt_orphans has set the eventfd. Wakes that arrive before the reaper reads
// add up in its counter and cost one pass.
void wake_reaper() {
    Owned& o = owned();
    if (o.wake < 0) return;
    std::uint64_t one = 1;
    while (::write(o.wake, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// Never throws: it runs on the reaper's thread, where an exception would end
// the server.
void add_numbers(const std::string& text, std::set<pid_t>& out) {
    std::istringstream in(text);
    for (long pid = 0; in >> pid;)
        if (pid > 0) out.insert(static_cast<pid_t>(pid));
}

// This process's children: every thread keeps a list of those it forked and
// of the orphans given to it.
// A kernel without those lists: every process whose parent is this one.
std::set<pid_t> children_by_scan() {
    std::set<pid_t> out;
    const pid_t self = ::getpid();
    DIR* proc = ::opendir("/proc");
    if (!proc) return out;
    while (dirent* e = ::readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        // A process that ends while it is read fails the read: it is no child.
        auto read = fs::read_file(std::string("/proc/") + e->d_name + "/stat", 4096);
        if (!read) continue;
        const std::string& stat = *read;
        // The program name stands in parentheses and may itself contain ')' or spaces, so only the
        // last ')' ends it. In "42 (sh) S 7" that is offset 6, and the parent's pid starts 4
        // further on, at 10.
        const std::size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos || name_end + 4 >= stat.size()) continue;
        if (std::atol(stat.c_str() + name_end + 4) == self) out.insert(static_cast<pid_t>(std::atol(e->d_name)));
    }
    ::closedir(proc);
    return out;
}

std::set<pid_t> own_children() {
    std::set<pid_t> out;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return out;
    bool listed = true;
    while (dirent* e = ::readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        const std::string path = std::string("/proc/self/task/") + e->d_name + "/children";
        auto text = fs::read_file(path, 1u << 20);
        if (!text) {
            // A thread that ended while it was listed has no children left to
            // list; only a kernel without the lists sends us to the scan.
            if (::access(("/proc/self/task/" + std::string(e->d_name)).c_str(), F_OK) != 0) continue;
            // The lists read so far are dropped: a partial set would miss children, so the scan
            // starts afresh.
            listed = false;
            break;
        }
        add_numbers(*text, out);
    }
    ::closedir(tasks);
    return listed ? out : children_by_scan();
}

// Without the exclusive lock, a child started but not yet in pids would be reaped here and its
// owner would lose the status. Pids are waited for one by one because waitpid(-1) could take an
// owned child's status too.
void reap_orphans() {
    Owned& o = owned();
    std::unique_lock no_spawns(o.spawning);
    for (pid_t pid : own_children()) {
        {
            std::lock_guard lock(o.mutex);
            if (o.pids.count(pid)) continue;
        }
        int st = 0;
        // WNOHANG leaves an orphan that still runs; its exit raises SIGCHLD and brings another
        // pass.
        while (::waitpid(pid, &st, WNOHANG) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace

// Holds the spawning lock shared for the object's whole life, so own must be called before it is
// destroyed.
OwnedSpawn::OwnedSpawn() : lock_(owned().spawning) {}
OwnedSpawn::~OwnedSpawn() = default;

void OwnedSpawn::own(pid_t pid) {
    Owned& o = owned();
    std::lock_guard lock(o.mutex);
    o.pids.insert(pid);
}

// Call only once waitpid has collected pid: erased earlier, the reaper could take the status
// before the owner does.
void disown(pid_t pid) {
    Owned& o = owned();
    {
        std::lock_guard lock(o.mutex);
        o.pids.erase(pid);
    }
    // An orphan that took the number before it was let go exited unseen.
    wake_reaper();
}

// Orphaned descendants come to this process instead of init once it is a subreaper. SIGCHLD must
// be blocked to be read from the signalfd, and threads started later inherit that mask, so this
// belongs before other threads.
Status adopt_orphans() {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return errno_error("prctl", errno);
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    if (int rc = ::pthread_sigmask(SIG_BLOCK, &child, nullptr); rc != 0) return errno_error("pthread_sigmask", rc);
    int signals = ::signalfd(-1, &child, SFD_CLOEXEC);
    if (signals < 0) return errno_error("signalfd", errno);
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        int e = errno;
        ::close(signals);
        return errno_error("eventfd", e);
    }
    owned().wake = wake;
    std::thread([signals, wake] {
        for (;;) {
            pollfd fds[2] = {{signals, POLLIN, 0}, {wake, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            signalfd_siginfo info;
            while (fds[0].revents && ::read(signals, &info, sizeof info) < 0 && errno == EINTR) {
            }
            std::uint64_t n;
            if (fds[1].revents) (void)::read(wake, &n, sizeof n);
            // Pending SIGCHLDs merge, so one read may stand for several exits; each pass therefore
            // looks at the children themselves and ignores the pid in info.
            reap_orphans();
        }
    }).detach();
    return {};
}

// A name with a slash is returned unchecked, leaving a missing file for the spawn to report.
// Otherwise the first executable file in path order wins, and an empty entry means the current
// directory: "/a::/b" tries /a, then ., then /b.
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

// The program is looked up in the PATH of the child's environment, not the server's. On success
// the Child owns the parent's pipe ends and the duty to wait.
Result<Child> Child::spawn(SpawnOptions o) {
    if (o.argv.empty()) return Error("no program to run");
    auto program = find_program(o.argv[0], o.env.get("PATH"));
    if (!program) return errno_error(o.argv[0], ENOENT);

    // -1 marks an end that was never opened, which lets close_all run at any stage.
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    auto close_all = [&] {
        for (int* p : {in, out, err}) {
            close_fd(p[0]);
            close_fd(p[1]);
        }
    };
    // O_CLOEXEC keeps these ends out of other programs started meanwhile; a write end held there
    // would delay end of file here. The dup2 copies made below lose the flag, so the child keeps
    // its 0, 1 and 2.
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
    // Masks and ignored signals survive exec: without these two settings the child would inherit
    // the SIGCHLD block from adopt_orphans.
    posix_spawnattr_setsigmask(&attr, &no_signals);
    posix_spawnattr_setsigdefault(&attr, &all_default);
    // Group 0 makes the child leader of a new group numbered like its pid, which kill_group relies
    // on.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The arrays only point into o.argv and env_entries, so both must stay alive and unchanged
    // until posix_spawn returns.
    std::vector<char*> argv;
    for (auto& a : o.argv) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto env_entries = o.env.entries();
    std::vector<char*> envp;
    for (auto& e : env_entries) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    int rc;
    {
        OwnedSpawn spawning;
        rc = ::posix_spawn(&pid, program->c_str(), &fa, &attr, argv.data(), envp.data());
        if (rc == 0) spawning.own(pid);
    }
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // The parent must drop the child's ends: while it held out[1] itself, reading out[0] would
    // never reach end of file.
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

// A child already held is killed and waited for first. The source is left with pid -1, so its
// destructor touches neither process nor pipes.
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

// The kill comes before the wait, which would otherwise block for as long as the program runs. A
// reaped child's group is still killed, for members that outlived it.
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
    // A negative pid addresses the whole group. The guard matters: with pid_ at -1 the call would
    // be aimed at process 1.
    if (pid_ > 0) ::kill(-pid_, SIGKILL);
}

// Gives the raw status, to be read with WIFEXITED and the like. It is kept because a pid can be
// collected only once; later calls return the stored value.
int Child::wait() {
    if (reaped_) return status_;
    int st = 0;
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    status_ = st;
    disown(pid_);
    return st;
}

// Empty means the child has not been collected yet, so the caller asks again.
std::optional<int> Child::try_wait() {
    if (reaped_) return status_;
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        reaped_ = true;
        status_ = st;
        disown(pid_);
        return st;
    }
    return std::nullopt;
}

// Feeds input and drains both outputs in one poll loop, then waits for the exit, all against one
// deadline. Running out of time is reported in timed_out, not as an Error.
Result<RunResult> run(SpawnOptions options, RunLimits limits, const std::string& input) {
    options.pipe_stdin = !input.empty();
    auto spawned = Child::spawn(std::move(options));
    if (!spawned) return std::move(spawned).error();
    Child child = std::move(spawned).value();
    RunResult r;
    using clock = std::chrono::steady_clock;
    auto deadline = clock::now() + limits.timeout;

    std::size_t written = 0;
    // A blocking write of a large input could deadlock: the child stuck on a full output pipe,
    // this side stuck on a full input pipe.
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
                // A failed write, such as to a closed pipe, counts as all written: feeding stops,
                // but output is still collected.
                if (w < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
                if (written >= input.size()) child.close_stdin();
                continue;
            }
            char buf[65536];
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            // Only the local copy becomes -1, which ends polling of that stream; the descriptor
            // itself is still closed by child.
            if (got <= 0) {
                if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                (fds[i].fd == out ? out : err) = -1;
                continue;
            }
            std::string& dest = fds[i].fd == out ? r.out : r.err;
            // The cap holds for each stream separately. With max_output 10 and 8 bytes stored, a
            // read of 5 leaves room for 2: those are appended and truncated is set. Reading goes
            // on past the cap so that the child never blocks on a full pipe.
            std::size_t room = limits.max_output - std::min(limits.max_output, dest.size());
            if (static_cast<std::size_t>(got) > room) r.truncated = true;
            dest.append(buf, std::min(room, static_cast<std::size_t>(got)));
        }
        if (!feeding && child.stdin_fd() >= 0 && written >= input.size()) child.close_stdin();
    }
    // A child may close its output and keep running: the deadline holds for
    // its exit too, so a run never waits past it.
    std::optional<int> done;
    // Pauses double from 1 ms up to 50, so a quick exit is seen at once and a slow one costs few
    // wakeups.
    for (int pause_ms = 1; !r.timed_out && !(done = child.try_wait());) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) {
            r.timed_out = true;
            break;
        }
        ::poll(nullptr, 0, static_cast<int>(std::min<long long>(left, pause_ms)));
        pause_ms = std::min(pause_ms * 2, 50);
    }
    // The kill must precede the wait below, which has no time limit of its own.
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
