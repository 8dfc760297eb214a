#pragma once

#include <time.h>

#include <algorithm>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>

namespace vk::testing {

// The longest time the event loop went without turning while the probe ran:
// a 1 ms timer notes the gap between its firings. The benchmarks report it
// as the window's longest unanswered moment. Beside it, the CPU time the
// thread spent within that gap: what the window itself did, the rest being
// time it waited for a core on a busy machine.
class StallProbe {
public:
    StallProbe() {
        tick_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick_, &QTimer::timeout, [this] { note(); });
    }
    void start() {
        longestNs_ = 0;
        longestCpuNs_ = 0;
        clock_.start();
        last_ = 0;
        lastCpu_ = threadCpuNs();
        tick_.start(1);
    }
    // Ends the probe, counting the gap up to now.
    double stopMs() {
        note();
        tick_.stop();
        return longestNs_ / 1e6;
    }
    // The CPU time within the longest gap, once stopped.
    double stallCpuMs() const { return longestCpuNs_ / 1e6; }

private:
    static qint64 threadCpuNs() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    void note() {
        const qint64 now = clock_.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        if (now - last_ > longestNs_) {
            longestNs_ = now - last_;
            longestCpuNs_ = cpu - lastCpu_;
        }
        last_ = now;
        lastCpu_ = cpu;
    }

    QTimer tick_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 lastCpu_ = 0;
    qint64 longestNs_ = 0;
    qint64 longestCpuNs_ = 0;
};

}  // namespace vk::testing
