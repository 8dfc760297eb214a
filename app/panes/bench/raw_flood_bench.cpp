// The raw pane under a flood, against a bare WebSocket client in the same
// run: the real server, a session that writes 256 MiB of 200-column lines (or
// 4 MiB of them each after 27 clears of the screen) as fast as it can, once
// into a shown pane (server -> connection -> decoder ->
// emulator -> view, 200 x 50 cells) and once into a QWebSocket that only
// counts the bytes. Reports both rates, their ratio, the longest time the
// pane's event loop went without turning (between two runs of a 1 ms timer),
// the longest wait for an answer to an event posted from another thread
// every millisecond (as input comes), the CPU time the pane's thread
// spent in that stall and at most between two turns (what the pane itself
// costs; the rest of a stall is time the thread waited for a core on a busy
// machine), the longest CPU time of one event by what it was (reading the
// socket, feeding the emulator, painting, anything else), the frames painted,
// and the most output waiting in the pane to be drawn, and how many turns
// took over 20 and over 50 ms. With VK_GAP_LOG=<ms> set, every gap between
// two turns longer than that is written to stderr event by event: each
// event's wall and CPU time, its receiver and type, and how often the thread
// gave up its core (blocked) or had it taken away (preempted) meanwhile, so a
// stall tells whether the pane worked, waited for a lock or the disk, or
// waited for a core. The flood runs in a
// QEventLoop as the application's loop does: a test's wait would rest 10 ms
// whenever the loop ran dry, a stall the application never has. A second
// benchmark measures the heap a pane holds with its whole 5000-line
// scrollback at 200 columns.
// Run in a Release build:
//   build/rel/app/panes/bench/vk_app_panes_raw_bench

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWebSockets/QWebSocket>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "panes/bench/window_slice.h"
#include "panes/buffer_text.h"
#include "panes/terminal_pane.h"
#include "panes/tests/pane_connection.h"
#include "terminal/core/buffer.h"
#include "terminal/core/buffer_line.h"
#include "terminal/core/terminal.h"
#include "terminal/view/terminal_view.h"
#include "testing/bench_main.h"
#include "testing/server_process.h"

namespace vk::panes {
namespace {

constexpr int kColumns = 200;
constexpr int kRows = 50;
constexpr int kDeadlineMs = 600000;

// What the session writes: one line of 199 bytes and a line feed (the PTY
// makes it CR LF) again and again, the last one cut: clears of the screen
// (ESC [ H ESC [ 2 J, 7 bytes each), then digits.
struct Flood {
    qint64 bytes;
    int clears;  // at the start of each line
    // Written to a file before START and cat'ed from it, as a user shows a
    // large log, rather than piped from the generator.
    bool fromFile = false;

    // Each line stays below the one before unless it clears them.
    bool linesStack() const { return clears == 0; }
    // After START: the flood with a CR before every line feed, the cut
    // last line's end, and FLOOD-END.
    qint64 outputAfterStart() const { return bytes + bytes / 200 + 2 + 11; }
    int digitsOfCutLine() const { return static_cast<int>(bytes % 200) - 7 * clears; }
};

// Log lines, and a program that clears the screen over and over (the cut
// line keeps 7 of its digits).
constexpr Flood kLines{qint64(256) << 20, 0};
constexpr Flood kClears{(qint64(4) << 20) + 92, 27};
constexpr Flood kCat{qint64(100) << 20, 0, true};

// START, a second's pause, the flood, then FLOOD-END.
QStringList floodCommand(const Flood& flood) {
    const QString line = QStringLiteral("\\033[H\\033[2J").repeated(flood.clears) + QStringLiteral("%0") +
                         QString::number(199 - 7 * flood.clears) + QLatin1Char('d');
    const QString generate = QStringLiteral("yes \"$(printf '%1' 0)\" | head -c %2");
    if (flood.fromFile)
        return {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                QStringLiteral("f=$(mktemp); %1 > \"$f\"; echo START; sleep 1; cat \"$f\"; rm -f \"$f\"; echo; "
                               "echo FLOOD-END; exec sleep 600")
                    // One pass: the format's own % signs are left as they are.
                    .arg(generate.arg(line, QString::number(flood.bytes)))};
    return {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
            QStringLiteral("echo START; sleep 1; %1; echo; echo FLOOD-END; exec sleep 600")
                .arg(generate.arg(line, QString::number(flood.bytes)))};
}

struct Rate {
    double seconds = 0;
    qint64 bytes = 0;
    double mibPerSecond() const { return seconds > 0 ? bytes / seconds / (1 << 20) : 0; }
};

// The same session output into a WebSocket client that does nothing with it.
std::optional<Rate> bareClient(const testing::ServerProcess& server, const Flood& flood) {
    QWebSocket socket;
    socket.setMaxAllowedIncomingMessageSize(qint64(128) << 20);
    bool started = false, ended = false, welcomed = false;
    QByteArray tail;
    QElapsedTimer clock;
    Rate rate;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& t) {
        if (!t.contains(QLatin1String("\"welcome\""))) return;
        welcomed = true;
        QJsonArray cmd;
        for (const QString& w : floodCommand(flood)) cmd.append(w);
        const QJsonObject create{{"type", "create"}, {"cols", kColumns}, {"rows", kRows}, {"cmd", cmd}};
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(create).toJson(QJsonDocument::Compact)));
    });
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [&](const QByteArray& b) {
        const QByteArray seen = tail + b;
        if (!started) {
            if (seen.contains("START")) {
                started = true;
                clock.start();
            }
        } else {
            rate.bytes += b.size();
        }
        if (started && seen.contains("FLOOD-END")) {
            ended = true;
            rate.seconds = clock.nsecsElapsed() / 1e9;
        }
        tail = b.right(16);
    });
    socket.open(server.wsUrl());
    if (!QTest::qWaitFor([&] { return ended; }, kDeadlineMs) || !welcomed) {
        std::fprintf(stderr, "the bare client did not see the flood's end\n");
        return std::nullopt;
    }
    if (rate.bytes != flood.outputAfterStart()) {
        std::fprintf(stderr, "the bare client got %lld bytes of %lld\n", static_cast<long long>(rate.bytes),
                     static_cast<long long>(flood.outputAfterStart()));
        return std::nullopt;
    }
    // The pause after START is not part of the flood.
    rate.seconds -= 1.0;
    return rate;
}

// The CPU time the calling thread has used, in nanoseconds.
qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

enum class Turn { read, feed, paint, other };
constexpr std::size_t kTurnKinds = 4;
constexpr std::array<const char*, kTurnKinds> kTurnNames{"read", "feed", "paint", "other"};

// What the thread has spent and how it was scheduled, so far.
struct ThreadClock {
    qint64 wallNs = 0;
    qint64 cpuNs = 0;
    long blocked = 0;    // voluntary context switches: it waited for something
    long preempted = 0;  // involuntary ones: a core was taken from it
    long faults = 0;     // page faults, minor and major

    static ThreadClock now() {
        ThreadClock c;
        c.wallNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        c.cpuNs = threadCpuNs();
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        c.blocked = u.ru_nvcsw;
        c.preempted = u.ru_nivcsw;
        c.faults = u.ru_minflt + u.ru_majflt;
        return c;
    }
    ThreadClock operator-(const ThreadClock& o) const {
        return {wallNs - o.wallNs, cpuNs - o.cpuNs, blocked - o.blocked, preempted - o.preempted, faults - o.faults};
    }
};

// One event the loop handed out, for the gap log.
struct TurnEvent {
    Turn kind;
    int type;
    const char* receiver;
    ThreadClock spent;
    qint64 startNs;  // wall, from the gap's start
};

// The events of the current gap between two turns of the probe's timer,
// written out when the gap was long.
class GapLog {
public:
    explicit GapLog(double thresholdMs) : thresholdMs_(thresholdMs) {}
    bool on() const { return thresholdMs_ > 0; }

    // The receiver's class is taken before the event, which may delete it.
    void add(Turn kind, const char* receiver, int type, const ThreadClock& before, const ThreadClock& after) {
        if (!on()) return;
        events_.push_back({kind, type, receiver, after - before, before.wallNs - from_.wallNs});
    }
    // A turn of the timer: writes out the gap up to here when it was long.
    void turn(const ThreadClock& at) {
        if (on() && from_.wallNs > 0 && (at.wallNs - from_.wallNs) / 1e6 > thresholdMs_) write(at);
        events_.clear();
        from_ = at;
    }
    void reset() {
        events_.clear();
        from_ = ThreadClock{};
    }

private:
    void write(const ThreadClock& at) const {
        const ThreadClock gap = at - from_;
        std::array<double, kTurnKinds> wall{}, cpu{};
        std::array<int, kTurnKinds> count{};
        qint64 inEvents = 0;
        for (const TurnEvent& e : events_) {
            const auto k = static_cast<std::size_t>(e.kind);
            wall[k] += e.spent.wallNs / 1e6;
            cpu[k] += e.spent.cpuNs / 1e6;
            ++count[k];
            inEvents += e.spent.wallNs;
        }
        std::fprintf(stderr,
                     "gap %.1f ms from %.6f s: cpu %.1f ms, blocked %ld, preempted %ld, faults %ld; %zu events "
                     "(%.1f ms), %.1f ms between them\n",
                     gap.wallNs / 1e6, from_.wallNs / 1e9, gap.cpuNs / 1e6, gap.blocked, gap.preempted, gap.faults,
                     events_.size(), inEvents / 1e6, (gap.wallNs - inEvents) / 1e6);
        for (std::size_t k = 0; k < kTurnKinds; ++k)
            if (count[k] > 0)
                std::fprintf(stderr, "  %-5s x%d: wall %.1f ms, cpu %.1f ms\n", kTurnNames[k], count[k], wall[k],
                             cpu[k]);
        // The events that took longest, in the order they ran.
        std::vector<const TurnEvent*> longest;
        for (const TurnEvent& e : events_) longest.push_back(&e);
        const std::size_t shown = std::min<std::size_t>(longest.size(), 6);
        std::partial_sort(longest.begin(), longest.begin() + static_cast<std::ptrdiff_t>(shown), longest.end(),
                          [](const TurnEvent* a, const TurnEvent* b) { return a->spent.wallNs > b->spent.wallNs; });
        longest.resize(shown);
        std::sort(longest.begin(), longest.end(), [](const TurnEvent* a, const TurnEvent* b) { return a < b; });
        for (const TurnEvent* e : longest)
            std::fprintf(stderr,
                         "  at %6.1f ms %-5s %s type %d: wall %.1f ms, cpu %.1f ms, blocked %ld, preempted %ld, "
                         "faults %ld\n",
                         e->startNs / 1e6, kTurnNames[static_cast<std::size_t>(e->kind)], e->receiver, e->type,
                         e->spent.wallNs / 1e6, e->spent.cpuNs / 1e6, e->spent.blocked, e->spent.preempted,
                         e->spent.faults);
    }

    double thresholdMs_;
    std::vector<TurnEvent> events_;
    ThreadClock from_;
};

// Times every event the loop hands out (not those sent from inside another)
// in CPU time of the thread, by what a classifier names it, while one is set.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    std::function<Turn(QObject*, QEvent*)> classify;
    std::array<double, kTurnKinds> longestMs{};
    std::array<double, kTurnKinds> totalMs{};
    int paints = 0;

    bool notify(QObject* receiver, QEvent* event) override {
        struct Depth {
            int& d;
            explicit Depth(int& depth) : d(++depth) {}
            ~Depth() { --d; }
        };
        // Other threads' events (the connection's reading) go by as they
        // are: only the window's thread is measured.
        if (QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
        if (depth_ > 0 || !classify) {
            const Depth nested(depth_);
            return QApplication::notify(receiver, event);
        }
        const Turn kind = classify(receiver, event);
        // A timer is named by whose it is.
        const QObject* const named =
            event->type() == QEvent::Timer && receiver->parent() ? receiver->parent() : receiver;
        const char* const receiverClass = gaps.on() ? named->metaObject()->className() : "";
        const int type = static_cast<int>(event->type());
        const ThreadClock before = gaps.on() ? ThreadClock::now() : ThreadClock{0, threadCpuNs()};
        bool result;
        {
            const Depth outer(depth_);
            result = QApplication::notify(receiver, event);
        }
        const ThreadClock after = gaps.on() ? ThreadClock::now() : ThreadClock{0, threadCpuNs()};
        double& longest = longestMs[static_cast<std::size_t>(kind)];
        longest = std::max(longest, (after.cpuNs - before.cpuNs) / 1e6);
        totalMs[static_cast<std::size_t>(kind)] += (after.cpuNs - before.cpuNs) / 1e6;
        if (kind == Turn::paint) ++paints;
        gaps.add(kind, receiverClass, type, before, after);
        return result;
    }

    GapLog gaps{static_cast<double>(qEnvironmentVariableIntValue("VK_GAP_LOG"))};

private:
    int depth_ = 0;
};

TimedApplication& timedApp() { return *static_cast<TimedApplication*>(QCoreApplication::instance()); }

// Asks the loop a question every millisecond from another thread, as the
// window system hands it input: an event posted to the loop, answered when
// the loop next delivers posted events. Timers say less of that: once one
// fired, the application's loop runs them only when nothing else is ready.
class AnswerProbe : public QObject {
public:
    ~AnswerProbe() override { stop(); }

    void start() {
        asking_ = true;
        asker_ = std::thread([this] {
            while (asking_) {
                QCoreApplication::postEvent(this, new Question(std::chrono::steady_clock::now()));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void stop() {
        asking_ = false;
        if (asker_.joinable()) asker_.join();
    }
    double longestMs = 0;
    bool counting = false;

protected:
    bool event(QEvent* event) override {
        if (event->type() != Question::kType) return QObject::event(event);
        const auto asked = static_cast<Question*>(event)->asked;
        if (counting)
            longestMs = std::max(
                longestMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
        return true;
    }

private:
    struct Question : QEvent {
        static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 1);
        explicit Question(std::chrono::steady_clock::time_point at) : QEvent(kType), asked(at) {}
        std::chrono::steady_clock::time_point asked;
    };
    std::atomic<bool> asking_{false};
    std::thread asker_;
};

struct PaneRun {
    Rate rate;
    qint64 longestStallMs = 0;
    double longestAnswerMs = 0;  // of a question posted to the loop
    // Of the pane's own work: the most CPU time its thread spent between two
    // turns of its loop. On a busy machine the longest stall can be longer
    // than this only by the time the thread waited to be scheduled.
    double longestWorkMs = 0;
    double longestStallWorkMs = 0;  // the CPU time within the longest stall
    std::size_t largestBacklog = 0;  // output received, not yet drawn
    int stallsOver20Ms = 0, stallsOver50Ms = 0;
    std::array<double, kTurnKinds> longestTurnMs{};
    std::array<double, kTurnKinds> totalTurnMs{};
    int paints = 0;
    qint64 pausedMs = 0;  // the feed held back to leave a starved thread's core
    int columns = 0, rows = 0;
};

// The lines of the pane's emulator around its cursor.
QString lineAt(const TerminalPane& pane, int fromCursor) {
    const terminal::Buffer& b = pane.terminal()->buffer();
    const int y = b.absoluteCursorY() + fromCursor;
    return y >= 0 ? lineText(b.lines()[y]) : QString();
}

// A shown pane of 200 x 50 cells inside the padding, the header above,
// attached and past the flood's START.
bool showUntilStart(TerminalPane& pane) {
    pane.show();
    const QSizeF cell = pane.view()->cellSize();
    pane.resize(static_cast<int>(std::ceil(kColumns * cell.width())) + 2 * pane.view()->padding() + 1,
                static_cast<int>(std::ceil(kRows * cell.height())) + 2 * pane.view()->padding() + 35);
    if (!QTest::qWaitFor([&] { return pane.connectionState() == net::ConnState::Attached; }, 20000)) {
        std::fprintf(stderr, "the pane did not attach\n");
        return false;
    }
    // The session writes the whole file first: on a loaded pair of cores
    // that takes a while.
    if (!QTest::qWaitFor([&] { return lineAt(pane, -1).startsWith(QLatin1String("START")); }, kDeadlineMs)) {
        std::fprintf(stderr, "the pane did not show the flood's start\n");
        return false;
    }
    return true;
}

// What an event the window's thread handles is, for the pane's own costs.
std::function<Turn(QObject*, QEvent*)> classifierFor(const TerminalPane& pane) {
    return [&pane](QObject* receiver, QEvent* event) {
        switch (event->type()) {
            case QEvent::SockAct: return Turn::read;
            case QEvent::Timer:
                // The pane's next slice of output waits on a timer of its own.
                return receiver->parent() == &pane ? Turn::feed : Turn::other;
            case QEvent::UpdateRequest:
            case QEvent::Paint: return Turn::paint;
            case QEvent::MetaCall:
                // The socket's next piece (read here or handed over by the
                // connection thread) and the emulator's next slice come as
                // queued calls.
                if (receiver->inherits("vk::net::WsConnection") || receiver->inherits("vk::net::ThreadedWsConnection"))
                    return Turn::read;
                if (receiver == &pane) return Turn::feed;
                return Turn::other;
            default: return Turn::other;
        }
    };
}

// Each turn of the loop, by a 1 ms timer: the time and CPU time since the
// previous one, into the run's stalls while the flood is being shown.
class StallMeter {
public:
    StallMeter(const TerminalPane& pane, PaneRun& run, const bool& started, const bool& ended)
        : pane_(pane), run_(run), started_(started), ended_(ended) {
        loop_.start();
        lastCpu_ = threadCpuNs();
        QObject::connect(&tick_, &QTimer::timeout, [this] { turn(); });
        tick_.start(1);
    }
    void stop() { tick_.stop(); }

private:
    void turn() {
        TimedApplication& app = timedApp();
        const qint64 now = loop_.elapsed();
        const qint64 cpu = threadCpuNs();
        const double workMs = (cpu - lastCpu_) / 1e6;
        if (started_ && !ended_) {
            if (now - last_ > run_.longestStallMs) {
                run_.longestStallMs = now - last_;
                run_.longestStallWorkMs = workMs;
            }
            run_.longestWorkMs = std::max(run_.longestWorkMs, workMs);
            if (now - last_ > 20) ++run_.stallsOver20Ms;
            if (now - last_ > 50) ++run_.stallsOver50Ms;
            app.gaps.turn(ThreadClock::now());
        } else {
            app.gaps.reset();
        }
        run_.largestBacklog = std::max(run_.largestBacklog, pane_.pendingOutput());
        last_ = now;
        lastCpu_ = cpu;
    }

    const TerminalPane& pane_;
    PaneRun& run_;
    const bool& started_;
    const bool& ended_;
    QElapsedTimer loop_;
    qint64 last_ = 0;
    qint64 lastCpu_ = 0;
    QTimer tick_;
};

// Nothing lost or repeated on the way: every byte arrived once, and the cut
// last line is in place, below a whole one where lines stack.
bool arrivedWhole(const TerminalPane& pane, const Flood& flood, std::uint64_t receivedAtStart) {
    const std::uint64_t received = pane.receivedOutput() - receivedAtStart;
    if (received != static_cast<std::uint64_t>(flood.outputAfterStart())) {
        std::fprintf(stderr, "the pane got %llu bytes of %lld\n", static_cast<unsigned long long>(received),
                     static_cast<long long>(flood.outputAfterStart()));
        return false;
    }
    const QString lastFlood = flood.linesStack() ? lineAt(pane, -3).trimmed() : QString();
    const QString partial = lineAt(pane, -2).trimmed();
    const bool wholeAbove = !flood.linesStack() || lastFlood.size() == 199;
    if (!wholeAbove || partial.size() != flood.digitsOfCutLine() || !lineAt(pane, 0).trimmed().isEmpty()) {
        std::fprintf(stderr, "the flood's end is not as written: [%s] [%s]\n", qPrintable(lastFlood),
                     qPrintable(partial));
        return false;
    }
    return true;
}

// The flood from START to the write that shows FLOOD-END, the pane's loop
// measured all along; false when the end did not come in time.
bool showFlood(TerminalPane& pane, PaneRun& run) {
    bool started = false, ended = false;
    QElapsedTimer clock;
    QEventLoop running;
    AnswerProbe probe;
    TimedApplication& app = timedApp();
    app.longestMs = {};
    app.totalMs = {};
    app.paints = 0;
    const auto classify = classifierFor(pane);
    const std::uint64_t listener = pane.terminal()->addListener([&] {
        if (!started) {
            started = true;
            clock.start();
            app.classify = classify;
            probe.counting = true;
        }
        if (!ended && lineAt(pane, -1).startsWith(QLatin1String("FLOOD-END"))) {
            ended = true;
            run.rate.seconds = clock.nsecsElapsed() / 1e9;
            app.classify = nullptr;
            probe.counting = false;
            running.quit();
        }
    });
    StallMeter stalls(pane, run, started, ended);
    probe.start();
    QTimer::singleShot(kDeadlineMs, &running, &QEventLoop::quit);
    running.exec();
    stalls.stop();
    probe.stop();
    run.longestAnswerMs = probe.longestMs;
    app.classify = nullptr;
    pane.terminal()->removeListener(listener);
    run.longestTurnMs = app.longestMs;
    run.totalTurnMs = app.totalMs;
    run.paints = app.paints;
    return ended;
}

std::optional<PaneRun> paneRun(const testing::ServerProcess& server, const Flood& flood) {
    PaneConfig c;
    c.connection = vk::panes::test::serverAt(server.address(), server.token());
    c.look.fontFamily = QStringLiteral("DejaVu Sans Mono");
    c.cmd = floodCommand(flood);
    TerminalPane pane(c);
    if (!showUntilStart(pane)) return std::nullopt;
    const std::uint64_t receivedAtStart = pane.receivedOutput() - pane.pendingOutput();
    const qint64 pausedBefore = pane.feedPausedMs();
    PaneRun run;
    const bool shown = showFlood(pane, run);
    run.pausedMs = pane.feedPausedMs() - pausedBefore;
    if (!shown) {
        std::fprintf(stderr, "the pane did not show the flood's end\n");
        return std::nullopt;
    }
    if (!arrivedWhole(pane, flood, receivedAtStart)) return std::nullopt;
    run.rate.bytes = flood.bytes;
    run.columns = pane.terminal()->viewWidth();
    run.rows = pane.terminal()->viewHeight();
    return run;
}

void BM_RawPaneFlood(benchmark::State& state, const Flood& flood) {
    testing::ServerProcess::Options o;
    o.args = {QStringLiteral("--shell"), QStringLiteral("/bin/sh")};
    testing::ServerProcess server(o);
    for (auto _ : state) {
        // The server resends from its ring to a client that fell too far
        // behind, and what the ring no longer held is lost to that client.
        const auto resyncs = [&server] {
            return static_cast<int>(server.stdoutText().count(QLatin1String("client lagged")));
        };
        const int before = resyncs();
        const std::optional<Rate> bare = bareClient(server, flood);
        const int afterBare = resyncs();
        const std::optional<PaneRun> pane = paneRun(server, flood);
        const int afterPane = resyncs();
        if (afterPane > before)
            std::fprintf(stderr, "the server resent from its ring %d times to the bare client, %d to the pane\n",
                         afterBare - before, afterPane - afterBare);
        if (!bare || !pane) {
            state.SkipWithError("the flood did not arrive whole");
            return;
        }
        state.counters["bare_MiB_per_s"] = bare->mibPerSecond();
        state.counters["bytes_each"] = static_cast<double>(flood.outputAfterStart());
        state.counters["pane_MiB_per_s"] = pane->rate.mibPerSecond();
        state.counters["pane_to_bare"] = pane->rate.mibPerSecond() / bare->mibPerSecond();
        state.counters["pane_seconds"] = pane->rate.seconds;
        state.counters["longest_stall_ms"] = static_cast<double>(pane->longestStallMs);
        state.counters["longest_answer_ms"] = pane->longestAnswerMs;
        state.counters["longest_stall_cpu_ms"] = pane->longestStallWorkMs;
        state.counters["longest_work_ms"] = pane->longestWorkMs;
        state.counters["backlog_MiB"] = pane->largestBacklog / double(1 << 20);
        state.counters["longest_read_cpu_ms"] = pane->longestTurnMs[static_cast<std::size_t>(Turn::read)];
        state.counters["longest_feed_cpu_ms"] = pane->longestTurnMs[static_cast<std::size_t>(Turn::feed)];
        state.counters["longest_paint_cpu_ms"] = pane->longestTurnMs[static_cast<std::size_t>(Turn::paint)];
        state.counters["longest_other_cpu_ms"] = pane->longestTurnMs[static_cast<std::size_t>(Turn::other)];
        for (std::size_t k = 0; k < kTurnKinds; ++k)
            state.counters[std::string(kTurnNames[k]) + "_cpu_s"] = pane->totalTurnMs[k] / 1e3;
        state.counters["stalls_over_20ms"] = pane->stallsOver20Ms;
        state.counters["stalls_over_50ms"] = pane->stallsOver50Ms;
        state.counters["frames_painted"] = pane->paints;
        state.counters["feed_paused_s"] = pane->pausedMs / 1e3;
        state.counters["columns"] = pane->columns;
        state.counters["rows"] = pane->rows;
        state.counters["window_slice_ms"] = timeSlice() / 1e6;
    }
}
BENCHMARK_CAPTURE(BM_RawPaneFlood, lines, kLines)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RawPaneFlood, clears, kClears)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RawPaneFlood, cat, kCat)->Iterations(1)->Unit(benchmark::kSecond);

std::size_t heapInUse() {
    malloc_trim(0);
    return mallinfo2().uordblks;
}

void BM_RawPaneScrollbackMemory(benchmark::State& state) {
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        PaneConfig c;
        c.isActive = false;  // no session: the heap of the pane alone
        c.look.fontFamily = QStringLiteral("DejaVu Sans Mono");
        auto pane = std::make_unique<TerminalPane>(c);
        pane->show();
        const QSizeF cell = pane->view()->cellSize();
        pane->resize(static_cast<int>(std::ceil(kColumns * cell.width())) + 2 * pane->view()->padding() + 1,
                     static_cast<int>(std::ceil(kRows * cell.height())) + 2 * pane->view()->padding() + 35);
        if (!QTest::qWaitFor([&] { return pane->terminal()->viewWidth() == kColumns; }, 5000)) {
            state.SkipWithError("the pane did not take 200 columns");
            return;
        }
        const std::size_t empty = heapInUse();
        // Coloured full-width lines, more than the ring holds.
        std::string line;
        for (int i = 0; i < kColumns; ++i) line += "\x1b[3" + std::to_string(i % 8) + "m" + char('a' + i % 26);
        line += "\x1b[0m\r\n";
        std::string all;
        for (int i = 0; i < 6000; ++i) all += line;
        pane->terminal()->write(all);
        QTest::qWait(50);  // let the view paint once
        const std::size_t full = heapInUse();
        state.counters["columns"] = pane->terminal()->viewWidth();
        state.counters["lines"] = pane->terminal()->buffer().height();
        state.counters["pane_empty_MiB"] = (empty - before) / double(1 << 20);
        state.counters["scrollback_MiB"] = (full - empty) / double(1 << 20);
        state.counters["pane_full_MiB"] = (full - before) / double(1 << 20);
    }
}
BENCHMARK(BM_RawPaneScrollbackMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vk::panes

int main(int argc, char** argv) {
    return vk::testing::runQtBenchmarks<vk::panes::TimedApplication>(argc, argv, [] { vk::panes::askBenchSlice(); });
}
