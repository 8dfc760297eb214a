/*
 * Checks how agent command lines are read and changed, and how a session starts an agent with the
 * changed line. The first tests give word lists to the parser and to the functions that drop a
 * prompt, add launch options or take out settings, and compare what comes back. The others write
 * small shell scripts that play the agents, start them through a session registry and read from
 * the terminal output which arguments arrived. Sessions given a user's settings also put a private
 * file on disk, whose content, mode and lifetime are followed to the end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "helpers.h"
#include "session/agent_cli.h"
#include "session/registry.h"

namespace vk::session::agent_cli {
namespace {

using namespace testing;
using test::TempDir;
using Cmd = std::vector<std::string>;
using Positions = std::vector<std::size_t>;

// The parser has to know which options take values, or a value would pass for the prompt: opus
// belongs to --model, so only word 3 is the prompt. After an option it does not know, the plain
// words up to the next option are left out of the prompt. In --new-opt v w --verbose go, only go
// at 5 is one.
TEST(AgentCli, TheStartingPromptAndTheSubcommandAreReadAsTheAgentReadsThem) {
    struct Case {
        const char* name;
        AgentKind kind;
        Cmd cmd;
        // Indexes into cmd, where 0 is the program. For gemini they include the prompt option
        // itself, so -i and its text give 3 and 4.
        Positions prompt;
        std::optional<std::string> subcommand;
        // True for a bare agent, one with a prompt and codex resume; false for mcp, exec and a
        // shell.
        bool interactive;
        // Where an option can still be added: the index of -- if there is one, otherwise the
        // number of words. claude -c -- --help me gives 2, the place of --.
        std::size_t options_end;
    };
    // After codex resume the first plain word names the conversation and the next is the prompt,
    // but with --last there is no name and the first plain word is the prompt. An unknown option
    // before the name makes both uncertain, so nothing is marked. -r takes a value only if the
    // next word is no option. A gemini -i followed by another option counts as a prompt word
    // alone, at 1.
    const Case cases[] = {
        {"claude, bare", AgentKind::Claude, {"claude"}, {}, std::nullopt, true, 1},
        {"claude, a prompt among options",
         AgentKind::Claude,
         {"claude", "--model", "opus", "fix the tests", "--verbose"},
         {3},
         std::nullopt,
         true,
         5},
        {"claude, --name=value carries its value",
         AgentKind::Claude,
         {"claude", "--model=opus", "go"},
         {2},
         std::nullopt,
         true,
         3},
        {"claude, a list option takes words up to the next option",
         AgentKind::Claude,
         {"claude", "--add-dir", "a", "b", "-p", "go"},
         {5},
         std::nullopt,
         true,
         6},
        {"claude, an optional value is taken unless it is an option",
         AgentKind::Claude,
         {"claude", "-r", "--verbose", "go"},
         {3},
         std::nullopt,
         true,
         4},
        {"claude, after -- everything is the prompt",
         AgentKind::Claude,
         {"claude", "-c", "--", "--help", "me"},
         {3, 4},
         std::nullopt,
         true,
         2},
        {"claude, a subcommand is no prompt", AgentKind::Claude, {"claude", "mcp", "list"}, {}, "mcp", false, 3},
        {"codex, a prompt", AgentKind::Codex, {"codex", "-m", "o3", "fix it", "--yolo"}, {3}, std::nullopt, true, 5},
        {"codex, images are a list",
         AgentKind::Codex,
         {"codex", "-i", "a.png", "b.png", "--", "look"},
         {5},
         std::nullopt,
         true,
         4},
        {"codex, resume names the conversation first",
         AgentKind::Codex,
         {"codex", "resume", "ID", "go on"},
         {3},
         "resume",
         true,
         4},
        {"codex, resume --last takes only a prompt",
         AgentKind::Codex,
         {"codex", "resume", "--last", "go on"},
         {3},
         "resume",
         true,
         4},
        {"codex, exec is no terminal", AgentKind::Codex, {"codex", "exec", "do it"}, {}, "exec", false, 3},
        {"claude, an unknown option may take the words after it",
         AgentKind::Claude,
         {"claude", "--new-opt", "v", "w", "--verbose", "go"},
         {5},
         std::nullopt,
         true,
         6},
        {"claude, an unknown option with its value in the word",
         AgentKind::Claude,
         {"claude", "--new-opt=v", "go"},
         {2},
         std::nullopt,
         true,
         3},
        {"claude, an unknown option does not make a subcommand of its value",
         AgentKind::Claude,
         {"claude", "--new-opt", "mcp"},
         {},
         std::nullopt,
         true,
         3},
        {"codex, an unknown option before resume's conversation",
         AgentKind::Codex,
         {"codex", "resume", "--new-opt", "x", "ID"},
         {},
         "resume",
         true,
         5},
        {"gemini, a prompt and the interactive prompt option",
         AgentKind::Gemini,
         {"gemini", "-m", "pro", "-i", "start here", "--yolo", "and this"},
         {3, 4, 6},
         std::nullopt,
         true,
         7},
        {"gemini, prompt options carrying their value, a flag's true",
         AgentKind::Gemini,
         {"gemini", "--prompt-interactive=go", "-y", "true", "--policy", "a", "b", "--", "more"},
         {1, 8},
         std::nullopt,
         true,
         7},
        {"gemini, a text option without its value",
         AgentKind::Gemini,
         {"gemini", "-i", "--yolo", "--resume", "ID"},
         {1},
         std::nullopt,
         true,
         5},
        {"gemini, a subcommand", AgentKind::Gemini, {"gemini", "mcp", "list"}, {}, "mcp", false, 3},
        {"a shell", AgentKind::Other, {"bash", "-c", "echo"}, {}, std::nullopt, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p = parse(c.kind, c.cmd);
        EXPECT_EQ(p.prompt, c.prompt);
        EXPECT_EQ(p.subcommand, c.subcommand);
        EXPECT_EQ(p.interactive, c.interactive);
        EXPECT_EQ(p.options_end, c.options_end);
    }
}

// The -- goes with the prompt when nothing is left behind it, but stays in codex resume -- ID
// more, where ID still follows. With -i PROMPT both words go. A doubtful word such as v after
// --new-opt is kept, because it does not count as prompt. A command of kind Other comes back
// unchanged.
TEST(AgentCli, WithoutThePromptTheRestStaysInOrder) {
    const std::tuple<AgentKind, Cmd, Cmd> cases[] = {
        {AgentKind::Claude, {"claude", "a", "--model", "m", "b"}, {"claude", "--model", "m"}},
        {AgentKind::Claude, {"claude", "--verbose", "--", "-x"}, {"claude", "--verbose"}},
        {AgentKind::Codex, {"codex", "resume", "ID", "more"}, {"codex", "resume", "ID"}},
        {AgentKind::Codex, {"codex", "resume", "--", "ID", "more"}, {"codex", "resume", "--", "ID"}},
        {AgentKind::Claude,
         {"claude", "--new-opt", "v", "--model", "m", "go"},
         {"claude", "--new-opt", "v", "--model", "m"}},
        {AgentKind::Gemini, {"gemini", "-i", "PROMPT", "--yolo", "more"}, {"gemini", "--yolo"}},
        {AgentKind::Other, {"sh", "-c", "x"}, {"sh", "-c", "x"}},
    };
    for (const auto& [kind, cmd, want] : cases)
        EXPECT_EQ(without_prompt(kind, cmd), want) << ::testing::PrintToString(cmd);
}

// A Codex that lists the option in its help, counting how often it is asked.
std::string fake_codex(const TempDir& dir, bool offers) {
    // The doubled backslash leaves a backslash and n in the script, which the shell's printf turns
    // into a line break.
    std::string help = offers ? "      --no-daemon\\n          Run without the shared background server" : "";
    // Asked for --help, the script adds a line to the file asked beside itself and exits. With
    // other arguments it prints each one in angle brackets and then becomes cat, so the session
    // stays open.
    return script(dir, "codex",
                  "if [ \"$1\" = --help ]; then echo x >> \"$(dirname \"$0\")/asked\"; printf '" + help +
                      "\\n'; exit 0; fi\nprintf '<%s>' \"$@\"; echo; exec cat");
}

std::size_t times_asked(const TempDir& dir) {
    std::error_code ec;
    // Each request for help appends x and a newline, two bytes, so a file of 6 bytes would mean
    // three requests. If the file does not exist, nothing was asked and the count is 0.
    auto size = std::filesystem::file_size(dir / "asked", ec);
    return ec ? 0 : static_cast<std::size_t>(size / 2);
}

TEST(AgentCli, CodexsTerminalRunsWithoutTheSharedServerWhenItOffersThat) {
    TempDir bin;
    std::string codex = fake_codex(bin, true);
    env::ChildEnv env;
    // The option is added only to an interactive run that has not settled the matter itself:
    // --no-daemon may already be there, --remote names a server in either spelling, and exec runs
    // no terminal.
    const std::pair<Cmd, Cmd> cases[] = {
        {{codex}, {"--no-daemon"}},
        {{codex, "resume", "ID"}, {"--no-daemon"}},
        {{codex, "-m", "o3", "fix it"}, {"--no-daemon"}},
        {{codex, "--no-daemon"}, {}},
        {{codex, "--remote", "unix://"}, {}},
        {{codex, "--remote=ws://127.0.0.1:1"}, {}},
        {{codex, "exec", "do it"}, {}},
    };
    for (const auto& [cmd, want] : cases)
        EXPECT_EQ(launch_options(AgentKind::Codex, cmd, env), want) << ::testing::PrintToString(cmd);
    // The loop passes the same program several times, so its answer has to be remembered between
    // calls.
    EXPECT_EQ(times_asked(bin), 1u) << "the program is asked once";
    EXPECT_TRUE(launch_options(AgentKind::Claude, {"claude"}, env).empty());

    TempDir older;
    std::string old_codex = fake_codex(older, false);
    EXPECT_TRUE(launch_options(AgentKind::Codex, {old_codex}, env).empty()) << "a Codex without the option";
    // A new version of the same file is asked again.
    fake_codex(older, true);
    // The file is rewritten at the same path, perhaps within one tick of the clock. Moving its
    // time an hour ahead makes it differ for certain from the one seen before, so the remembered
    // answer no longer applies.
    std::filesystem::last_write_time(old_codex, std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
    EXPECT_EQ(launch_options(AgentKind::Codex, {old_codex}, env), Cmd{"--no-daemon"});
}

TEST(AgentCli, AddedOptionsGoBeforeTheEndOfTheOptions) {
    TempDir bin;
    std::string codex = fake_codex(bin, true);
    SessionRegistry reg(4, "/bin/sh", 1 << 16, GridSettings{false, true, 0});
    CreateParams p;
    // The word after -- looks like an option but is the prompt. An option added at the very end
    // would be read as prompt text as well, so it has to go in front of --.
    p.cmd = Cmd{codex, "-m", "o3", "--", "-x is the prompt"};
    auto made = reg.create(p);
    ASSERT_TRUE(made) << made.error().text();
    EXPECT_TRUE(wait_for_output(**made, "<-m><o3><--no-daemon><--><-x is the prompt>"));
    EXPECT_EQ((*made)->meta().command, codex + " -m o3 -- -x is the prompt") << "added options are not shown";
    (*made)->kill();
}

TEST(AgentCli, ClaudesSettingsOptionsAreTakenOutWithTheirValues) {
    // --settings counts only where it is an option. After --append-system-prompt it is that
    // option's value, and after -- it is prompt text, so both stay. In --settings --settings the
    // second word is the value of the first. A last --settings without a value is dropped and
    // yields nothing. Values come back in the order given, whether joined with = or not.
    const std::pair<Cmd, std::pair<Cmd, Cmd>> cases[] = {
        {{"claude", "--settings", "a.json", "--model", "opus"}, {{"claude", "--model", "opus"}, {"a.json"}}},
        {{"claude", "--settings={}", "-c", "--settings", "b"}, {{"claude", "-c"}, {"{}", "b"}}},
        {{"claude", "--settings", "--settings"}, {{"claude"}, {"--settings"}}},
        {{"claude", "--append-system-prompt", "--settings", "go"},
         {{"claude", "--append-system-prompt", "--settings", "go"}, {}}},
        {{"claude", "--model", "x", "--", "--settings", "is the prompt"},
         {{"claude", "--model", "x", "--", "--settings", "is the prompt"}, {}}},
        {{"claude", "--settings"}, {{"claude"}, {}}},
    };
    for (const auto& [cmd, want] : cases) {
        TakenSettings taken = take_claude_settings(cmd);
        EXPECT_EQ(taken.cmd, want.first) << ::testing::PrintToString(cmd);
        EXPECT_EQ(taken.values, want.second) << ::testing::PrintToString(cmd);
    }
}

// A fake Claude Code that prints its arguments, then the settings file it is
// given, and stays (its shell waits on a child, keeping its command line).
const char* kClaudeReadingItsSettings = R"(printf '<%s>' "$@"; echo
prev=
for a; do
  if [ "$prev" = --settings ] && [ -f "$a" ]; then printf 'read:'; cat "$a"; echo; fi
  prev=$a
done
echo ready; cat)";

TEST(AgentCli, ClaudeIsGivenOneSettingsDocumentThatHoldsTheUsersOwn) {
    TempDir bin, data;
    // The folder claude-settings is expected beside this file, so the path is pointed into a
    // temporary folder before the registry is made.
    EnvGuard sessions_file("VELKARO_SESSIONS_FILE", data / "sessions.json");
    std::string claude = script(bin, "claude", kClaudeReadingItsSettings);
    SessionRegistry reg(4, "/bin/sh", 1 << 16, GridSettings{false, true, 0});
    CreateParams p;
    p.cmd = Cmd{claude, "--settings", R"({"model":"users-own"})", "--model", "opus", "--", "the prompt"};
    auto made = reg.create(p);
    ASSERT_TRUE(made) << made.error().text();
    ASSERT_TRUE(wait_for_output(**made, "ready"));
    std::string out = output(**made);
    // Exactly one --settings must arrive, so the search starts again just after the first hit and
    // has to find nothing.
    std::size_t first = out.find("<--settings>");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find("<--settings>", first + 1), std::string::npos) << out;
    const std::string file = data / ("claude-settings/" + (*made)->id().hyphenated());
    // The user's option is gone from its first place, and the file's option stands at the end of
    // the options, before --.
    EXPECT_NE(out.find("<--model><opus><--settings><" + file + "><--><the prompt>"), std::string::npos) << out;
    EXPECT_NE(out.find(R"("model":"users-own")"), std::string::npos) << out;
    // This text is not in the user's JSON, so finding it beside the user's model shows that both
    // were merged into one document.
    EXPECT_NE(out.find("--claude-session-start"), std::string::npos) << out;
    EXPECT_EQ((*made)->meta().command, claude + R"( --settings {"model":"users-own"} --model opus -- the prompt)");
    (*made)->kill();

    // Settings that cannot be read start nothing, and say why.
    p.cmd = Cmd{claude, "--settings", "missing.json"};
    p.cwd = bin.path();
    auto refused = reg.create(p);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text().find("missing.json"), std::string::npos) << refused.error().text();

    // A recorded session comes back without them, on the server's settings.
    p.restored = true;
    auto restored = reg.create(p);
    ASSERT_TRUE(restored) << restored.error().text();
    ASSERT_TRUE(wait_for_output(**restored, "ready"));
    out = output(**restored);
    EXPECT_EQ(out.find("missing.json"), std::string::npos) << out;
    // The opening brace shows that the settings now stand on the command line as JSON text. They
    // hold nothing of the user's, and the last check finds no file for this session.
    EXPECT_NE(out.find("<--settings><{"), std::string::npos) << out;
    EXPECT_NE(out.find("--claude-session-start"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(data / ("claude-settings/" + (*restored)->id().hyphenated())));
}

// Every command line of this machine's processes that holds the text.
std::vector<std::string> command_lines_with(const std::string& text) {
    std::vector<std::string> found;
    std::error_code ec;
    // The error-code forms are used because a plain range loop would throw when the walk fails. An
    // error ends the search with what was found so far.
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        // In cmdline the arguments are separated by NUL bytes, so the text is found only if it
        // lies within one argument.
        std::string line = test::read_text((it->path() / "cmdline").string());
        if (line.find(text) != std::string::npos) found.push_back(it->path().filename().string() + ": " + line);
    }
    return found;
}

TEST(AgentCli, AUsersClaudeSettingsReachItThroughAPrivateFileNeverItsCommandLine) {
    TempDir bin, data, project;
    EnvGuard sessions_file("VELKARO_SESSIONS_FILE", data / "sessions.json");
    std::string claude = script(bin, "claude", kClaudeReadingItsSettings);
    // Keys a settings file holds: nobody else may read them.
    const std::string secret = "sk-marker-" + SessionId::random().hyphenated();
    const std::string users = R"({"env":{"API_KEY":")" + secret + R"("},"apiKeyHelper":"echo )" + secret + R"("})";
    test::write_text(project / "my-settings.json", users);
    const std::string folder = data / "claude-settings";

    // A folder left open to others is closed, and a link planted where a
    // session's file goes is replaced, never written through.
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    const std::string victim = data / "victim";
    test::write_text(victim, "untouched");
    // The id is chosen in advance so that the link can be placed under the very name this
    // session's file will get.
    const SessionId planted = SessionId::random();
    std::filesystem::create_symlink(victim, folder + "/" + planted.hyphenated());

    SessionRegistry reg(4, "/bin/sh", 1 << 16, GridSettings{false, true, 0});
    // Three ways for a session to end; the settings file has to disappear after each.
    enum class End { Kill, ItsOwnExit, ServerStop };
    struct Case {
        const char* name;
        Cmd settings;
        End end;
    };
    // The first path is relative and is found through the session's working folder. Together the
    // cases give settings as separate words, joined with = and as JSON text.
    const Case cases[] = {
        {"a file from the session's folder", {"--settings", "my-settings.json"}, End::Kill},
        {"a file by its whole path, joined", {"--settings=" + project / "my-settings.json"}, End::ItsOwnExit},
        {"a JSON text", {"--settings", users}, End::ServerStop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CreateParams p;
        p.cmd = Cmd{claude};
        p.cmd->insert(p.cmd->end(), c.settings.begin(), c.settings.end());
        p.cwd = project.path();
        // Only the first session takes the id of the planted link. Comparing addresses works
        // because the loop holds a reference to the element and not a copy.
        if (&c == &cases[0]) p.id = planted;
        auto made = reg.create(p);
        ASSERT_TRUE(made) << made.error().text();
        // Keeps the session object alive for the checks below, even after the registry has let it
        // go.
        std::shared_ptr<PtySession> session = *made;
        ASSERT_TRUE(wait_for_output(*session, "ready"));
        const std::string out = output(*session);
        const std::string file = folder + "/" + session->id().hyphenated();
        // The user's settings take effect, beside the server's hook.
        EXPECT_NE(out.find("<--settings><" + file + ">"), std::string::npos) << out;
        EXPECT_NE(out.find(R"("API_KEY":")" + secret), std::string::npos) << out;
        EXPECT_NE(out.find("--claude-session-start"), std::string::npos) << out;
        // Checked while the agent still runs, since it waits after printing ready. Comparing with
        // an empty list makes a failure print the processes found.
        EXPECT_EQ(command_lines_with(secret), std::vector<std::string>{});

        struct stat st {};
        // lstat does not follow links, so a link still standing under this name would fail the
        // regular-file check instead of showing the file behind it.
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // The mask also takes in the setuid, setgid and sticky bits, so the mode has to be exactly
        // read and write for the owner.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        // The folder started out as 0755, so 0700 shows that the mode of an existing folder is
        // changed too.
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(test::read_text(victim), "untouched");

        // The file goes with the session.
        switch (c.end) {
            case End::Kill: EXPECT_TRUE(reg.kill(session->id())); break;
            case End::ItsOwnExit: {
                // Byte 4 is Ctrl-D, which the terminal turns into end of input: cat returns, the
                // script finishes and the session ends by itself.
                std::string eof = "\x04";
                session->write_input_now(eof);
                ASSERT_TRUE(wait_for_exit(*session));
                // The next start lets the ended session go.
                CreateParams shell;
                ASSERT_TRUE(reg.create(shell));
                break;
            }
            case End::ServerStop: reg.kill_all(); break;
        }
        // symlink_status is needed because exists on the path alone would follow a link and call a
        // dangling one absent.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file))) << file;
    }
}

}  // namespace
}  // namespace vk::session::agent_cli
