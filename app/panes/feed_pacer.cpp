#include "panes/feed_pacer.h"

#include <fcntl.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vk::panes {
namespace {

// Waiting this long for a core between two slices (the wake-up of the next
// slice, the other events of the turn and the slice itself) means the
// thread is starved: with a core free a waking thread runs within tens of
// microseconds.
constexpr qint64 kStarvedNs = 1'000'000;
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

// More runnable threads on the machine than cores this process may use: a
// thread that stopped pausing would wait for a core again.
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
    cpu_set_t set;
    CPU_ZERO(&set);
    const long cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : sysconf(_SC_NPROCESSORS_ONLN);
    return cores > 0 && runnable > cores;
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
        const qint64 since = recent && lastEndWaitNs_ >= 0 ? lastEndWaitNs_ : startWaitNs_;
        starved = waitNs - since >= kStarvedNs;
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
