#pragma once

#include <algorithm>
#include <ctime>
#include <string>

#include <benchmark/benchmark.h>

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <nlohmann/json.hpp>

#include "testing/fake_http_server.h"
#include "testing/stall_probe.h"

// What the client benchmarks of long session lists share: the server's list,
// the process's memory, the window's figures without the fake server's work,
// and the figures of a run against its baseline.
namespace vk::testing {

// GET /sessions with count running sessions "s<i>" named "session <i>",
// the first one named firstName when given.
inline QByteArray sessionListBody(int count, const std::string& firstName = {}) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (int i = 0; i < count; ++i)
        array.push_back({{"id", "s" + std::to_string(i)},
                         {"name", i == 0 && !firstName.empty() ? firstName : "session " + std::to_string(i)},
                         {"command", "claude"},
                         {"status", "running"},
                         {"idle_ms", 0},
                         {"agent", "claude"}});
    return QByteArray::fromStdString(array.dump());
}

inline double residentMiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096 / (1 << 20) : 0;
}

// The CPU time of the calling thread: on a busy machine the longest moment
// also holds the time others ran; this is what the window itself spent.
inline double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The window's longest unanswered moment and CPU time, without the fake
// server's own work: it answers on the window's thread, and writing out a
// reply of many megabytes is not the window's work (the real server is
// another process).
class WindowMeter {
public:
    void start() {
        probe_.start();
        cpuFrom_ = threadCpuMs();
    }
    void stop() {
        longestMs = std::max(longestMs, probe_.stopMs());
        cpuMs += threadCpuMs() - cpuFrom_;
    }
    bool release(FakeHttpServer& http, qsizetype index) {
        stop();
        const bool sent = http.release(index);
        start();
        return sent;
    }

    double longestMs = 0;
    double cpuMs = 0;

private:
    StallProbe probe_;
    double cpuFrom_ = 0;
};

struct StallRun {
    double longestMs = 0;
    double cpuMs = 0;  // the window thread's CPU time over the same stretch
    double addedMiB = 0;
    bool done = false;  // the window showed what the run waited for
};

// Runs the window with 10 sessions (the baseline) and with state.range(0),
// and reports both longest unanswered moments and the memory of the long one.
template <typename Run>
void reportAgainstBaseline(benchmark::State& state, Run run, const char* failure) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const StallRun baseline = run(10);
        const StallRun many = run(count);
        if (!baseline.done || !many.done) {
            state.SkipWithError(failure);
            break;
        }
        state.counters["longest_ms_10"] = baseline.longestMs;
        state.counters["longest_ms_many"] = many.longestMs;
        state.counters["cpu_ms_10"] = baseline.cpuMs;
        state.counters["cpu_ms_many"] = many.cpuMs;
        state.counters["added_MiB_many"] = many.addedMiB;
    }
}

}  // namespace vk::testing
