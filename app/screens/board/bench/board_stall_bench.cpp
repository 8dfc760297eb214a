// The session board with many sessions: a fake server lists 10,000 and
// 100,000 running sessions (and, as the baseline in the same run, 10), the
// board shows them in a 1200 x 800 window and is scrolled from top to
// bottom; then a Reload lists them again with the last one renamed, as a
// poll finds them. Reports the longest time the event loop went without
// turning and the window thread's CPU time, from the answer to the board's
// first list until its bottom card shows the new name (the fake server's
// writing of its replies left out), and the resident memory the board added.
// Run in a Release build:
//   build/release/app/screens/board/bench/vk_app_screens_board_stall_bench

#include <benchmark/benchmark.h>

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include <memory>

#include "config/settings.h"
#include "config/token_store.h"
#include "net/server_connection.h"
#include "screens/board/dashboard_view.h"
#include "screens/board/session_list_page.h"
#include "testing/bench_main.h"
#include "testing/fake_http_server.h"
#include "testing/fake_secret_store.h"
#include "testing/session_bench.h"

namespace vk::screens {
namespace {

constexpr int kDeadlineMs = 600000;

testing::StallRun boardRun(int sessions) {
    testing::FakeHttpServer http;
    const QString lastName = QStringLiteral("session %1").arg(sessions - 1);
    const QString renamed = lastName + QStringLiteral(" renamed");
    const QByteArray body = testing::sessionListBody(sessions);
    const QByteArray polled = QByteArray(body).replace('"' + lastName.toUtf8() + '"', '"' + renamed.toUtf8() + '"');
    http.respondWith([&](const testing::FakeHttpServer::Request&) {
        testing::FakeHttpServer::Response r{200, http.requests().size() == 1 ? body : polled};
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

    testing::StallRun run;
    const double before = testing::residentMiB();
    net::ServerConnection connection(c.httpBase(), c.token);
    config::Settings settings({prefs, tokens, {}}, c);
    SessionListPage board(settings, connection, {});
    board.overridePollInterval(3600000);
    board.resize(1200, 800);
    board.show();
    // From the list's answer on: the window itself is already up.
    if (!QTest::qWaitForWindowExposed(&board) ||
        !QTest::qWaitFor([&] { return !http.requests().isEmpty(); }, kDeadlineMs))
        return run;
    testing::WindowMeter meter;
    meter.start();
    run.done = meter.release(http, 0) &&
               QTest::qWaitFor([&] { return board.state() == SessionListPage::State::Board; }, kDeadlineMs);
    DashboardView::Column* column = board.dashboard()->column(net::AgentActivity::Working);
    QScrollBar* bar = column->scrollBar();
    for (int step = 0; step <= 10; ++step) {
        bar->setValue(bar->maximum() * step / 10);
        board.repaint();
        QCoreApplication::processEvents();
    }
    run.done = run.done && column->count() == sessions && column->cards().last()->name() == lastName;
    board.findChild<QToolButton*>(QStringLiteral("reload"))->click();
    run.done = run.done && QTest::qWaitFor([&] { return http.requests().size() == 2; }, kDeadlineMs) &&
               meter.release(http, 1) &&
               QTest::qWaitFor([&] { return column->cards().last()->name() == renamed; }, kDeadlineMs) &&
               column->count() == sessions;
    meter.stop();
    run.longestMs = meter.longestMs;
    run.cpuMs = meter.cpuMs;
    run.addedMiB = testing::residentMiB() - before;
    return run;
}

void BM_BoardOfManySessions(benchmark::State& state) {
    testing::reportAgainstBaseline(state, &boardRun, "the board did not show every session");
}
BENCHMARK(BM_BoardOfManySessions)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(10000)->Arg(100000);

}  // namespace
}  // namespace vk::screens

int main(int argc, char** argv) { return vk::testing::runQtBenchmarks(argc, argv); }
