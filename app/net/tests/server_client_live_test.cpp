/*
 * Runs ServerClient against server processes started by the tests and compares what it reports
 * with text computed beforehand. A Pane collects the client's signals in plain fields, and the
 * tests wait on those while the event loop runs. linesScript and expectedLines describe the same
 * text, once as a shell program and once as a string. Three tests go through a TcpProxy that cuts
 * or redirects the connection; the last two connect directly and read the captured log.
 */
#include <gtest/gtest.h>

#include <QtCore/QLoggingCategory>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include "net/server_client.h"
#include "testing/log_capture.h"
#include "testing/server_process.h"
#include "testing/tcp_proxy.h"

// The pane's connection against the real server, with a relay in between
// that makes the server's side of the connection go away mid-stream: after
// each reconnect the text received is exactly the program's output, with no
// byte lost and none repeated.
namespace vk::net {
namespace {

using testing::ServerProcess;
using testing::TcpProxy;

constexpr int kWaitMs = 60000;

// A program that prints count numbered lines of 11 bytes each (with the
// terminal's CR LF).
QString linesScript(const char* prefix, int count) {
    // arg() fills the lowest numbered marker first, so the prefix goes to %1 and the count to %2;
    // %05d is left for the shell's printf.
    return QStringLiteral("i=0; while [ $i -lt %2 ]; do printf '%1%05d\\n' $i; i=$((i+1)); done")
        .arg(QLatin1String(prefix))
        .arg(count);
}

// Must stay in step with linesScript. The text is ASCII, so its size in characters equals its size
// in bytes, which the checks of stream positions rely on.
QString expectedLines(const char* prefix, int count) {
    QString out;
    for (int i = 0; i < count; ++i)
        out += QLatin1String(prefix) + QStringLiteral("%1\r\n").arg(i, 5, 10, QLatin1Char('0'));
    return out;
}

QString wsUrl(quint16 port) { return QStringLiteral("ws://127.0.0.1:%1/ws").arg(port); }

// One connection and everything it reported.
struct Pane {
    // The handlers capture this, so a Pane must stay at the address where it was built.
    Pane(const QString& url, const QString& token) : client({url, token, false, nullptr}) {
        QObject::connect(&client, &ServerClient::output, [this](const QString& t) { output += t; });
        QObject::connect(&client, &ServerClient::attached, [this](const AttachedMsg& m) { attached << m; });
        QObject::connect(&client, &ServerClient::exited, [this](const ExitMsg&) { ++exits; });
        QObject::connect(&client, &ServerClient::errorReceived, [this](const ErrorMsg& m) { errors << m.code; });
        QObject::connect(&client, &ServerClient::sessionLost, [this] { ++lost; });
    }
    bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, kWaitMs); }
    // Holds only while the tail is the very end of the output, so the program must pause or finish
    // after printing it.
    bool waitForOutput(const QString& tail) {
        return waitFor([&] { return output.endsWith(tail); });
    }

    ServerClient client;
    QString output;
    QList<AttachedMsg> attached;
    int exits = 0;
    int lost = 0;
    QStringList errors;
};

CreateMessage shellCommand(const QString& script) {
    CreateMessage m;
    m.cmd = {QStringLiteral("/bin/sh"), QStringLiteral("-c"), script};
    return m;
}

TEST(ServerClientLive, ResumesExactlyAfterTheServerSideDropsMidStream) {
    ServerProcess server;
    TcpProxy proxy(server.port());
    Pane pane(wsUrl(proxy.port()), server.token());
    const QString expected = expectedLines("line", 20000);

    // The first connection is cut in the live stream, the second in the
    // replay that follows the reconnect, each in the middle of a frame.
    proxy.cutConnectionsAfter({25013, 40009});
    pane.client.createSession(shellCommand(linesScript("line", 20000)));
    // Accepting more than the expected 220000 bytes (20000 lines of 11) lets repeated output reach
    // the checks below instead of timing out.
    ASSERT_TRUE(pane.waitFor([&] { return pane.output.size() >= expected.size() && pane.exits > 0; }));
    // The first connection, plus one after each of the two cuts.
    EXPECT_EQ(proxy.accepted(), 3);
    EXPECT_EQ(pane.attached.size(), 3);
    EXPECT_EQ(pane.output.size(), expected.size());
    EXPECT_TRUE(pane.output == expected);
    EXPECT_EQ(pane.client.resumePosition(), expected.size());
    EXPECT_TRUE(pane.errors.isEmpty());
}

TEST(ServerClientLive, ResumesExactlyAfterATruncatedReplay) {
    ServerProcess server({{QStringLiteral("--scrollback-bytes"), QStringLiteral("4096")}, {}});
    // Each read holds the program until the test sends a newline, and stty -echo keeps that
    // newline out of the compared output.
    const QString script = QStringLiteral("stty -echo; %1; printf 'PART1\\n'; read x; %2; printf 'PART2\\n'; read x; "
                                          "printf 'END\\n'")
                               .arg(linesScript("line", 2000), linesScript("more", 300));
    const QString expected = expectedLines("line", 2000) + QStringLiteral("PART1\r\n") + expectedLines("more", 300) +
                             QStringLiteral("PART2\r\nEND\r\n");

    // The session's whole first part goes past its ring before this pane
    // attaches, so its replay has lost its beginning.
    Pane creator(wsUrl(server.port()), server.token());
    creator.client.createSession(shellCommand(script));
    ASSERT_TRUE(creator.waitForOutput(QStringLiteral("PART1\r\n")));
    const QString id = *creator.client.sessionId();

    TcpProxy proxy(server.port());
    Pane pane(wsUrl(proxy.port()), server.token());
    pane.client.attachSession(id);
    ASSERT_TRUE(pane.waitForOutput(QStringLiteral("PART1\r\n")));
    const AttachedMsg first = pane.attached.first();
    EXPECT_TRUE(first.truncated);
    EXPECT_GT(first.replayBytes, 0);
    EXPECT_LE(first.replayBytes, 4096);
    // Stream position of the first replayed byte. With seq at 22007 (2000 lines of 11 bytes, then
    // 7 for PART1) and a replay of 4096 it is 17911, inside a line.
    const qint64 start = first.seq - first.replayBytes;
    EXPECT_EQ(pane.client.resumePosition(), first.seq);

    // The second part (smaller than the ring) is cut short on its way.
    proxy.cutAfterDownstream(1500);
    // Releases the first read. The part that follows has 300 * 11 + 7 = 3307 bytes: more than the
    // 1500 before the cut, but within the ring's 4096.
    pane.client.send("\n");
    ASSERT_TRUE(pane.waitForOutput(QStringLiteral("PART2\r\n")));
    ASSERT_TRUE(pane.waitFor([&] { return pane.client.state() == ConnState::Attached; }));
    EXPECT_GE(pane.attached.size(), 2);
    pane.client.send("\n");
    ASSERT_TRUE(pane.waitForOutput(QStringLiteral("END\r\n")));

    EXPECT_TRUE(pane.output == expected.mid(start));
    EXPECT_EQ(pane.client.resumePosition(), expected.size());
}

TEST(ServerClientLive, AfterAServerRestartTheSessionIsLost) {
    const QString token = QStringLiteral("restart-token-0f3c9a");
    const ServerProcess::Options options{{QStringLiteral("--token"), token}, {}};
    auto first = std::make_unique<ServerProcess>(options);
    TcpProxy proxy(first->port());
    Pane pane(wsUrl(proxy.port()), token);
    pane.client.createSession(shellCommand(QStringLiteral("echo ready; read x")));
    ASSERT_TRUE(pane.waitForOutput(QStringLiteral("ready\r\n")));
    ASSERT_TRUE(pane.client.sessionId().has_value());

    // The second server runs and is the relay's target before the first stops, so the reconnect
    // reaches a server with the same token but without the session.
    ServerProcess second(options);
    proxy.setUpstreamPort(second.port());
    first->stop();
    ASSERT_TRUE(pane.waitFor([&] { return pane.lost == 1; }));
    EXPECT_EQ(pane.errors, QStringList{QStringLiteral("unknown_session")});
    EXPECT_EQ(pane.client.state(), ConnState::Connected);
    EXPECT_FALSE(pane.client.sessionId().has_value());
}

TEST(ServerClientLive, ARefusedUpgradeLogsAnErrorWithoutTheToken) {
    ServerProcess server;
    const QString wrong = QStringLiteral("not-the-token-71c2d0e4");
    testing::LogCapture log;
    {
        // The inner scope destroys the pane before the log is checked, so lines logged during its
        // teardown are covered too.
        Pane pane(wsUrl(server.port()), wrong);
        pane.client.connect();
        EXPECT_TRUE(pane.waitFor([&] {
            return !log.linesWith(QStringLiteral("[velkaro] ws error")).isEmpty() &&
                   pane.client.state() == ConnState::Disconnected;
        }));
    }
    // With no captured lines the loop below would pass without checking anything.
    EXPECT_FALSE(log.lines().isEmpty());
    for (const QString& line : log.lines()) EXPECT_FALSE(line.contains(wrong)) << line.toStdString();
}

TEST(ServerClientLive, ControlMessagesAreTracedOnlyWhereTheNetCategoryAsksForDebugLines) {
    ServerProcess server;
    testing::LogCapture log;
    // Counts over the capture that both calls share, so the 1 expected from the second call relies
    // on the first adding none.
    const auto welcomed = [&](bool traced) {
        Pane pane(wsUrl(server.port()), server.token());
        pane.client.connect();
        EXPECT_TRUE(pane.waitFor([&] { return pane.client.state() == ConnState::Connected; })) << traced;
        return log.linesWith(QStringLiteral("[vkctl] WelcomeMsg")).size();
    };
    EXPECT_EQ(welcomed(false), 0) << "off by default, release build or not";
    QLoggingCategory::setFilterRules(QStringLiteral("velkaro.net.debug=true"));
    EXPECT_EQ(welcomed(true), 1);
    // Filter rules apply to the whole process, so the debug rule must not outlive this test.
    QLoggingCategory::setFilterRules(QString());
}

}  // namespace
}  // namespace vk::net
