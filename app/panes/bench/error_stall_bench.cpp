// A pane told of a huge error: a WebSocket server on its own thread greets
// the raw pane, attaches it and sends one `error` whose message is 50 MiB
// (in one frame and in 512 KiB fragments), 15 MiB (within the limit of a
// control message, so read whole), 20000 of 20 bytes in a burst and, as the
// baseline in the same run, one of 20 bytes, then a short one. Reports the longest time the pane's event loop
// went without turning, from the send until the header shows the short
// error and has been painted at five widths. A message too long for a
// control message never reaches the header; the short one after it shows
// the connection went on. Beside each, the CPU time the pane's thread spent
// within that moment (the rest of it is waiting for a core).
// Run in a Release build:
//   build/release/app/panes/bench/vk_app_panes_error_stall_bench

#include <benchmark/benchmark.h>

#include <QtCore/QThread>
#include <QtTest/QTest>
#include <QtWebSockets/QWebSocket>
#include <QtWebSockets/QWebSocketServer>
#include <QtWidgets/QApplication>

#include <atomic>
#include <cstdio>
#include <string>

#include "l10n/app_localizations.h"
#include "panes/pane_header.h"
#include "panes/terminal_pane.h"
#include "panes/tests/pane_connection.h"
#include "testing/bench_main.h"
#include "testing/stall_probe.h"

namespace vk::panes {
namespace {

constexpr int kDeadlineMs = 120000;
constexpr quint64 kOneFrame = quint64(64) << 20;

// Lives on its own thread, so building and sending the message costs the
// pane's loop nothing.
class PeerServer : public QObject {
public:
    PeerServer() : server_(QStringLiteral("bench"), QWebSocketServer::NonSecureMode, this) {
        server_.listen(QHostAddress::LocalHost, 0);
        port = server_.serverPort();
        connect(&server_, &QWebSocketServer::newConnection, this, [this] {
            QWebSocket* s = server_.nextPendingConnection();
            socket_ = s;
            connect(s, &QWebSocket::textMessageReceived, this, [this](const QString& t) {
                if (t.contains(QLatin1String("\"create\"")))
                    socket_->sendTextMessage(QStringLiteral(
                        R"({"type":"attached","session_id":"S1","cols":80,"rows":24,"seq":0,"truncated":false,)"
                        R"("replay_bytes":0,"status":"running","mode":"raw","grid_epoch":0,"history_lines":0})"));
            });
            s->sendTextMessage(
                QStringLiteral(R"({"type":"welcome","protocol":1,"server":"velkaro","features":["raw"]})"));
        });
    }
    // On the server's thread.
    // In frames of frameBytes; the real server sends a message as one frame.
    void sendError(qsizetype bytes, quint64 frameBytes, int count) {
        socket_->setOutgoingFrameSize(frameBytes);
        const std::string message(static_cast<std::size_t>(bytes), 'x');
        const QString error =
            QString::fromStdString(R"({"type":"error","code":"bad_request","message":")" + message + "\"}");
        for (int i = 0; i < count; ++i) socket_->sendTextMessage(error);
        socket_->sendTextMessage(QStringLiteral(R"({"type":"error","code":"bad_request","message":"after"})"));
        socket_->flush();
    }

    quint16 port = 0;

private:
    QWebSocketServer server_;
    QWebSocket* socket_ = nullptr;
};

struct Run {
    double longestMs = 0;
    double cpuMs = 0;  // the pane's thread's CPU time within that moment
    bool shown = false;
};

Run errorRun(PeerServer* peer, qsizetype bytes, quint64 frameBytes, int count = 1) {
    PaneConfig c;
    c.connection =
        vk::panes::test::serverAt(QStringLiteral("http://127.0.0.1:%1").arg(peer->port), QStringLiteral("bench"));
    c.look.fontFamily = QStringLiteral("DejaVu Sans Mono");
    TerminalPane pane(c);
    pane.resize(900, 500);
    pane.show();
    Run run;
    if (!QTest::qWaitFor([&] { return pane.connectionState() == net::ConnState::Attached; }, 20000)) {
        std::fprintf(stderr, "the pane did not attach (state %d)\n", static_cast<int>(pane.connectionState()));
        return run;
    }
    testing::StallProbe probe;
    probe.start();
    QMetaObject::invokeMethod(peer, [=] { peer->sendError(bytes, frameBytes, count); });
    run.shown =
        QTest::qWaitFor([&] { return pane.header()->status().startsWith(QLatin1String("Error: after")); }, kDeadlineMs);
    if (!run.shown) std::fprintf(stderr, "the header shows [%s]\n", qPrintable(pane.header()->status().left(80)));
    for (int width : {880, 700, 500, 760, 900}) {
        pane.resize(width, 500);
        pane.header()->repaint();
        QCoreApplication::processEvents();
    }
    run.longestMs = probe.stopMs();
    run.cpuMs = probe.stallCpuMs();
    return run;
}

void BM_PaneShowsAHugeError(benchmark::State& state) {
    QThread thread;
    thread.start();
    QObject context;
    context.moveToThread(&thread);
    PeerServer* peer = nullptr;
    QMetaObject::invokeMethod(
        &context, [&peer] { peer = new PeerServer; }, Qt::BlockingQueuedConnection);
    for (auto _ : state) {
        constexpr qsizetype kHuge = qsizetype(50) << 20;
        const Run baseline = errorRun(peer, 20, kOneFrame);
        const Run huge = errorRun(peer, kHuge, kOneFrame);
        const Run fragmented = errorRun(peer, kHuge, quint64(512) << 10);
        // Within the limit of a control message, so it is read whole.
        constexpr qsizetype kTaken = qsizetype(15) << 20;
        const Run taken = errorRun(peer, kTaken, kOneFrame);
        // Each small one costs the pane its own work: a flood of them in one
        // burst.
        const Run flood = errorRun(peer, 20, kOneFrame, 20000);
        if (!baseline.shown || !huge.shown || !fragmented.shown || !taken.shown || !flood.shown) {
            state.SkipWithError("the short error after the long one did not reach the header");
            break;
        }
        const std::pair<const char*, const Run*> runs[] = {{"20B", &baseline},
                                                           {"50MiB", &huge},
                                                           {"50MiB_512KiB_frames", &fragmented},
                                                           {"15MiB", &taken},
                                                           {"20000x20B", &flood}};
        for (const auto& [name, run] : runs) {
            state.counters[std::string("longest_ms_") + name] = run->longestMs;
            state.counters[std::string("cpu_ms_") + name] = run->cpuMs;
        }
    }
    QThread* main = QThread::currentThread();
    QMetaObject::invokeMethod(
        &context,
        [peer, &context, main] {
            delete peer;
            context.moveToThread(main);
        },
        Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}
BENCHMARK(BM_PaneShowsAHugeError)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vk::panes

int main(int argc, char** argv) {
    return vk::testing::runQtBenchmarks(argc, argv, [] { vk::l10n::rememberLanguage(vk::l10n::Language::En); });
}
