// The home window polling a server with a very long session list: a fake
// server lists 100,000 sessions (and, as the baseline in the same run, 10),
// the board is closed and two tabs (one split) show three of the sessions.
// Each of five polls renames one session nobody shows and the last one also
// names a shown session that had no name. Reports the longest time the event
// loop went without turning (the fake server's writing of its replies left
// out), from the first poll until the last answer has been applied, and, as
// the floor the window cannot go below, the same for the session client
// alone fetching and reading the list as many times. A second benchmark
// hands the window the same lists already read, as the board does: what the
// window's own bookkeeping costs per list.
// Run in a Release build:
//   build/release/app/screens/home/bench/vk_app_screens_home_poll_bench

#include <benchmark/benchmark.h>

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "config/settings.h"
#include "config/token_store.h"
#include "config/view_store.h"
#include "l10n/app_localizations.h"
#include "net/server_connection.h"
#include "net/session_api.h"
#include "screens/home/home_page.h"
#include "testing/bench_main.h"
#include "testing/fake_http_server.h"
#include "testing/fake_secret_store.h"
#include "testing/session_bench.h"

namespace vk::screens {
namespace {

constexpr int kDeadlineMs = 600000;
constexpr int kPolls = 5;

// A pane without a terminal: the figures are the window's, not a terminal's.
class BenchPane final : public panes::TerminalPaneBase {
public:
    explicit BenchPane(panes::PaneConfig config) : config_(std::move(config)) {}
    void setActive(bool) override {}
    void setPaneFocused(bool) override {}
    void applySettings(const config::AppConfig&) override {}
    void setPaneHeader(const QString&, std::function<void()>) override {}
    net::ConnState connectionState() const override { return net::ConnState::Attached; }
    const std::optional<QString>& sessionId() const override { return config_.sessionId; }
    const QString& statusText() const override { return status_; }

private:
    panes::PaneConfig config_;
    QString status_;
};

// Which session the poll-th answer renames: one that no tab shows.
int renamedBy(int count, int poll) { return count - 1 - poll; }

// The list of the poll-th answer: session i is named "session i", except
// that poll p renames one session nobody shows, and session 2 (shown) is
// unnamed until the last poll.
QByteArray listBody(int count, int poll) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (int i = 0; i < count; ++i) {
        std::string name = "session " + std::to_string(i);
        if (i == renamedBy(count, poll) || i == 2) name += " poll " + std::to_string(poll);
        if (i == 2 && poll < kPolls - 1) name.clear();
        array.push_back({{"id", "s" + std::to_string(i)},
                         {"name", name},
                         {"command", "claude"},
                         {"status", "running"},
                         {"idle_ms", 0},
                         {"agent", "claude"}});
    }
    return QByteArray::fromStdString(array.dump());
}

config::SavedPane savedPane(const char* id) {
    config::SavedPane pane;
    pane.sessionId = QString::fromLatin1(id);
    return pane;
}

struct Run {
    double longestMs = 0;
    bool applied = false;
};

// Answers the poll-th list to the poll-th GET /sessions, each when the
// benchmark releases it.
struct ListServer {
    explicit ListServer(int sessions) {
        for (int poll = 0; poll < kPolls; ++poll) bodies.append(listBody(sessions, poll));
        http.respondWith([this](const testing::FakeHttpServer::Request& r) -> testing::FakeHttpServer::Response {
            if (!r.target.startsWith("/sessions")) return {404, "not found"};
            testing::FakeHttpServer::Response list{200, bodies[std::min(asked++, kPolls - 1)]};
            list.hold = true;
            return list;
        });
    }
    // Waits for the n-th GET /sessions and answers it, leaving the server's
    // own work out of the meter's figures.
    bool answer(int n, testing::WindowMeter& meter) {
        if (!QTest::qWaitFor([&] { return asked >= n; }, kDeadlineMs)) return false;
        for (qsizetype i = http.requests().size() - 1; i >= 0; --i)
            if (http.requests()[i].target.startsWith("/sessions")) return meter.release(http, i);
        return false;
    }
    QList<QByteArray> bodies;
    testing::FakeHttpServer http;
    int asked = 0;
};

Run listRun(int sessions) {
    ListServer server(sessions);
    net::ServerConnection connection(server.http.baseUrl(), QStringLiteral("bench"));
    net::SessionApi api(connection);
    Run run;
    testing::WindowMeter meter;
    meter.start();
    for (int poll = 1; poll < kPolls; ++poll) {
        qsizetype listed = -1;
        api.list([&](const net::ApiResult<QList<net::SessionInfo>>& r) { listed = r.ok() ? r.value().size() : 0; });
        run.applied = server.answer(poll, meter) && QTest::qWaitFor([&] { return listed >= 0; }, kDeadlineMs) &&
                      listed == sessions;
        if (!run.applied) break;
    }
    meter.stop();
    run.longestMs = meter.longestMs;
    return run;
}

// A home window on the server, with two tabs (one split) showing sessions
// s0, s1 and s2, once its first poll has been answered.
class Window {
public:
    explicit Window(testing::FakeHttpServer& http) {
        config::ViewState layout;
        config::SavedTab one;
        one.panes = {savedPane("s0")};
        config::SavedTab split;
        split.panes = {savedPane("s1"), savedPane("s2")};
        layout.tabs[QString()] = {one, split};
        layout.activeTab[QString()] = 1;
        config::ViewStore(prefs, {}).save(layout);
        config::AppConfig c;
        c.serverUrl = http.baseUrl();
        c.token = QStringLiteral("bench");
        connection = std::make_unique<net::ServerConnection>(c.httpBase(), c.token);
        settings = std::make_unique<config::Settings>(config::ConfigStores{prefs, tokens, {}}, c);
        page = std::make_unique<HomePage>(
            *connection, HomePage::Options{
                             .settings = *settings,
                             .paneFactory = [](panes::PaneConfig paneConfig,
                                               QWidget*) { return std::make_unique<BenchPane>(std::move(paneConfig)); },
                             .pollIntervalMs = 3600000,
                             .saveDelayMs = 3600000,
                             .projectRefreshMs = 3600000});
        page->resize(1400, 800);
        page->show();
        shown = QTest::qWaitForWindowExposed(page.get()) &&
                QTest::qWaitFor([&] { return !http.requests().isEmpty(); }, kDeadlineMs);
    }

    QTemporaryDir dir;
    QSettings prefs{dir.filePath(QStringLiteral("velkaro.conf")), QSettings::IniFormat};
    config::TokenStore tokens{std::make_unique<testing::FakeSecretStore>(),
                              dir.filePath(QStringLiteral("credentials"))};
    std::unique_ptr<net::ServerConnection> connection;
    std::unique_ptr<config::Settings> settings;
    std::unique_ptr<HomePage> page;
    bool shown = false;
};

Run takeRun(int sessions) {
    QList<QList<net::SessionInfo>> lists;
    for (int poll = 0; poll < kPolls; ++poll) {
        QList<net::SessionInfo> list;
        for (const auto& s : nlohmann::ordered_json::parse(listBody(sessions, poll).toStdString()))
            list.append(net::SessionInfo::fromJson(s));
        lists.append(list);
    }
    testing::FakeHttpServer http;
    http.respond(404, "not found");
    Window window(http);
    Run run;
    if (!window.shown) return run;
    HomePage& page = *window.page;
    page.onSessionsLoaded(lists[0], false);
    testing::StallProbe probe;
    probe.start();
    for (int poll = 1; poll < kPolls; ++poll) {
        page.onSessionsLoaded(lists[poll], false);
        QCoreApplication::processEvents();
    }
    run.longestMs = probe.stopMs();
    run.applied = page.tabs().size() == 2 &&
                  page.tabs()[1]->panes[1]->name == QStringLiteral("session 2 poll %1").arg(kPolls - 1);
    return run;
}

void BM_HomeTakesListsOfManySessions(benchmark::State& state) {
    for (auto _ : state) {
        const Run baseline = takeRun(10);
        const Run many = takeRun(100000);
        if (!baseline.applied || !many.applied) {
            state.SkipWithError("a list did not reach the window");
            break;
        }
        state.counters["longest_ms_10"] = baseline.longestMs;
        state.counters["longest_ms_100000"] = many.longestMs;
    }
}
BENCHMARK(BM_HomeTakesListsOfManySessions)->Unit(benchmark::kMillisecond)->Iterations(1);

Run pollRun(int sessions) {
    ListServer server(sessions);
    Window window(server.http);
    Run run;
    HomePage& page = *window.page;
    // The window itself and its first poll are up before the meter starts.
    testing::WindowMeter setup;
    if (!window.shown || !server.answer(1, setup) ||
        !QTest::qWaitFor([&] { return page.sessions().size() == sessions; }, kDeadlineMs))
        return run;
    testing::WindowMeter meter;
    meter.start();
    for (int poll = 1; poll < kPolls; ++poll) {
        page.refreshSessions();
        const int i = renamedBy(sessions, poll);
        const QString renamed = QStringLiteral("session %1 poll %2").arg(i).arg(poll);
        run.applied =
            server.answer(poll + 1, meter) &&
            QTest::qWaitFor([&] { return page.sessions().size() == sessions && page.sessions()[i].name == renamed; },
                            kDeadlineMs);
        if (!run.applied) break;
    }
    meter.stop();
    run.longestMs = meter.longestMs;
    // The name the shown session got reached its pane.
    run.applied = run.applied && page.tabs().size() == 2 &&
                  page.tabs()[1]->panes[1]->name == QStringLiteral("session 2 poll %1").arg(kPolls - 1);
    return run;
}

void BM_HomePollsManySessions(benchmark::State& state) {
    for (auto _ : state) {
        const Run baseline = pollRun(10);
        const Run many = pollRun(100000);
        const Run listOnly = listRun(100000);
        if (!baseline.applied || !many.applied || !listOnly.applied) {
            state.SkipWithError("a poll's answer did not reach the window");
            break;
        }
        state.counters["longest_ms_10"] = baseline.longestMs;
        state.counters["longest_ms_100000"] = many.longestMs;
        state.counters["list_only_longest_ms_100000"] = listOnly.longestMs;
    }
}
BENCHMARK(BM_HomePollsManySessions)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vk::screens

int main(int argc, char** argv) {
    return vk::testing::runQtBenchmarks(argc, argv, [] { vk::l10n::rememberLanguage(vk::l10n::Language::En); });
}
