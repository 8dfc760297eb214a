// How many frames a grid pane takes in while the session's program writes
// as fast as it can: the real server in grid mode, a shown pane on the
// offscreen platform, five seconds of `seq`. Counts frames by kind (a full
// frame in the middle of a flood is the server's recovery for a pane that
// fell more than 256 frames behind), repaints, and the longest time the
// event loop went without turning, with the thread's CPU time in it. Run in
// a Release build:
//   build/bench/app/panes/bench/vk_app_panes_bench

#include <benchmark/benchmark.h>
#include <time.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <algorithm>

#include "grid/grid_model.h"
#include "grid/grid_view.h"
#include "panes/bench/window_slice.h"
#include "panes/grid_terminal_pane.h"
#include "panes/tests/pane_connection.h"
#include "testing/server_process.h"

namespace vk::panes {
namespace {

struct Counts {
    int full = 0, rows = 0, scrolled = 0, paints = 0;
};
Counts* counting = nullptr;

// The CPU time the calling thread has used, in nanoseconds.
qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void countFrames(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (!counting || !text.startsWith(QLatin1String("[vkgrid] frame"))) return;
    if (text.contains(QLatin1String("kind=GridFrameKind.fullSnapshot"))) ++counting->full;
    if (text.contains(QLatin1String("kind=GridFrameKind.rows"))) ++counting->rows;
    // A pane that asked for scrolled frames gets most of a line-by-line
    // flood as these.
    if (text.contains(QLatin1String("kind=GridFrameKind.scrolledRows"))) ++counting->scrolled;
}

class PaintCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && counting) ++counting->paints;
        return false;
    }
};

void BM_GridPaneFlood(benchmark::State& state) {
    // The frames are counted from the grid's debug lines.
    QLoggingCategory::setFilterRules(QStringLiteral("velkaro.grid.debug=true"));
    testing::ServerProcess::Options o;
    o.args = {QStringLiteral("--shell"), QStringLiteral("/bin/sh"), QStringLiteral("--grid-mode"), QStringLiteral("eager")};
    testing::ServerProcess server(o);
    for (auto _ : state) {
        GridTerminalPane::Config c;
        c.connection = vk::panes::test::serverAt(server.address(), server.token());
        c.cmd = {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("sleep 1; exec seq 1 1000000000")};
        GridTerminalPane pane(c);
        pane.resize(1600, 834);  // 200 x 50 cells of 8 x 16 and the header
        pane.show();
        PaintCounter paints;
        pane.view()->installEventFilter(&paints);
        if (!QTest::qWaitFor([&] { return pane.connectionState() == net::ConnState::Attached; }, 20000)) {
            state.SkipWithError("no attach");
            return;
        }
        // The flood starts a second after the attach.
        if (!QTest::qWaitFor(
                [&] {
                    return pane.model().screen().size() > 1 && !pane.model().screen()[1].text().empty() &&
                           pane.model().screen()[1].text()[0] != ' ';
                },
                20000)) {
            state.SkipWithError("no flood");
            return;
        }
        Counts counts;
        counting = &counts;
        const qint64 pausedBefore = pane.feedPausedMs();
        const qint64 cpuBefore = threadCpuNs();
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0, longest = 0;
        qint64 lastCpu = threadCpuNs();
        double longestCpuMs = 0, longestStallCpuMs = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            const qint64 cpu = threadCpuNs();
            const double workMs = (cpu - lastCpu) / 1e6;
            if (now - last > longest) {
                longest = now - last;
                longestStallCpuMs = workMs;
            }
            longestCpuMs = std::max(longestCpuMs, workMs);
            last = now;
            lastCpu = cpu;
        });
        tick.start(1);
        // The application's own loop, which sleeps when it runs dry: a loop
        // of processEvents() would never rest, and on a busy machine the
        // thread would wait for its core as a busy loop does.
        constexpr int kWindowMs = 5000;
        QEventLoop window;
        QTimer::singleShot(kWindowMs, &window, &QEventLoop::quit);
        window.exec();
        tick.stop();
        counting = nullptr;
        const double seconds = clock.elapsed() / 1000.0;
        state.counters["frames_per_s"] = (counts.full + counts.rows + counts.scrolled) / seconds;
        state.counters["full_frames"] = counts.full;
        state.counters["row_frames"] = counts.rows;
        state.counters["scrolled_frames"] = counts.scrolled;
        state.counters["paints_per_s"] = counts.paints / seconds;
        state.counters["longest_stall_ms"] = static_cast<double>(longest);
        // The thread's CPU time within that stall, and at most between two
        // turns: the rest of a stall is time it waited for a core.
        state.counters["longest_stall_cpu_ms"] = longestStallCpuMs;
        state.counters["longest_work_ms"] = longestCpuMs;
        state.counters["thread_cpu_s"] = (threadCpuNs() - cpuBefore) / 1e9;
        state.counters["frames_paused_s"] = (pane.feedPausedMs() - pausedBefore) / 1e3;
        state.counters["columns"] = pane.model().columns();
        state.counters["rows"] = pane.model().rows();
        state.counters["window_slice_ms"] = timeSlice() / 1e6;
    }
}
BENCHMARK(BM_GridPaneFlood)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vk::panes

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(vk::panes::countFrames);
    QApplication app(argc, argv);
    vk::panes::askBenchSlice();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
