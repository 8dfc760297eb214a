// The session board with many sessions: a fake server lists 10,000 running
// sessions (and, as the baseline in the same run, 10), the board shows them
// in a 1200 x 800 window and is scrolled from top to bottom. Reports the
// longest time the event loop went without turning, from the answer to the
// board's first list until it has shown the cards at the bottom, and the
// resident memory the board added.
// Run in a Release build:
//   build/release/app/screens/board/bench/vk_app_screens_board_stall_bench

#include <benchmark/benchmark.h>

#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <nlohmann/json.hpp>

#include <memory>

#include "config/token_store.h"
#include "screens/board/dashboard_view.h"
#include "screens/board/session_list_page.h"
#include "testing/fake_http_server.h"
#include "testing/fake_secret_store.h"
#include "testing/stall_probe.h"
#include "testing/bench_main.h"

namespace vk::screens {
namespace {

constexpr int kDeadlineMs = 600000;

QByteArray listBody(int count) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (int i = 0; i < count; ++i)
        array.push_back({{"id", "s" + std::to_string(i)},
                         {"name", "session " + std::to_string(i)},
                         {"command", "claude"},
                         {"status", "running"},
                         {"idle_ms", 0},
                         {"agent", "claude"}});
    return QByteArray::fromStdString(array.dump());
}

double residentMiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096 / (1 << 20) : 0;
}

struct Run {
    double longestMs = 0;
    double addedMiB = 0;
    bool shown = false;
};

Run boardRun(int sessions) {
    testing::FakeHttpServer http;
    const QByteArray body = listBody(sessions);
    http.respondWith([&body](const testing::FakeHttpServer::Request&) {
        testing::FakeHttpServer::Response r{200, body};
        r.hold = true;
        return r;
    });
    QTemporaryDir dir;
    QSettings prefs(dir.filePath(QStringLiteral("velkaro.conf")), QSettings::IniFormat);
    config::TokenStore tokens(std::make_unique<testing::FakeSecretStore>(),
                              dir.filePath(QStringLiteral("credentials")));
    config::AppConfig c;
    c.serverUrl = http.baseUrl();
    c.token = QStringLiteral("bench");

    Run run;
    const double before = residentMiB();
    SessionListPage board(c, {prefs, tokens, {}}, {});
    board.overridePollInterval(3600000);
    board.resize(1200, 800);
    board.show();
    // From the list's answer on: the window itself is already up.
    if (!QTest::qWaitForWindowExposed(&board) ||
        !QTest::qWaitFor([&] { return !http.requests().isEmpty(); }, kDeadlineMs))
        return run;
    testing::StallProbe probe;
    probe.start();
    http.release(0);
    run.shown = QTest::qWaitFor([&] { return board.state() == SessionListPage::State::Board; }, kDeadlineMs);
    DashboardView::Column* column = board.dashboard()->column(net::AgentActivity::Working);
    QScrollBar* bar = column->scrollBar();
    for (int step = 0; step <= 10; ++step) {
        bar->setValue(bar->maximum() * step / 10);
        board.repaint();
        QCoreApplication::processEvents();
    }
    run.shown = run.shown && column->count() == sessions &&
                column->cards().last()->name() == QStringLiteral("session %1").arg(sessions - 1);
    run.longestMs = probe.stopMs();
    run.addedMiB = residentMiB() - before;
    return run;
}

void BM_BoardOfManySessions(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const Run baseline = boardRun(10);
        const Run many = boardRun(count);
        if (!baseline.shown || !many.shown) {
            state.SkipWithError("the board did not show every session");
            break;
        }
        state.counters["longest_ms_10"] = baseline.longestMs;
        state.counters["longest_ms_many"] = many.longestMs;
        state.counters["added_MiB_many"] = many.addedMiB;
    }
}
BENCHMARK(BM_BoardOfManySessions)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(10000)->Arg(100000);

}  // namespace
}  // namespace vk::screens

int main(int argc, char** argv) { return vk::testing::runQtBenchmarks(argc, argv); }
