#pragma once

#include <algorithm>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>

namespace vk::testing {

// The longest time the event loop went without turning while the probe ran:
// a 1 ms timer notes the gap between its firings. The benchmarks report it
// as the window's longest unanswered moment.
class StallProbe {
public:
    StallProbe() {
        tick_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longestNs_ = std::max(longestNs_, now - last_);
            last_ = now;
        });
    }
    void start() {
        longestNs_ = 0;
        clock_.start();
        last_ = 0;
        tick_.start(1);
    }
    // Ends the probe, counting the gap up to now.
    double stopMs() {
        const qint64 now = clock_.nsecsElapsed();
        longestNs_ = std::max(longestNs_, now - last_);
        tick_.stop();
        return longestNs_ / 1e6;
    }

private:
    QTimer tick_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longestNs_ = 0;
};

}  // namespace vk::testing
