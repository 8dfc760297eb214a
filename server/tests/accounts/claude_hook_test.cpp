/*
 * Runs the Claude session hook against a temporary folder: input goes through a real pipe, a
 * conversation id lands in a note file, and the lookup function reads it back. The settings tests
 * build the JSON that installs that hook, read a user's own settings from a text or a file, and
 * merge the two. VELKARO_SESSIONS_FILE decides where the notes lie, so a test that depends on the
 * place sets it before asking for a path. Settings are parsed again before they are compared, so
 * spacing and key order do not matter.
 */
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
    // The write needs its own thread because a pipe holds a limited amount: with the 200000-byte
    // input, writing from this thread would block before the hook had begun to read.
    std::thread writer([&] {
        std::string_view left = input;
        while (!left.empty()) {
            // One write may take just part of the text, so the loop drops the n bytes that went
            // through and goes on with the rest. With SIGPIPE ignored, a closed read end shows up
            // here as -1.
            ssize_t n = ::write(fds[1], left.data(), left.size());
            if (n <= 0) break;  // the hook stopped reading
            left.remove_prefix(static_cast<std::size_t>(n));
        }
        ::close(fds[1]);
    });
    Status s = accounts::record_claude_session_start(file, fds[0]);
    ::close(fds[0]);
    // Join after the read end is closed, not before. If the hook returned early with the pipe
    // full, the writer is stuck in write() until the last read end closes, and joining first would
    // hang the test.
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
    // The note lies beside the sessions file: data/sessions.json gives data/agent-conversations/
    // and the session id as the file name.
    EXPECT_EQ(file, dir / ("data/agent-conversations/" + session));
    EXPECT_EQ(accounts::noted_conversation(session), std::nullopt);

    const std::string first = "d8e808fa-c663-43cc-a960-020ace3df8e0";
    ASSERT_TRUE(record_from(file, R"({"session_id":")" + first + R"(","source":"clear","transcript_path":"/x"})"));
    EXPECT_EQ(accounts::noted_conversation(session), first);
    // The mask leaves the nine permission bits, which must be exactly 0600: the owner reads and
    // writes, group and others get nothing.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Besides wrong shapes, an id that climbs out of the folder is refused, and so is the accepted
    // id itself in upper case. These run while a good note exists, so they also show that a
    // refusal neither clears nor replaces it.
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
    // The padding takes the document past 200000 bytes, more than a Linux pipe holds by default
    // (65536), so the hook has to keep reading until the end. It also shows a later valid id
    // replacing the first.
    ASSERT_TRUE(record_from(file, std::string(R"({"session_id":"0199bbbb-0000-4000-8000-000000000002","pad":")") +
                                      std::string(200000, 'x') + "\"}"));
    EXPECT_EQ(accounts::noted_conversation(session), "0199bbbb-0000-4000-8000-000000000002");
    // 2u << 20 is 2097152 bytes. The hook may stop before the end here, which is what the early
    // exit of the writer in record_from is for.
    EXPECT_FALSE(record_from(file, std::string(2u << 20, ' '))) << "past the bound";

    // A note that is not an id reads as none.
    write_text(file, "something else");
    EXPECT_EQ(accounts::noted_conversation(session), std::nullopt);
    // Forgetting goes by the session, not by what the note says: the file goes although its text
    // does not read as an id.
    accounts::forget_conversation_note(session);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(ClaudeSessionHook, SettingsKeepWhatTheyHadAndGainTheHook) {
    TempDir dir;
    // The apostrophe in the folder name puts the shell quoting to work. The folder is not created,
    // since building the settings does not need it to exist.
    ScopedEnv env({{"VELKARO_SESSIONS_FILE", dir / "it's here/sessions.json"}});
    const std::string session = "0199aaaa-0000-4000-8000-000000000001";
    // SessionStart holds a list of groups, and a group holds a list of hooks; this takes the first
    // of the first. Indexing a const Json by a missing key is undefined, so call it on documents
    // that have a hook.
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
    // A list is valid JSON but has no place for a hook, so it is an error and not silently
    // replaced.
    EXPECT_FALSE(accounts::claude_settings_with_session_hook("[1]", session));
}

TEST(ClaudeUserSettings, ATextOrAFileFromTheSessionsFolder) {
    TempDir dir;
    write_text(dir / "own.json", R"({"model":"from-file"})");
    write_text(dir / "list.json", "[1]");
    write_text(dir / "broken.json", R"({"model":)");
    // Well-formed JSON with a 2 MiB string, so that its size is the one reason left to refuse it.
    write_text(dir / "huge.json", R"({"x":")" + std::string(2u << 20, 'a') + R"("})");
    struct Case {
        const char* name;
        std::string value;
        std::optional<std::string> model;  // nothing: refused
        std::string error_names = {};
    };
    // A brace after optional white space makes the value a JSON text: "{" alone fails as broken
    // JSON, not as a missing file. Other values are paths. The error names the file when it is
    // missing or too big, the kind of fault when its content is wrong, and the option when the
    // value is empty.
    const Case cases[] = {
        {"a JSON text", R"({"model":"from-text"})", "from-text"},
        {"a JSON text after white space", " \n{\"model\":\"spaced\"}", "spaced"},
        {"a file by a path from the session's folder", "own.json", "from-file"},
        {"a file by its whole path", dir / "own.json", "from-file"},
        {"a missing file", "nowhere.json", std::nullopt, "nowhere.json"},
        {"a file of no object", "list.json", std::nullopt, "no JSON object"},
        {"a file of broken JSON", "broken.json", std::nullopt, "no valid JSON"},
        {"a file past the limit", "huge.json", std::nullopt, "huge.json"},
        {"a JSON text of no object", "{", std::nullopt, "no valid JSON"},
        {"nothing", "", std::nullopt, "--settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = accounts::read_user_claude_settings(c.value, dir.path());
        if (!c.model) {
            ASSERT_FALSE(read);
            EXPECT_NE(read.error().text().find(c.error_names), std::string::npos) << read.error().text();
            continue;
        }
        ASSERT_TRUE(read) << read.error().text();
        EXPECT_EQ(Json::parse(*read)["model"], *c.model);
    }
}

TEST(ClaudeUserSettings, MergedUnderTheServersOwnWithBothSessionStartHooks) {
    TempDir dir;
    ScopedEnv env({{"VELKARO_SESSIONS_FILE", dir / "sessions.json"}});
    const std::string user = Json::parse(R"({
        "model": "mine",
        "statusLine": {"type": "command", "command": "my-line"},
        "hooks": {
            "SessionStart": [{"hooks": [{"type": "command", "command": "my-start"}]}],
            "Stop": [{"hooks": [{"type": "command", "command": "my-stop"}]}]
        }
    })")
                                 .dump();
    auto own = accounts::claude_settings_with_session_hook(R"({"statusLine":{"type":"command","command":"x"}})",
                                                           "0199aaaa-0000-4000-8000-000000000001");
    ASSERT_TRUE(own);
    auto merged = accounts::merge_claude_settings(user, *own);
    ASSERT_TRUE(merged) << merged.error().text();
    Json doc = Json::parse(*merged);
    EXPECT_EQ(doc["model"], "mine");
    EXPECT_EQ(doc["statusLine"]["command"], "x") << "the account's status line is the server's";
    // The two SessionStart lists are joined, the user's group first and the server's second. For a
    // plain value set on both sides the server's wins ("x" over "my-line"), and what the user
    // alone set, such as the model, comes through.
    ASSERT_EQ(doc["hooks"]["SessionStart"].size(), 2u);
    EXPECT_EQ(doc["hooks"]["SessionStart"][0]["hooks"][0]["command"], "my-start");
    EXPECT_EQ(doc["hooks"]["SessionStart"][1], Json::parse(*own)["hooks"]["SessionStart"][0]);
    EXPECT_EQ(doc["hooks"]["Stop"][0]["hooks"][0]["command"], "my-stop");

    // Hooks the user's settings hold in another shape give way to the server's.
    auto odd = accounts::merge_claude_settings(R"({"hooks":{"SessionStart":"x"}})", *own);
    ASSERT_TRUE(odd);
    EXPECT_EQ(Json::parse(*odd)["hooks"]["SessionStart"], Json::parse(*own)["hooks"]["SessionStart"]);
    EXPECT_FALSE(accounts::merge_claude_settings("[]", *own));
}

}  // namespace
}  // namespace vk::test
