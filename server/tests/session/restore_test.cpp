/*
 * Checks how agent sessions are recorded and brought back after a restart. The first tests are
 * tables for the pure parts: telling agents apart, giving a new conversation an id, finding an id
 * in a command line and building the command that resumes it. The later ones use a temporary HOME
 * laid out like the agents' own folders, with small scripts in place of the agents. There
 * create_recorded writes a session to the store and its file, and restore reads a store, asks
 * whether the agent still has the conversation, and either resumes it or starts fresh, writing new
 * ids back into the records. The store is shared with code that updates it later, so tests that
 * follow such updates read it under its mutex.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "base/time.h"
#include "base/uuid.h"
#include "helpers.h"
#include "session/restore.h"

namespace vk::session::restore {
namespace {

using namespace testing;
using test::TempDir;
using test::wait_until;
using Cmd = std::vector<std::string>;

// The last part of the program's path must equal the agent's name exactly, case included, so
// "Claude" and "claude-code" are both Other. An empty command is Other too.
TEST(Restore, KindOfCommandLines) {
    const std::pair<Cmd, AgentKind> cases[] = {
        {{}, AgentKind::Other},
        {{"claude"}, AgentKind::Claude},
        {{"/usr/local/bin/claude", "-p"}, AgentKind::Claude},
        {{"codex"}, AgentKind::Codex},
        {{"/opt/bin/gemini", "-i", "x"}, AgentKind::Gemini},
        {{"Claude"}, AgentKind::Other},
        {{"claude-code"}, AgentKind::Other},
        {{"/bin/zsh"}, AgentKind::Other},
    };
    for (const auto& [cmd, kind] : cases) EXPECT_EQ(kind_of(cmd), kind) << (cmd.empty() ? "" : cmd[0]);
}

// prepare edits the command in place and returns the id it put in. nullopt means that nothing was
// added, either because the command already settles its conversation, because it runs a
// subcommand, or because the program is not given ids this way, as with codex and a shell.
TEST(Restore, PrepareGivesAnAgentWithoutAConversationAFreshId) {
    const std::pair<const char*, Cmd> untouched[] = {
        {"claude resuming", {"claude", "-r"}},
        {"claude resuming one", {"claude", "--resume", "x"}},
        {"claude with an id", {"claude", "--session-id", "x"}},
        {"claude forking", {"claude", "--fork-session"}},
        {"claude, a subcommand", {"claude", "mcp", "list"}},
        {"codex", {"codex"}},
        {"gemini resuming", {"gemini", "--resume", "latest"}},
        {"gemini with an id", {"gemini", "--session-id=x"}},
        {"gemini from a file", {"gemini", "--session-file", "f.json"}},
        {"gemini, a subcommand", {"gemini", "mcp", "list"}},
        {"a shell", {"sh"}},
    };
    for (const auto& [name, given] : untouched) {
        // Works on a copy, since prepare may change its argument and the original is needed for
        // the comparison.
        Cmd cmd = given;
        EXPECT_EQ(prepare(cmd), std::nullopt) << name;
        EXPECT_EQ(cmd, given) << name;
    }
    // The id is random, so the expected command is given in two halves and put together around the
    // id that was returned.
    struct Case {
        const char* name;
        Cmd cmd;
        Cmd before_id;  // the command with the id appended after these
        Cmd after_id;
    };
    // Words after "--" are prompt text, so the id has to go in front of it: "claude -- text"
    // becomes "claude --session-id ID -- text". "resume" is no subcommand of claude and counts as
    // a prompt. With "-c" a new id needs --fork-session as well, which keeps the continued
    // conversation apart from its copy.
    const Case cases[] = {
        {"claude", {"claude", "--model", "x"}, {"claude", "--model", "x", "--session-id"}, {}},
        {"claude, before the prompt's --",
         {"claude", "--", "-v is the prompt"},
         {"claude", "--session-id"},
         {"--", "-v is the prompt"}},
        {"claude, a word that is a prompt", {"claude", "resume"}, {"claude", "resume", "--session-id"}, {}},
        {"claude continuing goes on in a copy",
         {"claude", "-c", "--model", "x"},
         {"claude", "-c", "--model", "x", "--fork-session", "--session-id"},
         {}},
        {"gemini with its prompt", {"gemini", "-i", "PROMPT"}, {"gemini", "-i", "PROMPT", "--session-id"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Cmd cmd = c.cmd;
        auto id = prepare(cmd);
        ASSERT_TRUE(id);
        EXPECT_TRUE(Uuid::parse(*id));
        Cmd want = c.before_id;
        want.push_back(*id);
        want.insert(want.end(), c.after_id.begin(), c.after_id.end());
        EXPECT_EQ(cmd, want);
    }
}

// The search starts after the program's name, so "--resume x" alone yields nothing. An empty value
// is passed over and the search goes on: "-r" with "" followed by "--session-id s1" gives "s1".
TEST(Restore, ConversationIdInACommandLine) {
    // For codex the word after "resume" counts unless it starts with a dash, and then the options
    // are tried. For gemini a resume value counts only when it is a UUID, because "latest" or "5"
    // name a place in a list that shifts as conversations are added. Its --session-id is taken as
    // it stands.
    const std::pair<Cmd, std::optional<std::string>> cases[] = {
        {{"claude", "--resume", "abc"}, "abc"},
        {{"claude", "-r", "", "--session-id", "s1"}, "s1"},
        {{"claude", "--session-id"}, std::nullopt},
        {{"claude", "resume", "abc"}, std::nullopt},
        {{"codex", "resume", "S"}, "S"},
        {{"codex", "resume", "--last"}, std::nullopt},
        {{"codex", "resume", "-r", "T"}, "T"},
        {{"codex", "exec", "--resume", "U"}, "U"},
        {{"--resume", "x"}, std::nullopt},
        {{"/bin/sh", "-r", "v"}, "v"},
        {{"gemini", "--session-id", "S"}, "S"},
        {{"gemini", "-r", "latest", "--resume", "5"}, std::nullopt},
        {{"gemini", "-r", "0199aaaa-0000-4000-8000-000000000000"}, "0199aaaa-0000-4000-8000-000000000000"},
        // The value joined to its option by '='.
        {{"claude", "--resume=abc"}, "abc"},
        {{"claude", "--session-id=", "--resume=s2"}, "s2"},
        {{"gemini", "--session-id=S"}, "S"},
        {{"gemini", "--resume=latest"}, std::nullopt},
        {{"gemini", "--resume=0199aaaa-0000-4000-8000-000000000000"}, "0199aaaa-0000-4000-8000-000000000000"},
    };
    for (const auto& [cmd, want] : cases) EXPECT_EQ(conversation_id_in(cmd), want) << ::testing::PrintToString(cmd);
}

// Options that choose a conversation and the prompt are taken out first, then the one id is put
// in: at the end as "--resume ID" for claude and gemini, right after the program as "resume ID"
// for codex. Other programs come back unchanged.
TEST(Restore, ResumeCommandCarriesExactlyOneConversationAndNoPrompt) {
    // The hard part is telling a prompt from an option's value. "--add-dir a b" keeps both words
    // and the unfamiliar "--new-opt v" keeps its "v", while "and go on" after "-r old" is dropped.
    // A "--resume" without a value must not swallow the "--model" behind it. For codex, "--last"
    // and "--all" go together with the old id, and "-m o3" stays.
    const std::pair<Cmd, Cmd> cases[] = {
        {{"claude", "delete the branch", "--session-id", "old"}, {"claude", "--resume", "ID"}},
        {{"claude", "--model", "m", "--", "--help is the prompt"}, {"claude", "--model", "m", "--resume", "ID"}},
        {{"claude", "--add-dir", "a", "b", "--verbose"},
         {"claude", "--add-dir", "a", "b", "--verbose", "--resume", "ID"}},
        {{"claude", "-r", "old", "and go on"}, {"claude", "--resume", "ID"}},
        {{"codex", "fix it", "-m", "o3"}, {"codex", "resume", "ID", "-m", "o3"}},
        {{"codex", "resume", "old", "more please"}, {"codex", "resume", "ID"}},
        {{"codex", "--image", "a.png", "b.png", "--", "describe them"},
         {"codex", "resume", "ID", "--image", "a.png", "b.png"}},
        {{"claude", "--session-id", "old", "--model", "m"}, {"claude", "--model", "m", "--resume", "ID"}},
        {{"claude", "--resume", "old"}, {"claude", "--resume", "ID"}},
        {{"claude", "-c", "--model", "m", "--session-id"}, {"claude", "--model", "m", "--resume", "ID"}},
        {{"claude", "--resume", "--model", "m"}, {"claude", "--model", "m", "--resume", "ID"}},
        {{"codex", "--model", "m"}, {"codex", "resume", "ID", "--model", "m"}},
        {{"codex", "resume", "old", "--yolo"}, {"codex", "resume", "ID", "--yolo"}},
        {{"codex", "resume", "--last"}, {"codex", "resume", "ID"}},
        {{"codex", "resume", "--all", "old", "--last", "-m", "o3"}, {"codex", "resume", "ID", "-m", "o3"}},
        {{"codex", "fork", "old", "--yolo"}, {"codex", "resume", "ID", "--yolo"}},
        {{"claude", "-c", "--fork-session", "--session-id", "pin"}, {"claude", "--resume", "ID"}},
        {{"claude", "--new-opt", "v", "--resume=old"}, {"claude", "--new-opt", "v", "--resume", "ID"}},
        {{"gemini", "-i", "PROMPT", "--session-id", "old", "--yolo"}, {"gemini", "--yolo", "--resume", "ID"}},
        {{"gemini", "-r", "latest", "-m", "pro", "go on"}, {"gemini", "-m", "pro", "--resume", "ID"}},
        {{"/bin/sh", "-c", "x"}, {"/bin/sh", "-c", "x"}},
    };
    for (const auto& [cmd, want] : cases) {
        auto got = resume_command(cmd, "ID");
        EXPECT_EQ(got, want) << ::testing::PrintToString(cmd);
        // The count may be 0, as the shell's command gets no id.
        EXPECT_LE(std::count(got.begin(), got.end(), "ID"), 1);
    }
}

TEST(Restore, Rfc3339Times) {
    // The offset is subtracted: 12:34:56.7+01:30 is 11:04:56.7 in UTC, 5400 seconds earlier.
    // Fractions are padded or cut to three digits, so .7 is 700 ms and .123456 is 123 ms. Times
    // before 1970 have no unsigned value, which also rules out 00:30 at +01:00 on the first day.
    // Days that do not exist, a missing zone and trailing text are refused.
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2024-02-29T12:34:56.789Z", 1709210096789},
        {"2024-02-29T12:34:56.7+01:30", 1709204696700},
        {"2024-02-29t12:34:56.123456z", 1709210096123},
        {"2024-02-29 12:34:56-00:00", 1709210096000},
        {"1969-12-31T23:59:59Z", std::nullopt},
        {"1970-01-01T00:30:00+01:00", std::nullopt},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2024-13-01T00:00:00Z", std::nullopt},
        {"2024-01-01T00:00:00", std::nullopt},
        {"2024-01-01T00:00:00.Z", std::nullopt},
        {"2024-01-01T00:00:00Z ", std::nullopt},
        {"2024-01-01", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_rfc3339_ms(text), want) << text;
}

// Depth 1 means the files directly in the folder, and 0 means none. one/two/c.jsonl therefore
// needs depth 3.
TEST(Restore, WalksStopAtTheirDepth) {
    TempDir dir;
    test::write_text(dir / "a.jsonl", "");
    test::write_text(dir / "one/b.jsonl", "");
    test::write_text(dir / "one/two/c.jsonl", "");
    test::write_text(dir / "one/two/d.txt", "");
    // A name that is nothing but the extension does not count, nor does the next one, where the
    // extension is not at the end.
    test::write_text(dir / "one/.jsonl", "");
    test::write_text(dir / "e.jsonl.bak", "");
    // Cuts the folders off and sorts, because the order in which a directory is read is not fixed.
    auto names = [](std::vector<std::string> paths) {
        for (auto& p : paths) p = p.substr(p.rfind('/') + 1);
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    EXPECT_TRUE(walk_jsonl(dir.path(), 0).empty());
    EXPECT_EQ(names(walk_jsonl(dir.path(), 1)), (std::vector<std::string>{"a.jsonl"}));
    EXPECT_EQ(names(walk_jsonl(dir.path(), 3)), (std::vector<std::string>{"a.jsonl", "b.jsonl", "c.jsonl"}));
    // A folder that does not exist gives an empty result, not an error.
    EXPECT_TRUE(walk_jsonl(dir / "missing", 3).empty());
    // Builds the test applied to a name. The wanted text is captured by value because the inner
    // lambda outlives the parameter.
    auto is = [](std::string want) { return [want](std::string_view n) { return n == want; }; };
    EXPECT_TRUE(walk_matching(dir.path(), 3, is("d.txt")));
    EXPECT_FALSE(walk_matching(dir.path(), 2, is("d.txt")));
    // A folder is walked into, but its own name does not count as a match.
    EXPECT_FALSE(walk_matching(dir.path(), 3, is("two")));
}

// Gives each test an empty home of its own and writes conversation files where the agents would
// keep them, so that lookups through HOME do not reach the real user's files.
class RestoreHome : public ::testing::Test {
protected:
    // Claude's conversation id is the file's name, so the content hardly matters here.
    std::string claude_file(const std::string& id, const std::string& sub = "p") {
        std::string path = home_ / (".claude/projects/" + sub + "/" + id + ".jsonl");
        test::write_text(path, "{}\n");
        return path;
    }
    // For Codex the id stands in the payload on the first line. The file's name is passed
    // separately, so a test can choose a name that does not hold the id.
    std::string codex_file(const std::string& name, const std::string& payload) {
        std::string path = home_ / (".codex/sessions/2025/01/02/" + name);
        test::write_text(path, R"({"type":"session_meta","payload":)" + payload + "}\n{\"more\":1}\n");
        return path;
    }
    // Gemini CLI's file: named after its start and the id's first eight
    // characters, the whole id on its first line.
    std::string gemini_file(const std::string& id, const std::string& project = "proj") {
        // An id starting "11111111-2222" ends up in "session-2026-01-02T10-00-11111111.jsonl", so
        // two ids with the same first eight characters share a name.
        std::string path =
            home_ / (".gemini/tmp/" + project + "/chats/session-2026-01-02T10-00-" + id.substr(0, 8) + ".jsonl");
        test::write_text(path, R"({"sessionId":")" + id + R"(","kind":"main"})" + "\n{}\n");
        return path;
    }
    // The values are pasted into the JSON without escaping, so they must hold no quotes or
    // backslashes.
    static std::string payload(const std::string& id, const std::string& cwd, const std::string& when,
                               const std::string& source = "cli") {
        return R"({"source":")" + source + R"(","thread_source":"user","session_id":")" + id + R"(","cwd":")" + cwd +
               R"(","timestamp":")" + when + R"("})";
    }
    TempDir home_;
    // Has to stay below home_: it needs the folder's path when it is made, and as the later member
    // it is destroyed first, which ends the change to HOME before the folder object goes.
    EnvGuard guard_{"HOME", home_.path()};
};

TEST_F(RestoreHome, ResumeIsAvailableOnlyWhileTheAgentKeepsTheConversation) {
    claude_file("c1");
    // Under the projects folder this is p/q/r/deep.jsonl, the fourth level, while c1 lies on the
    // second.
    claude_file("deep", "p/q/r");
    codex_file("rollout-2025-01-02T10-00-00-x1.jsonl", payload("x1", "/w", "2025-01-02T10:00:00Z"));
    EXPECT_TRUE(resume_available_for(AgentKind::Claude, "c1", std::nullopt));
    EXPECT_FALSE(resume_available_for(AgentKind::Claude, "deep", std::nullopt)) << "deeper than three levels";
    // The id has to match as a whole; "c" is merely the beginning of "c1". An empty id matches
    // nothing.
    EXPECT_FALSE(resume_available_for(AgentKind::Claude, "c", std::nullopt));
    EXPECT_FALSE(resume_available_for(AgentKind::Claude, "", std::nullopt));
    EXPECT_TRUE(resume_available_for(AgentKind::Codex, "x1", std::nullopt));
    // Each agent is asked for its own conversations: "c1" exists, but among Claude's files.
    EXPECT_FALSE(resume_available_for(AgentKind::Codex, "c1", std::nullopt));
    EXPECT_FALSE(resume_available_for(AgentKind::Other, "c1", std::nullopt));
    // An account id that is not a UUID makes the answer false although the default home has the
    // conversation.
    EXPECT_FALSE(resume_available_for(AgentKind::Claude, "c1", "not-a-uuid"));
    const std::string g1 = "11111111-2222-4333-8444-555555555555";
    gemini_file(g1);
    EXPECT_TRUE(resume_available_for(AgentKind::Gemini, g1, std::nullopt));
    EXPECT_FALSE(resume_available_for(AgentKind::Gemini, "11111111-2222-4333-8444-000000000000", std::nullopt))
        << "the same first eight characters, another conversation";
    EXPECT_FALSE(resume_available_for(AgentKind::Gemini, "1111", std::nullopt));
    {
        EnvGuard own("GEMINI_CLI_HOME", home_ / "elsewhere");
        EXPECT_FALSE(resume_available_for(AgentKind::Gemini, g1, std::nullopt)) << "its own home, when it has one";
    }
    // Without HOME there is no folder to look in, so the answer is false and not an error.
    EnvGuard no_home("HOME", std::nullopt);
    EXPECT_FALSE(resume_available_for(AgentKind::Claude, "c1", std::nullopt));
}

// Codex as it is today: the conversation file appears only with the first
// prompt and the program keeps it open; "/new" moves on to another one.
constexpr const char* kFollowedCodex = R"SH(
n=0
while read line; do
  n=$((n + 1))
  dir="$HOME/.codex/sessions/2030/01/0$n"
  mkdir -p "$dir"
  f="$dir/rollout-2030-01-0${n}T00-00-00-$line.jsonl"
  printf '{"type":"session_meta","payload":{"originator":"codex-tui","source":"cli","thread_source":"user","session_id":"%s","timestamp":"2030-01-0%sT00:00:00Z"}}\n' "$line" "$n" > "$f"
  exec 3>>"$f"
  sub="$dir/rollout-2030-01-0${n}T00-00-01-sub-$line.jsonl"
  printf '{"type":"session_meta","payload":{"originator":"codex-tui","thread_source":"subagent","session_id":"sub-%s","timestamp":"2030-01-0%sT00:00:01Z"}}\n' "$line" "$n" > "$sub"
  exec 4>>"$sub"
  echo "started $line"
done
)SH";

// The script keeps the newest conversation open on descriptor 3 and, with a later timestamp, a
// subagent's on descriptor 4. Each new line reopens both numbers, which lets go of the earlier
// files. The recorded id must follow the user's conversation held by the session's own process,
// neither the subagent's file nor the newest one in the folder.
TEST_F(RestoreHome, ACodexConversationIsTheOneItsOwnProcessesHoldHoweverLateItComes) {
    TempDir bin, data;
    std::string codex = script(bin, "codex", kFollowedCodex);
    auto store = std::make_shared<SharedSessionStore>();
    std::string path = data / "sessions.json";
    SessionRegistry reg(8, "/bin/sh", 4096, GridSettings{false, true, 0});
    CreateParams p;
    p.cmd = Cmd{codex};
    p.cwd = data.path();
    auto made = create_recorded(reg, store, path, p);
    ASSERT_TRUE(made) << made.error().text();
    std::shared_ptr<PtySession> session = *made;
    // The id is filled in after create_recorded has returned, so each look at the store takes its
    // mutex. at(0) throws if there is no record yet.
    auto recorded = [&]() -> std::optional<std::string> {
        std::lock_guard lock(store->mutex);
        return store->store.sessions.at(0).agent_session_id;
    };
    // The script writes no file until it has read a line, so there is no conversation to find yet.
    EXPECT_EQ(recorded(), std::nullopt);
    // Another Codex in the same folder writes a newer file first; it holds
    // it itself, so it is not this session's.
    codex_file("rollout-2099-01-01T00-00-00-someone-else.jsonl",
               payload("someone-else", data.path(), "2099-01-01T00:00:00Z"));
    // The exec keeps descriptor 3 open in the sleeping process, which holds the file until it is
    // killed below.
    auto other = start_sh(
        "exec 3>>\"$HOME/.codex/sessions/2025/01/02/rollout-2099-01-01T00-00-00-someone-else.jsonl\"; "
        "exec sleep 600");
    ASSERT_TRUE(other);

    // The random part makes the text unique to this run. The terminal may echo the input, so the
    // wait below looks for "started" in front of it.
    std::string first = "first-" + Uuid::random().hyphenated();
    ASSERT_EQ(session->try_write_input(first + "\n"), channels::SendStatus::Sent);
    ASSERT_TRUE(wait_for_output(*session, "started " + first));
    // Has to be polled: the script's output can arrive before the conversation was noticed. Once
    // the id shows in memory, the file must have it too.
    EXPECT_TRUE(wait_until([&] { return recorded() == first; }));
    EXPECT_EQ(SessionStore::load(path).sessions.at(0).agent_session_id, first);

    std::string second = "second-" + Uuid::random().hyphenated();
    // The second line makes n equal 2 in the script, so this conversation lies in another day's
    // folder than the first.
    ASSERT_EQ(session->try_write_input(second + "\n"), channels::SendStatus::Sent);
    EXPECT_TRUE(wait_until([&] { return recorded() == second; })) << "the conversation it moved on to";
    EXPECT_EQ(SessionStore::load(path).sessions.at(0).agent_session_id, second);
    other->kill();

    // Recorded again under the same id (as a restart does): one record.
    ASSERT_TRUE(on_created(store, path, session, {"codex", "resume", second}, second));
    std::lock_guard lock(store->mutex);
    ASSERT_EQ(store->store.sessions.size(), 1u);
    EXPECT_EQ(store->store.sessions[0].cmd, (Cmd{"codex", "resume", second}));
    EXPECT_EQ(store->store.sessions[0].cwd, data.path());
}

TEST_F(RestoreHome, ACreatedSessionIsRecordedWithTheConversationItWasGiven) {
    TempDir bin, data;
    std::string claude = script(bin, "claude", "exec cat");
    auto store = std::make_shared<SharedSessionStore>();
    std::string path = data / "sessions.json";
    SessionRegistry reg(8, "/bin/sh", 4096, GridSettings{false, true, 0});
    // nullopt stands for a session without a command, which runs the registry's shell.
    auto create = [&](std::optional<Cmd> cmd) {
        CreateParams p;
        p.cmd = std::move(cmd);
        p.cwd = "/";
        return create_recorded(reg, store, path, p);
    };
    struct Case {
        const char* name;
        std::optional<Cmd> cmd;
        bool fresh_id;                        // the command was given a new conversation
        std::optional<std::string> recorded;  // else this conversation id
    };
    const Case cases[] = {
        {"claude without a conversation", Cmd{claude, "--model", "x"}, true, std::nullopt},
        {"claude resuming one", Cmd{claude, "--resume", "old"}, false, "old"},
        {"a shell", std::nullopt, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = create(c.cmd);
        ASSERT_TRUE(made) << made.error().text();
        const std::string id = (*made)->id().hyphenated();
        // Read back from the file, not from the shared store, to show that the record was really
        // saved. It is looked up by id because the records of earlier rounds are still there.
        SessionStore saved = SessionStore::load(path);
        auto it = std::find_if(saved.sessions.begin(), saved.sessions.end(),
                               [&](const SessionRecord& r) { return r.id == id; });
        ASSERT_NE(it, saved.sessions.end()) << "on disk as soon as the call returns";
        if (c.fresh_id) {
            ASSERT_TRUE(it->agent_session_id);
            // The id given to a new conversation has to be the same in three places: the record's
            // id, the recorded command and the command that runs. Otherwise a later resume would
            // ask for a conversation that was not started.
            EXPECT_EQ(it->cmd, (Cmd{claude, "--model", "x", "--session-id", *it->agent_session_id}));
            EXPECT_EQ((*made)->meta().command, claude + " --model x --session-id " + *it->agent_session_id);
        } else {
            EXPECT_EQ(it->agent_session_id, c.recorded);
            // A shell session is recorded with an empty command, not with the shell's path, so
            // that a restore uses the shell configured at that time.
            EXPECT_EQ(it->cmd, c.cmd.value_or(Cmd{}));
        }
    }
    auto failed = create(Cmd{"vk-no-such-program"});
    EXPECT_FALSE(failed);
    // Three cases succeeded above, so three records remain.
    EXPECT_EQ(SessionStore::load(path).sessions.size(), 3u) << "a failed start records nothing";
}

// Thirteen records cover the ways back: resumed, fresh with a new id, fresh without one, and not
// started at all. restore changes the records in place, so the store is checked along with the
// sessions.
TEST_F(RestoreHome, RestoreResumesWhatTheAgentsStillHaveAndStartsTheRestFresh) {
    TempDir bin;
    std::string claude = script(bin, "claude", "exec cat");
    std::string codex = script(bin, "codex", "exec cat");
    claude_file("kept");
    codex_file("rollout-cx.jsonl", payload("cx", "/w", "2025-01-02T10:00:00Z"));
    // Pads the number to the twelve digits of a UUID's last group: 12 becomes "000000000012".
    auto id_of = [](int i) {
        std::string n = std::to_string(i);
        return "00000000-0000-4000-8000-" + std::string(12 - n.size(), '0') + n;
    };
    SessionStore store;
    // Record i lands at index i - 1, so store.sessions[1] below is record 2 and store.sessions[12]
    // is record 13.
    auto record = [&](int i, Cmd cmd, std::optional<std::string> agent) {
        SessionRecord r;
        r.id = id_of(i);
        r.name = "n" + std::to_string(i);
        r.cmd = std::move(cmd);
        r.cwd = "/";
        r.cols = 90;
        r.rows = 20;
        r.agent_session_id = std::move(agent);
        r.created_ms = static_cast<std::uint64_t>(i);
        store.sessions.push_back(r);
    };
    record(1, {claude, "--session-id", "kept"}, "kept");
    record(2, {claude, "--session-id", "gone"}, "gone");
    record(3, {codex, "--yolo"}, "cx");
    record(4, {codex}, "gone");
    record(5, {}, std::nullopt);
    record(6, {"vk-no-such-program"}, std::nullopt);
    // This record has a bad id and a program that cannot start, so it is the one of the thirteen
    // that does not come back.
    store.sessions.back().id = "not-a-uuid";
    record(7, {"/bin/sh", "-c", "exec cat"}, std::nullopt);
    // Braces and a capital letter are accepted when the id is read. It ends in A, not in 10, and
    // so does not clash with record 10.
    store.sessions.back().id = "{00000000-0000-4000-8000-00000000000A}";
    // A prompt a session started with was sent once, whether its
    // conversation goes on or not.
    record(8, {claude, "delete the branch", "--session-id", "kept"}, "kept");
    record(9, {codex, "delete the branch"}, "gone");
    // What would pick the folder's newest conversation never runs again.
    record(10, {codex, "resume", "--last"}, "gone");
    record(11, {claude, "-c", "--fork-session", "--session-id", "gone"}, "gone");
    std::string gemini = script(bin, "gemini", "exec cat");
    const std::string g = "0199aaaa-0000-4000-8000-000000000001";
    gemini_file(g);
    record(12, {gemini, "-i", "the prompt", "--session-id", g, "--yolo"}, g);
    record(13, {gemini, "-i", "the prompt", "--session-id", "gone"}, "gone");

    // The limit of 16 is above the thirteen records, so it plays no part in the count of 12.
    SessionRegistry reg(16, "/bin/sh", 4096, GridSettings{false, true, 0});
    EXPECT_EQ(restore(reg, store), 12u);
    // Answers "(none)" when no session has the id, so a missing session shows up as a failed
    // comparison instead of a null access. The id itself must be a valid one.
    auto command = [&](const std::string& id) {
        auto s = reg.get(*SessionId::parse(id));
        return s ? s->meta().command : std::string("(none)");
    };
    EXPECT_EQ(command(id_of(1)), claude + " --resume kept");
    // restore puts the new id into the record but leaves the recorded command alone, so that
    // command still names "gone". The record's id field is what counts from then on.
    const auto& fresh = store.sessions[1].agent_session_id;
    ASSERT_TRUE(fresh && *fresh != "gone") << "a lost conversation gets a fresh id";
    EXPECT_EQ(command(id_of(2)), claude + " --session-id " + *fresh);
    EXPECT_EQ(store.sessions[1].cmd, (Cmd{claude, "--session-id", "gone"})) << "the recorded command stays";
    // The recorded command has no id at all, so "cx" comes from the record, and "resume cx" goes
    // in front of the options.
    EXPECT_EQ(command(id_of(3)), codex + " resume cx --yolo");
    EXPECT_EQ(command(id_of(4)), codex);
    // Codex picks its own id once it runs, so the lost one is cleared and nothing takes its place
    // yet.
    EXPECT_EQ(store.sessions[3].agent_session_id, std::nullopt);
    // An empty command starts the registry's shell. Its name is the recorded "n5", not one derived
    // from the shell's path.
    EXPECT_EQ(command(id_of(5)), "/bin/sh");
    EXPECT_EQ(reg.get(*SessionId::parse(id_of(5)))->meta().name, "n5");
    EXPECT_EQ(reg.get(*SessionId::parse(id_of(1)))->meta().cols, 90);
    EXPECT_EQ(store.sessions[5].id, "not-a-uuid") << "a failed creation leaves its record for housekeeping";
    EXPECT_EQ(store.sessions[6].id, "00000000-0000-4000-8000-00000000000a")
        << "the record follows the id the session has";
    // Records 8 and 9 began with the same prompt. It is dropped both when the conversation is
    // resumed and when codex starts anew, as sending it again would repeat the request.
    EXPECT_EQ(command(id_of(8)), claude + " --resume kept");
    EXPECT_EQ(command(id_of(9)), codex);
    EXPECT_EQ(command(id_of(10)), codex);
    // From record 11 "-c", "--fork-session" and the old id are all dropped, and one new id is
    // added: with "-c" left in, the session would continue whatever conversation is newest in the
    // folder.
    const auto& fork = store.sessions[10].agent_session_id;
    ASSERT_TRUE(fork && *fork != "gone");
    EXPECT_EQ(command(id_of(11)), claude + " --session-id " + *fork);
    // From "-i", the prompt, the old id and "--yolo" just "--yolo" is left, with the resume behind
    // it.
    EXPECT_EQ(command(id_of(12)), gemini + " --yolo --resume " + g);
    const auto& fresh_gemini = store.sessions[12].agent_session_id;
    ASSERT_TRUE(fresh_gemini && *fresh_gemini != "gone");
    EXPECT_EQ(command(id_of(13)), gemini + " --session-id " + *fresh_gemini) << "no prompt either way";
    EXPECT_EQ(reg.list().size(), 12u);
}

TEST_F(RestoreHome, ARecordWithABadIdComesBackUnderANewOne) {
    SessionStore store;
    SessionRecord r;
    // This text is not a UUID, so the session cannot keep it and is created under a generated id.
    r.id = "legacy";
    r.name = "sh";
    r.cols = 80;
    r.rows = 24;
    store.sessions.push_back(r);
    SessionRegistry reg(4, "/bin/sh", 4096, GridSettings{false, true, 0});
    ASSERT_EQ(restore(reg, store), 1u);
    auto list = reg.list();
    ASSERT_EQ(list.size(), 1u);
    // The record has to take over the new id, or it would no longer point to its session.
    EXPECT_EQ(store.sessions[0].id, list[0].id);
}

TEST_F(RestoreHome, RestoreWithinTheLimitLogsAndCountsOnlyWhatCameBack) {
    SessionStore store;
    // Three valid records without a command, so each would start as a shell if there were room.
    for (int i = 0; i < 3; ++i) {
        SessionRecord r;
        r.id = Uuid::random().hyphenated();
        r.name = "sh";
        r.cols = 80;
        r.rows = 24;
        store.sessions.push_back(r);
    }
    // With a limit of 2 the third creation is refused. It is not counted, yet its record stays in
    // the store.
    SessionRegistry reg(2, "/bin/sh", 4096, GridSettings{false, true, 0});
    EXPECT_EQ(restore(reg, store), 2u);
    EXPECT_EQ(store.sessions.size(), 3u);
}

}  // namespace
}  // namespace vk::session::restore
