// The home window's session poll with many sessions and the board closed: a
// fake server lists 100,000 running sessions (and, as the baseline in the
// same run, 10) to a home window of 1400 x 800. Reports the longest time the
// event loop went without turning (a key typed then waits as long) from the
// window's first poll until it took its third list (each list differs from
// the one before in one name), and the resident memory the window added.
// Run in a Release build:
//   build/release/app/screens/home/bench/vk_app_screens_home_poll_bench

#include <benchmark/benchmark.h>

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <memory>

#include "config/token_store.h"
#include "screens/home/home_page.h"
#include "testing/bench_main.h"
#include "testing/fake_http_server.h"
#include "testing/fake_secret_store.h"
#include "testing/session_bench.h"
#include "testing/stall_probe.h"

namespace vk::screens {
namespace {

constexpr int kDeadlineMs = 600000;
constexpr int kPolls = 3;

QString pollName(int poll) { return QStringLiteral("poll %1").arg(poll); }

testing::StallRun homeRun(int sessions) {
    // Made before the window, so that the server answers at once.
    QList<QByteArray> bodies;
    for (int poll = 0; poll < kPolls; ++poll)
        bodies.append(testing::sessionListBody(sessions, pollName(poll).toStdString()));
    testing::FakeHttpServer http;
    http.respondWith([&bodies, &http](const testing::FakeHttpServer::Request& r) {
        if (r.method != "GET" || !r.target.startsWith("/sessions")) return testing::FakeHttpServer::Response{200, "[]"};
        qsizetype listed = 0;
        for (const auto& earlier : http.requests()) listed += earlier.target.startsWith("/sessions");
        // The request is recorded before it is answered: this is poll listed - 1.
        return testing::FakeHttpServer::Response{200, bodies[std::min<qsizetype>(listed - 1, kPolls - 1)]};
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
    HomePage home(HomePage::Options{.config = c, .stores = {prefs, tokens, {}}, .projectRefreshMs = 3600000});
    home.resize(1400, 800);
    home.show();
    if (!QTest::qWaitForWindowExposed(&home) || home.showsBoard()) return run;
    testing::StallProbe probe;
    const double cpuBefore = testing::threadCpuMs();
    probe.start();
    // The window's own poll, at its usual interval, until it took the last list.
    const QString last = pollName(kPolls - 1);
    if (!QTest::qWaitFor([&] { return home.sessions().size() == sessions && home.sessions().first().name == last; },
                         kDeadlineMs))
        return run;
    run.longestMs = probe.stopMs();
    run.cpuMs = testing::threadCpuMs() - cpuBefore;
    run.addedMiB = testing::residentMiB() - before;
    run.done = true;
    return run;
}

void BM_HomePollOfManySessions(benchmark::State& state) {
    testing::reportAgainstBaseline(state, &homeRun, "the home window did not take every list");
}
BENCHMARK(BM_HomePollOfManySessions)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(10000)->Arg(100000);

}  // namespace
}  // namespace vk::screens

int main(int argc, char** argv) { return vk::testing::runQtBenchmarks(argc, argv); }
