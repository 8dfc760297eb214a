#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include "net/server_client.h"
#include "screens/board/dashboard_view.h"
#include "screens/board/tests/board_test_support.h"
#include "testing/server_process.h"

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
