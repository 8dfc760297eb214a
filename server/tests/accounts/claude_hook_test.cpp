#include "accounts/claude_hook.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "scoped_env.h"
#include "support/temp_dir.h"

namespace vk::test {
namespace {

using Json = nlohmann::json;

// The hook's input as Claude Code gives it: a pipe that ends.
Status record_from(const std::string& file, const std::string& input) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
        std::string_view left = input;
        while (!left.empty()) {
            ssize_t n = ::write(fds[1], left.data(), left.size());
            if (n <= 0) break;  // the hook stopped reading
            left.remove_prefix(static_cast<std::size_t>(n));
        }
        ::close(fds[1]);
    });
    Status s = accounts::record_claude_session_start(file, fds[0]);
    ::close(fds[0]);
    writer.join();
    return s;
}

TEST(ClaudeSessionHook, NotesOnlyAConversationIdAndNothingElse) {
    // A hook that stops reading leaves the writer a closed pipe.
    std::signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    ScopedEnv env({{"VELKARO_SESSIONS_FILE", dir / "data/sessions.json"}});
    const std::string session = "0199aaaa-0000-4000-8000-000000000001";
    const std::string file = accounts::conversation_note_path(session);
    EXPECT_EQ(file, dir / ("data/agent-conversations/" + session));
    EXPECT_EQ(accounts::noted_conversation(session), std::nullopt);

    const std::string first = "d8e808fa-c663-43cc-a960-020ace3df8e0";
    ASSERT_TRUE(record_from(file, R"({"session_id":")" + first + R"(","source":"clear","transcript_path":"/x"})"));
    EXPECT_EQ(accounts::noted_conversation(session), first);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    const char* refused[] = {
        "",
        "not json",
        "[]",
        R"({"source":"startup"})",
        R"({"session_id":7})",
        R"({"session_id":"../../etc/passwd"})",
        R"({"session_id":"D8E808FA-C663-43CC-A960-020ACE3DF8E0"})",
    };
    for (const char* input : refused) {
        EXPECT_FALSE(record_from(file, input)) << input;
        EXPECT_EQ(accounts::noted_conversation(session), first) << "the note stays: " << input;
    }
    ASSERT_TRUE(record_from(file, std::string(R"({"session_id":"0199bbbb-0000-4000-8000-000000000002","pad":")") +
                                      std::string(200000, 'x') + "\"}"));
    EXPECT_EQ(accounts::noted_conversation(session), "0199bbbb-0000-4000-8000-000000000002");
    EXPECT_FALSE(record_from(file, std::string(2u << 20, ' '))) << "past the bound";

    // A note that is not an id reads as none.
    write_text(file, "something else");
    EXPECT_EQ(accounts::noted_conversation(session), std::nullopt);
    accounts::forget_conversation_note(session);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(ClaudeSessionHook, SettingsKeepWhatTheyHadAndGainTheHook) {
    TempDir dir;
    ScopedEnv env({{"VELKARO_SESSIONS_FILE", dir / "it's here/sessions.json"}});
    const std::string session = "0199aaaa-0000-4000-8000-000000000001";
    auto hook_of = [](const Json& doc) { return doc["hooks"]["SessionStart"][0]["hooks"][0]; };

    auto plain = accounts::claude_settings_with_session_hook(std::nullopt, session);
    ASSERT_TRUE(plain) << plain.error().text();
    Json hook = hook_of(Json::parse(*plain));
    EXPECT_EQ(hook["type"], "command");
    EXPECT_GT(hook["timeout"].get<int>(), 0);
    const std::string command = hook["command"];
    EXPECT_NE(command.find(" --claude-session-start "), std::string::npos) << command;
    // The folder's quote is quoted for the shell, so the path arrives whole.
    EXPECT_NE(command.find("'" + (dir / "it'\\''s here/agent-conversations/") + session + "'"), std::string::npos)
        << command;

    auto merged =
        accounts::claude_settings_with_session_hook(R"({"statusLine":{"type":"command","command":"x"}})", session);
    ASSERT_TRUE(merged);
    Json doc = Json::parse(*merged);
    EXPECT_EQ(doc["statusLine"]["command"], "x");
    EXPECT_EQ(hook_of(doc), hook);
    EXPECT_FALSE(accounts::claude_settings_with_session_hook("[1]", session));
}

}  // namespace
}  // namespace vk::test
