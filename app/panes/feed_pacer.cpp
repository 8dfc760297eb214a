#include "panes/feed_pacer.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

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
// The machine has more to run than cores when its runnable threads exceed
// its cores by this share.
constexpr double kFullPerCore = 1.5;
// Where the system does not tell the wait, a slice whose wall time exceeds
// its CPU time by this much lost its core.
constexpr qint64 kLostCoreNs = 2'000'000;
// Paced for this long after the thread was last found starved, or found
// pacing on a machine with more to run than cores.
constexpr qint64 kPaceForNs = 200'000'000;
// The thread then leaves this many times the CPU time it spent since the
// previous slice before it feeds again.
constexpr double kYieldPerCpu = 8.0;
// The longest such a pause: a long piece of other work on the thread (a
// layout, another pane's turn) must not hold the output back for long.
constexpr double kMostPauseMs = 50.0;

// Many more runnable threads on the machine than it has cores: a thread that
// stopped pausing would most likely wait for a core again. (The count is the
// machine's: a process kept to a few of its cores judges them by the whole.)
bool machineFull() {
#ifdef __linux__
    // The loads, then the runnable entities and all of them, then the last id.
    const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    double l1 = 0, l5 = 0, l15 = 0;
    long runnable = 0;
    if (std::sscanf(text, "%lf %lf %lf %ld/", &l1, &l5, &l15, &runnable) != 4) return false;
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    return cores > 0 && static_cast<double>(runnable) > kFullPerCore * static_cast<double>(cores);
#else
    return false;
#endif
}

}  // namespace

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
    if (!clock_.isValid()) clock_.start();
    startNs_ = clock_.nsecsElapsed();
    startCpuNs_ = threadCpuNs();
    startWaitNs_ = threadWaitNs();
}

bool FeedPacer::sliceOver() const { return clock_.nsecsElapsed() - startNs_ >= sliceNs_; }

bool FeedPacer::pacing() const { return clock_.isValid() && clock_.nsecsElapsed() < paceUntilNs_; }

int FeedPacer::endSlice() {
    const qint64 nowNs = clock_.nsecsElapsed();
    const qint64 cpuNs = threadCpuNs();
    const qint64 waitNs = threadWaitNs();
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
    // Paced, the thread does not wait while it sleeps: it goes on pacing while
    // the machine has more to run than cores, and stops soon once it has
    // cores to spare.
    if (starved || (nowNs < paceUntilNs_ && machineFull())) paceUntilNs_ = nowNs + kPaceForNs;
    double pauseMs = 0;
    if (nowNs < paceUntilNs_ && recent) {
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
