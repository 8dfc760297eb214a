// The velkaro program's start-up to its first painted window, and its
// resident memory at rest, with the root the program hosts. Each iteration
// starts this binary again as a fresh process that runs the program's own
// start-up (runShell with createRootWidget); a probe on the root notes the
// first paint and, a second later, the resident memory, then quits. The
// time counts from just before the process is spawned, so loading Qt and
// the libraries is part of it. Run it under a display (xvfb-run) for the
// xcb platform, or with QT_QPA_PLATFORM=offscreen. The peer in the same run
// is a bare Qt window, the least any Qt Widgets program pays.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QWidget>

#include "shell/main_window.h"
#include "shell/root_widget.h"
#include "shell/shell_app.h"

extern char** environ;

namespace {

constexpr char kChildFlag[] = "--startup-child";
constexpr char kBareChildFlag[] = "--bare-child";
constexpr int kRestMs = 1000;

long long monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

long residentKib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Notes the root's first paint (once the frame is out: the next turn of the
// loop), then the memory after a rest, and ends the program.
class PaintProbe : public QObject {
public:
    PaintProbe(QWidget* root, long long startNs) : QObject(root), startNs_(startNs) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            QTimer::singleShot(0, this, [this] {
                std::printf("first_paint_ns=%lld\n", monotonicNs() - startNs_);
                QTimer::singleShot(kRestMs, this, [] {
                    std::printf("rss_kib=%ld\n", residentKib());
                    std::fflush(stdout);
                    QCoreApplication::quit();
                });
            });
        }
        return false;
    }

private:
    long long startNs_;
    bool painted_ = false;
};

int runChild(int argc, char** argv, long long startNs) {
    return vk::shell::runShell(argc, argv, [startNs](QWidget* parent) {
        QWidget* root = vk::shell::createRootWidget(parent);
        root->installEventFilter(new PaintProbe(root, startNs));
        return root;
    });
}

int runBareChild(int argc, char** argv, long long startNs) {
    QApplication app(argc, argv);
    QMainWindow window;
    auto* root = new QWidget(&window);
    root->installEventFilter(new PaintProbe(root, startNs));
    window.setCentralWidget(root);
    window.resize(vk::shell::MainWindow::kDefaultSize);
    window.show();
    return app.exec();
}

struct Run {
    double firstPaintMs = -1;
    double residentMib = -1;
};

Run spawnOnce(const char* flag) {
    const std::string self = "/proc/self/exe";
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string start = std::to_string(monotonicNs());
    char* args[] = {const_cast<char*>(self.c_str()), const_cast<char*>(flag), const_cast<char*>(start.c_str()),
                    nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    if (spawned != 0) return {};
    int status = 0;
    waitpid(pid, &status, 0);

    Run run;
    long long ns = 0;
    long kib = 0;
    if (std::sscanf(text.c_str(), "first_paint_ns=%lld\nrss_kib=%ld", &ns, &kib) == 2) {
        run.firstPaintMs = static_cast<double>(ns) / 1e6;
        run.residentMib = static_cast<double>(kib) / 1024.0;
    }
    return run;
}

void startUp(benchmark::State& state, const char* flag) {
    double memory = 0;
    int runs = 0;
    for (auto _ : state) {
        const Run run = spawnOnce(flag);
        if (run.firstPaintMs < 0) {
            state.SkipWithError("the program did not report its first paint");
            return;
        }
        state.SetIterationTime(run.firstPaintMs / 1000.0);
        memory += run.residentMib;
        ++runs;
    }
    state.counters["rss_at_rest_MiB"] = memory / runs;
}

void BM_StartUpToFirstPaint(benchmark::State& state) { startUp(state, kChildFlag); }
void BM_BareQtWindowToFirstPaint(benchmark::State& state) { startUp(state, kBareChildFlag); }
BENCHMARK(BM_StartUpToFirstPaint)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareQtWindowToFirstPaint)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3) {
        const std::string flag = argv[1];
        const long long startNs = std::atoll(argv[2]);
        int childArgc = 1;  // the program's own arguments: none
        if (flag == kChildFlag) return runChild(childArgc, argv, startNs);
        if (flag == kBareChildFlag) return runBareChild(childArgc, argv, startNs);
    }
    // The program's settings and frame go to a folder of this run only.
    QTemporaryDir config;
    setenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()).constData(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
