#include "panes/feed_pacer.h"

#include <fcntl.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace vk::panes {
namespace {

// Between two slices (the wake-up of the next slice, the other events of the
// turn and the slice itself) the thread is starved when it waited for a core
// this long and this many times the CPU time it got meanwhile: it then runs
// on well under half a core. Sharing a core now and then with the pane's own
// reader or the program it shows is not starving: pausing then would only
// slow the feed.
constexpr qint64 kStarvedNs = 2'000'000;
constexpr qint64 kStarvedPerCpu = 2;
// Where the system does not tell the wait, a slice whose wall time exceeds
// its CPU time by this much lost its core.
constexpr qint64 kLostCoreNs = 2'000'000;
// Paced for this long after the thread was last found starved, or found
// pacing while its cores had no time to spare.
constexpr qint64 kPaceForNs = 200'000'000;
// The thread's cores are looked at once in this while: the system counts
// their idle time in steps of 10 ms.
constexpr qint64 kSpareLookNs = 30'000'000;
// They have time to spare when, added up, they idled for this share of the
// while (one step of the count, or more): a pause of the thread would leave
// nobody the core it gives up.
constexpr double kSpareShare = 0.2;
// The thread then leaves this many times the CPU time it spent since the
// previous slice before it feeds again. The time since the previous slice
// takes in the pause after it too, so in a steady flood a full pause and
// none alternate and the thread idles about half this: pausing after every
// slice for the whole multiple made a flood on a loaded machine half as slow
// again without shortening the window's longest wait.
constexpr double kYieldPerCpu = 8.0;
// The longest such a pause: a long piece of other work on the thread (a
// layout, another pane's turn) must not hold the output back for long.
constexpr double kMostPauseMs = 50.0;

#ifdef __linux__
// The idle time of the cores in `cores`, from the system's per-core counts.
qint64 idleOf(const cpu_set_t& cores) {
    const int fd = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    // The per-core lines come first; the interrupt counts after them can be long.
    std::vector<char> text(std::size_t(64) << 10);
    std::size_t size = 0;
    for (ssize_t n; size + 1 < text.size() && (n = ::read(fd, text.data() + size, text.size() - 1 - size)) > 0;)
        size += static_cast<std::size_t>(n);
    ::close(fd);
    text[size] = '\0';
    static const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (ticksPerSecond <= 0) return -1;
    unsigned long long ticks = 0;
    bool any = false;
    for (const char* line = text.data(); *line;) {
        const char* const next = std::strchr(line, '\n');
        // "cpuN user nice system idle ...", after the machine's own "cpu" line.
        if (std::strncmp(line, "cpu", 3) == 0 && std::isdigit(static_cast<unsigned char>(line[3]))) {
            char* end = nullptr;
            const long cpu = std::strtol(line + 3, &end, 10);
            unsigned long long user = 0, nice = 0, system = 0, idle = 0;
            if (cpu < CPU_SETSIZE && CPU_ISSET(cpu, &cores) &&
                std::sscanf(end, "%llu %llu %llu %llu", &user, &nice, &system, &idle) == 4) {
                ticks += idle;
                any = true;
            }
        } else if (any) {
            break;
        }
        if (!next) break;
        line = next + 1;
    }
    return any ? static_cast<qint64>(ticks * (1'000'000'000ULL / static_cast<unsigned long long>(ticksPerSecond))) : -1;
}
#endif

class SystemPaceClock final : public PaceClock {
public:
    qint64 nowNs() override {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }
    qint64 threadCpuNs() override { return FeedPacer::threadCpuNs(); }
    qint64 threadWaitNs() override { return FeedPacer::threadWaitNs(); }
    qint64 coresIdleNs() override {
#ifdef __linux__
        cpu_set_t cores;
        CPU_ZERO(&cores);
        if (sched_getaffinity(0, sizeof cores, &cores) != 0) return -1;
        return idleOf(cores);
#else
        return -1;
#endif
    }
};

}  // namespace

PaceClock& PaceClock::system() {
    static SystemPaceClock clock;
    return clock;
}

qint64 FeedPacer::threadCpuNs() {
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

qint64 FeedPacer::threadWaitNs() {
#ifdef __linux__
    // The thread's CPU time, its time runnable on a run queue, its slices.
    const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[96];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return -1;
    text[n] = '\0';
    unsigned long long run = 0, wait = 0;
    return std::sscanf(text, "%llu %llu", &run, &wait) == 2 ? static_cast<qint64>(wait) : -1;
#else
    return -1;
#endif
}

void FeedPacer::startSlice() {
    startNs_ = clock_.nowNs();
    startCpuNs_ = clock_.threadCpuNs();
    startWaitNs_ = clock_.threadWaitNs();
}

bool FeedPacer::sliceOver() const { return clock_.nowNs() - startNs_ >= sliceNs_; }

bool FeedPacer::pacing() const { return paceUntilNs_ >= 0 && clock_.nowNs() < paceUntilNs_; }

std::optional<bool> FeedPacer::coresSpare(qint64 nowNs) {
    if (spareSeenNs_ >= 0 && nowNs - spareSeenNs_ < kSpareLookNs) return std::nullopt;
    const qint64 idleNs = clock_.coresIdleNs();
    if (idleNs < 0) return std::nullopt;
    const bool spare =
        spareSeenNs_ >= 0 && spareAtNs_ >= 0 &&
        static_cast<double>(idleNs - spareAtNs_) >= kSpareShare * static_cast<double>(nowNs - spareSeenNs_);
    spareSeenNs_ = nowNs;
    spareAtNs_ = idleNs;
    return spare;
}

int FeedPacer::endSlice() {
    const int pause = judge();
    pausedMs_ += pause;
    return pause;
}

int FeedPacer::judge() {
    const qint64 nowNs = clock_.nowNs();
    const qint64 cpuNs = clock_.threadCpuNs();
    const qint64 waitNs = clock_.threadWaitNs();
    // The previous slice counts when it was part of the same flood.
    const bool recent = lastEndNs_ >= 0 && nowNs - lastEndNs_ < kPaceForNs;
    bool starved;
    if (waitNs >= 0 && startWaitNs_ >= 0) {
        const bool sinceLast = recent && lastEndWaitNs_ >= 0;
        const qint64 waited = waitNs - (sinceLast ? lastEndWaitNs_ : startWaitNs_);
        const qint64 ran = cpuNs - (sinceLast ? lastEndCpuNs_ : startCpuNs_);
        starved = waited >= kStarvedNs && waited >= kStarvedPerCpu * ran;
    } else {
        starved = (nowNs - startNs_) - (cpuNs - startCpuNs_) >= kLostCoreNs;
    }
    if (starved) {
        // The cores' idle time counts from here.
        if (!pacing()) spareSeenNs_ = -1;
        paceUntilNs_ = nowNs + kPaceForNs;
        (void)coresSpare(nowNs);
    } else if (pacing()) {
        // Paced, the thread does not wait while it sleeps: it goes on pacing
        // while its cores have no time to spare, and stops as soon as they
        // have.
        if (const std::optional<bool> spare = coresSpare(nowNs)) paceUntilNs_ = *spare ? -1 : nowNs + kPaceForNs;
    }
    double pauseMs = 0;
    if (pacing() && recent) {
        const double sinceMs = static_cast<double>(nowNs - lastEndNs_) / 1e6;
        const double spentMs = static_cast<double>(cpuNs - lastEndCpuNs_) / 1e6;
        pauseMs = std::clamp((kYieldPerCpu + 1) * spentMs - sinceMs, 0.0, kMostPauseMs);
    }
    lastEndNs_ = nowNs;
    lastEndCpuNs_ = cpuNs;
    lastEndWaitNs_ = waitNs;
    return static_cast<int>(std::ceil(pauseMs));
}

}  // namespace vk::panes
