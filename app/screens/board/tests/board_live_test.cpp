#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include "net/server_client.h"
#include "screens/board/dashboard_view.h"
#include "screens/board/tests/board_test_support.h"
#include "testing/server_process.h"
#include "testing/tcp_proxy.h"

// The board against the real server: sessions made over the WebSocket as a
// pane makes them.
namespace vk::screens {
namespace {

using namespace test;
using net::AgentActivity;
using testing::ServerProcess;

constexpr int kLiveWaitMs = 60000;

// One session on the server, created as a pane creates it; kept while it lives.
struct LiveSession {
    LiveSession(const ServerProcess& server, const QString& name, const QString& script)
        : client({QStringLiteral("ws://127.0.0.1:%1/ws").arg(server.port()), server.token(), false, nullptr}) {
        QObject::connect(&client, &net::ServerClient::attached,
                         [this](const net::AttachedMsg& m) { id = m.sessionId; });
        net::CreateMessage create;
        create.name = name;
        create.cmd = {QStringLiteral("/bin/sh"), QStringLiteral("-c"), script};
        client.createSession(create);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !id.isEmpty(); }, kLiveWaitMs));
    }
    net::ServerClient client;
    QString id;
};

config::AppConfig configOf(const ServerProcess& server) {
    config::AppConfig c;
    c.serverUrl = server.address();
    c.token = server.token();
    return c;
}

QStringList namesIn(SessionListPage& board, AgentActivity a) {
    QStringList out;
    for (auto* card : board.dashboard()->column(a)->cards()) out << card->name();
    return out;
}

TEST(BoardLive, ASessionThatStopsPrintingMovesToIdleAndRaisesOneNotification) {
    BoardHarness h;
    ServerProcess server;
    // Prints for four seconds, then waits for input that never comes.
    LiveSession session(server, QStringLiteral("ticker"),
                        QStringLiteral("i=0; while [ $i -lt 4 ]; do echo tick $i; sleep 1; i=$((i+1)); done; read x"));
    h.make(configOf(server), SessionListPage::kPollIntervalMs);
    ASSERT_TRUE(h.waitForLoads(1));
    EXPECT_EQ(namesIn(*h.board, AgentActivity::Working), QStringList{"ticker"});

    ASSERT_TRUE(QTest::qWaitFor([&] { return namesIn(*h.board, AgentActivity::Idle) == QStringList{"ticker"}; },
                                kLiveWaitMs));
    ASSERT_TRUE(h.waitForNotes(1));
    // Two more polls of the idle session raise nothing more.
    const qsizetype loads = h.loads.size();
    ASSERT_TRUE(h.waitForLoads(loads + 2));
    nextTurn();
    ASSERT_EQ(h.notes->shown.size(), 1);
    EXPECT_EQ(h.notes->shown[0].title, QStringLiteral("ticker is now idle"));
    EXPECT_EQ(h.notes->shown[0].body, QString());  // a shell names no agent
    EXPECT_TRUE(h.board->dashboard()->column(AgentActivity::Idle)->cards()[0]->detail().startsWith(
        QStringLiteral("shell · quiet for ")));
}

// A server restart restores the session, whose program starts anew and
// prints its first output again: that is no work that ends in "is now idle".
TEST(BoardLive, ARestoredSessionsFirstOutputRaisesNoIdleNotification) {
    BoardHarness h;
    const QString token(64, QLatin1Char('b'));
    ServerProcess::Options o{.args = {QStringLiteral("--token"), token}, .env = {}};
    auto first = std::make_unique<ServerProcess>(o);
    const QString home = first->home();
    testing::TcpProxy proxy(first->port());
    // Prints for four seconds, then waits for input that never comes.
    std::optional<LiveSession> session(std::in_place, *first, QStringLiteral("ticker"),
                                       QStringLiteral("i=0; while [ $i -lt 4 ]; do echo tick $i; sleep 1; "
                                                      "i=$((i+1)); done; read x"));
    config::AppConfig c;
    c.serverUrl = QStringLiteral("http://127.0.0.1:%1").arg(proxy.port());
    c.token = token;
    h.make(c, SessionListPage::kPollIntervalMs);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return namesIn(*h.board, AgentActivity::Idle) == QStringList{"ticker"}; }, kLiveWaitMs));
    ASSERT_TRUE(h.waitForNotes(1));  // the program's own work, before the restart
    const std::optional<qint64> pid = h.loads.last()[0].pid;
    ASSERT_TRUE(pid.has_value());

    session.reset();
    first->stop();
    o.env[QStringLiteral("HOME")] = home;
    ServerProcess second(o);
    proxy.setUpstreamPort(second.port());
    // The restored program ticks again, then goes quiet.
    auto restoredIdle = [&] {
        const QList<net::SessionInfo>& last = h.loads.last();
        return last.size() == 1 && last[0].pid != pid && last[0].activity() == AgentActivity::Idle;
    };
    ASSERT_TRUE(QTest::qWaitFor(restoredIdle, kLiveWaitMs));
    EXPECT_TRUE(std::any_of(h.loads.begin(), h.loads.end(), [&](const QList<net::SessionInfo>& list) {
        return list.size() == 1 && list[0].pid != pid && list[0].activity() == AgentActivity::Working;
    })) << "the board saw the restored program at work";
    const qsizetype loads = h.loads.size();
    ASSERT_TRUE(h.waitForLoads(loads + 2));
    nextTurn();
    EXPECT_EQ(h.notes->shown.size(), 1);
}

TEST(BoardLive, TheSettingsScreenMovesTheBoardToAnotherServer) {
    BoardHarness h;
    ServerProcess first;
    ServerProcess second;
    LiveSession there(second, QStringLiteral("on-second"), QStringLiteral("read x"));
    h.make(configOf(first));
    ASSERT_TRUE(h.waitForState(SessionListPage::State::Empty));

    h.board->findChild<QToolButton*>(QStringLiteral("settings"))->click();
    ASSERT_EQ(h.settingsPages.size(), 1);
    SettingsPage* page = h.settingsPages[0];
    page->findChild<QLineEdit*>(QStringLiteral("serverField"))->setText(second.address());
    page->findChild<QLineEdit*>(QStringLiteral("tokenField"))->setText(second.token());
    page->findChild<QPushButton*>(QStringLiteral("save"))->click();

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return namesIn(*h.board, AgentActivity::Working) + namesIn(*h.board, AgentActivity::Idle) ==
                     QStringList{"on-second"}; },
        kLiveWaitMs));
    ASSERT_FALSE(h.rootRecords.isEmpty());
    EXPECT_EQ(h.rootRecords.last().serverUrl, second.address());
}

}  // namespace
}  // namespace vk::screens
