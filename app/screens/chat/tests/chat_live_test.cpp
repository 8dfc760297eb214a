/*
 * Sends chat turns through real panes to a real server process that lives in a temporary home
 * directory. The test writes the fake agent programs and the session list there, starts the
 * server, and waits until both sessions run before it opens a pane. A turn then goes from the
 * composer to the server and on to the script, whose printed JSON lines come back as messages that
 * texts() flattens for comparison. The steps build on each other: the second Claude pane expects
 * exactly the turn that the first one left on the server.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <nlohmann/json.hpp>

#include "net/server_connection.h"
#include "net/session_api.h"
#include "screens/chat/chat_bubbles.h"
#include "screens/chat/chat_composer.h"
#include "screens/chat/chat_pane.h"
#include "testing/server_process.h"

// The chat pane against the real server, whose chat turns run a small
// script in place of the agent programs.
namespace vk::screens {
namespace {

using Json = nlohmann::ordered_json;
// An upper limit for each wait, in milliseconds; a wait ends as soon as its condition holds.
constexpr int kWaitMs = 20000;

const QString kClaude = QStringLiteral("aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa");
const QString kCodex = QStringLiteral("bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb");

// As a terminal session it waits like an agent; as a one-shot chat call
// (Claude Code's --print, Codex's exec) it answers with one tool step and an
// echo of the prompt, its last argument.
const char* kFakeAgent = R"sh(#!/bin/sh
chat=no
[ "$1" = exec ] && chat=yes
for a; do [ "$a" = --print ] && chat=yes; done
[ "$chat" = no ] && exec sleep 3600
for prompt; do :; done
if [ "$(basename "$0")" = claude ]; then
  printf '{"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls"}}]}}\n'
  printf '{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":"README.md"}]}}\n'
  printf '{"type":"assistant","message":{"content":[{"type":"text","text":"echo: **%s**"}]}}\n' "$prompt"
else
  printf '{"type":"thread.started","thread_id":"0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b"}\n'
  printf '{"type":"item.completed","item":{"type":"agent_message","text":"echo: %s"}}\n' "$prompt"
fi
)sh";

// QFile does not create missing folders, so they are made first. A failed ASSERT_TRUE leaves only
// this helper: the caller carries on, with the test marked as failed.
void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Leaves out the detail, which the test checks separately for the tool step.
QStringList texts(const ChatPane& pane) {
    QStringList out;
    for (const net::ChatMessage& m : pane.messages()) out << m.role + QLatin1Char(':') + m.text;
    return out;
}

TEST(ChatLive, AChatTurnWithTheRealServerAndItsHistoryInANewPane) {
    QTemporaryDir home;
    const QString bin = home.filePath(QStringLiteral(".local/bin"));
    for (const char* name : {"claude", "codex"}) {
        // Both files get the same script, which picks its output format by the name it was started
        // under.
        const QString path = bin + QLatin1Char('/') + QLatin1String(name);
        write(path, kFakeAgent);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QDir().mkpath(home.filePath(QStringLiteral("work")));
    // Two agent sessions the server re-creates when it starts.
    auto record = [&](const QString& id, const char* program) {
        // The command is the bare program path. Started that way, the script finds neither exec
        // nor --print among its arguments and sleeps, which keeps the session running.
        return Json{{"id", id.toStdString()},
                    {"name", program},
                    {"cmd", Json::array({(bin + QLatin1Char('/') + QLatin1String(program)).toStdString()})},
                    {"cwd", home.filePath(QStringLiteral("work")).toStdString()},
                    {"cols", 80},
                    {"rows", 24},
                    {"agent_session_id", nullptr},
                    {"created_ms", 1}};
    };
    Json sessions = Json::object();
    sessions["sessions"] = Json::array({record(kClaude, "claude"), record(kCodex, "codex")});
    write(home.filePath(QStringLiteral(".velkaro/sessions.json")), QByteArray::fromStdString(sessions.dump()));

    testing::ServerProcess::Options options;
    // The home directory is declared before the server, so it is removed only after the server
    // object is gone.
    options.env[QStringLiteral("HOME")] = home.path();
    testing::ServerProcess server(options);

    net::ServerConnection connection(server.address(), server.token());
    net::SessionApi api(connection);
    // Lives outside the polling lambda because a reply may come in after the 200 ms its own round
    // waits for it.
    int running = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            api.list([&](net::ApiResult<QList<net::SessionInfo>> r) {
                // Reset in the reply, not per round, so two late replies with two running sessions
                // each still count 2 and not 4.
                running = 0;
                if (r)
                    for (const auto& s : r.value()) running += s.isRunning();
            });
            return QTest::qWaitFor([&] { return running == 2; }, 200);
        },
        kWaitMs));

    {
        // The block ends this pane's life before the next one reads the history.
        ChatPane pane(connection, kClaude, QStringLiteral("claude"));
        pane.resize(480, 400);
        pane.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.isLoading(); }, kWaitMs));
        EXPECT_TRUE(pane.messages().isEmpty());
        EXPECT_FALSE(pane.loadError());
        pane.composer()->edit()->setPlainText(QStringLiteral("hello"));
        QTest::keyClick(pane.composer()->edit(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.isSending(); }, kWaitMs));
        // The tool call and its result arrive as two JSON lines but make one message: the result
        // becomes its detail. The text keeps its Markdown marks, as messages() holds the source
        // and not the rendering.
        ASSERT_EQ(texts(pane), (QStringList{"user:hello", "tool:Bash  ls", "assistant:echo: **hello**"}));
        EXPECT_EQ(pane.messages()[1].detail.value_or(QString()).contains(QStringLiteral("README.md")), true);
    }

    // A new pane reads what the server kept.
    ChatPane again(connection, kClaude, QStringLiteral("claude"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !again.isLoading(); }, kWaitMs));
    EXPECT_EQ(texts(again), (QStringList{"user:hello", "tool:Bash  ls", "assistant:echo: **hello**"}));

    ChatPane codex(connection, kCodex, QStringLiteral("codex"));
    ASSERT_NE(codex.note(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !codex.isLoading(); }, kWaitMs));
    // The script echoes its last argument, so the space in the prompt shows that it arrives as a
    // single argument.
    codex.composer()->edit()->setPlainText(QStringLiteral("hi there"));
    QTest::keyClick(codex.composer()->edit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !codex.isSending(); }, kWaitMs));
    EXPECT_EQ(texts(codex), (QStringList{"user:hi there", "assistant:echo: hi there"}));

    // A session the server does not know: its refusal as an error bubble.
    ChatPane unknown(connection, QStringLiteral("nope"), QStringLiteral("claude"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !unknown.isLoading(); }, kWaitMs));
    unknown.composer()->edit()->setPlainText(QStringLiteral("hi"));
    QTest::keyClick(unknown.composer()->edit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !unknown.isSending(); }, kWaitMs));
    EXPECT_EQ(texts(unknown), (QStringList{"user:hi", "error:セッションがありません"}));
}

}  // namespace
}  // namespace vk::screens
