/*
 * Checks the decisions around a chat turn that need no running agent. The words of a terminal's
 * command are split, matched to an agent kind and rebuilt into the arguments of a single
 * non-interactive run; other tests cover which conversation id applies, how a failure is worded
 * and how long a turn may take. Nearly all of it is table-driven, with the row's name or input
 * printed on a mismatch. Whether a conversation can be resumed is asked through a callback handed
 * to build_command_for, so the tables decide which conversations exist and no files are needed.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "base/text.h"
#include "base/uuid.h"
#include "chat/turn.h"

namespace vk::chat {
namespace {

using Words = std::vector<std::string>;

// Each row holds the whole expected argument list, so the order counts as well as the content.
// Claude gets a fixed head, then the options kept from the terminal, then "--" and the new prompt.
// Codex gets "exec" or "exec resume" first, and a resumed id stands after the kept options,
// directly before "--".
TEST(BuildCommand, ClaudeAndCodexCommandLines) {
    struct Case {
        const char* name;
        AgentKind kind;
        // The terminal's command with the program at index 0; the expected arguments leave the
        // program out.
        Words words;
        std::string conversation;
        // What the fake check answers. For Claude the same id then follows --resume (true) or
        // --session-id (false); for Codex false leaves the id out, as in the last row, where "T1"
        // appears nowhere in the arguments.
        bool resumable;
        Words args;
    };
    // The rows turn on how far a dropped option reaches. "-r old" loses both words, but in
    // "--resume --model opus" the next word is itself an option and stays. An unknown option keeps
    // the word behind it, since that may be its value: "--new-opt v" survives whole while "the
    // prompt" after "opus" goes. For Codex, an approval given with "-a" or "--ask-for-approval="
    // is rewritten as a "-c approval_policy=..." setting, each one in its own place.
    const Case cases[] = {
        {"claude, first turn: unrelated option kept, -c dropped",
         AgentKind::Claude,
         {"claude", "--model", "opus", "-c"},
         "ID",
         false,
         {"--print", "--session-id", "ID", "--output-format", "stream-json", "--verbose", "--model", "opus", "--",
          "hello"}},
        {"claude: -r with its value and --print are dropped",
         AgentKind::Claude,
         {"/usr/bin/claude", "-r", "old", "--print", "--dangerously-skip-permissions"},
         "ID",
         true,
         {"--print", "--resume", "ID", "--output-format", "stream-json", "--verbose", "--dangerously-skip-permissions",
          "--", "hello"}},
        {"claude: conversation options and their values",
         AgentKind::Claude,
         {"claude", "--session-id", "x", "--resume", "y", "-p", "--continue", "--add-dir", "a dir"},
         "ID",
         false,
         {"--print", "--session-id", "ID", "--output-format", "stream-json", "--verbose", "--add-dir", "a dir", "--",
          "hello"}},
        {"claude: a trailing --resume has no value to drop",
         AgentKind::Claude,
         {"claude", "--verbose", "--resume"},
         "ID",
         false,
         {"--print", "--session-id", "ID", "--output-format", "stream-json", "--verbose", "--verbose", "--", "hello"}},
        {"claude: the prompt the session started with is not sent again",
         AgentKind::Claude,
         {"claude", "delete the branch", "--session-id", "x", "--bg"},
         "ID",
         false,
         {"--print", "--session-id", "ID", "--output-format", "stream-json", "--verbose", "--", "hello"}},
        {"claude: a prompt after the options' end goes too",
         AgentKind::Claude,
         {"claude", "--model", "opus", "--", "-x is a prompt"},
         "ID",
         true,
         {"--print", "--resume", "ID", "--output-format", "stream-json", "--verbose", "--model", "opus", "--",
          "hello"}},
        {"claude: an option the table does not know keeps the word after it",
         AgentKind::Claude,
         {"claude", "--new-opt", "v", "--model", "opus", "the prompt"},
         "ID",
         false,
         {"--print", "--session-id", "ID", "--output-format", "stream-json", "--verbose", "--new-opt", "v", "--model",
          "opus", "--", "hello"}},
        {"claude: --resume without a value keeps the option after it",
         AgentKind::Claude,
         {"claude", "--resume", "--model", "opus", "-r"},
         "ID",
         true,
         {"--print", "--resume", "ID", "--output-format", "stream-json", "--verbose", "--model", "opus", "--",
          "hello"}},
        {"claude: the pinned copy of a continued conversation",
         AgentKind::Claude,
         {"claude", "-c", "--fork-session", "--session-id", "PIN"},
         "ID",
         true,
         {"--print", "--resume", "ID", "--output-format", "stream-json", "--verbose", "--", "hello"}},
        {"claude: conversation options with their values joined by '='",
         AgentKind::Claude,
         {"claude", "--resume=old", "--session-id=pin", "-rother", "--model=opus"},
         "ID",
         true,
         {"--print", "--resume", "ID", "--output-format", "stream-json", "--verbose", "--model=opus", "--", "hello"}},
        {"codex: nothing that picks another conversation",
         AgentKind::Codex,
         {"codex", "fork", "0199", "--all", "--last", "-m", "o3"},
         "T1",
         true,
         {"exec", "resume", "--json", "--skip-git-repo-check", "-m", "o3", "T1", "--", "hello"}},
        {"codex: the starting prompt is not an argument exec takes",
         AgentKind::Codex,
         {"codex", "fix the tests", "-m", "o3"},
         "",
         false,
         {"exec", "--json", "--skip-git-repo-check", "-m", "o3", "--", "hello"}},
        {"codex: options only the terminal has stay out, approval as a setting",
         AgentKind::Codex,
         {"codex", "-a", "never", "--search", "--no-alt-screen", "--no-daemon", "-s", "workspace-write",
          "--ask-for-approval=on-request"},
         "",
         false,
         {"exec", "--json", "--skip-git-repo-check", "-c", "approval_policy=\"never\"", "-s", "workspace-write", "-c",
          "approval_policy=\"on-request\"", "--", "hello"}},
        {"codex: a resumed conversation's new prompt goes too",
         AgentKind::Codex,
         {"codex", "resume", "0199", "go on"},
         "",
         false,
         {"exec", "--json", "--skip-git-repo-check", "--", "hello"}},
        {"codex, first turn: resume --last dropped",
         AgentKind::Codex,
         {"codex", "resume", "--last"},
         "",
         false,
         {"exec", "--json", "--skip-git-repo-check", "--", "hello"}},
        {"codex: resume before an option drops only resume",
         AgentKind::Codex,
         {"codex", "resume", "--model", "o3"},
         "",
         false,
         {"exec", "--json", "--skip-git-repo-check", "--model", "o3", "--", "hello"}},
        {"codex: resume with an id before the option drops the id too",
         AgentKind::Codex,
         {"codex", "resume", "0199", "--model", "o3"},
         "",
         false,
         {"exec", "--json", "--skip-git-repo-check", "--model", "o3", "--", "hello"}},
        {"codex: resume --last after an option",
         AgentKind::Codex,
         {"codex", "-m", "o3", "resume", "--last", "--all"},
         "T1",
         true,
         {"exec", "resume", "--json", "--skip-git-repo-check", "-m", "o3", "T1", "--", "hello"}},
        {"codex: a resumable conversation",
         AgentKind::Codex,
         {"codex", "--yolo"},
         "T1",
         true,
         {"exec", "resume", "--json", "--skip-git-repo-check", "--yolo", "T1", "--", "hello"}},
        {"codex: a stored id without conversation files starts anew",
         AgentKind::Codex,
         {"codex"},
         "T1",
         false,
         {"exec", "--json", "--skip-git-repo-check", "--", "hello"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> asked;
        // Notes every question as id@account, with "-" for no account, so the row can prove what
        // was asked and how often.
        ResumeCheck check = [&](AgentKind, const std::string& id, const std::optional<std::string>& account) {
            asked.push_back(id + "@" + account.value_or("-"));
            return c.resumable;
        };
        // The terminal's own conversation, a further argument, is left out here, so no row can
        // produce a fork.
        auto built = build_command_for(c.kind, c.words[0], c.words, c.conversation, "hello", Lang::En, "acct", check);
        auto* command = std::get_if<AgentCommand>(&built);
        // Must come before the pointer is used: a refusal would leave it null. ASSERT leaves the
        // whole test, so the rows after a refused one do not run.
        ASSERT_TRUE(command);
        EXPECT_EQ(command->program, c.words[0]);
        EXPECT_EQ(command->args, c.args);
        // With an id the check has to be asked exactly once and with the account passed in, for
        // example "T1@acct"; an id found among the terminal's words, such as "x" after
        // --session-id, is not asked about.
        if (c.conversation.empty()) {
            EXPECT_TRUE(asked.empty()) << "an empty id never resumes";
        } else {
            EXPECT_EQ(asked, Words{c.conversation + "@acct"});
        }
    }
}

// Fixes the order of preference. The chat's own conversation is resumed if it exists; otherwise
// the terminal's is forked into the chat's id; otherwise a new one starts under that id. The
// second row has both in existence, which is what proves that the chat's own comes first.
TEST(BuildCommand, AClaudeChatStartsAsABranchOfTheTerminalsConversation) {
    struct Case {
        const char* name;
        Words resumable;  // conversations whose files exist
        // Only the beginning is compared, as the full lists are covered by the table test above.
        // Where the head ends in "--output-format", it also shows that no --fork-session follows
        // the id.
        Words head;
    };
    const Case cases[] = {
        {"the terminal's conversation exists",
         {"TERM"},
         {"--print", "--resume", "TERM", "--fork-session", "--session-id", "CHAT"}},
        {"the chat's own exists: it goes on", {"TERM", "CHAT"}, {"--print", "--resume", "CHAT", "--output-format"}},
        {"neither exists yet", {}, {"--print", "--session-id", "CHAT", "--output-format"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResumeCheck check = [&](AgentKind, const std::string& id, const std::optional<std::string>&) {
            return std::find(c.resumable.begin(), c.resumable.end(), id) != c.resumable.end();
        };
        // The last argument is what offers TERM for a fork. The --session-id among the words does
        // not do it by itself.
        auto built = build_command_for(AgentKind::Claude, "claude", {"claude", "--session-id", "TERM"}, "CHAT", "hello",
                                       Lang::En, std::nullopt, check, "TERM");
        // std::get throws if the result is a refusal, which fails the test. The reference points
        // into built, so built has to live as long as args is used.
        const auto& args = std::get<AgentCommand>(built).args;
        // Has to stop the test on a short list, because the range built next would otherwise run
        // past the end.
        ASSERT_GE(args.size(), c.head.size());
        EXPECT_EQ(Words(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(c.head.size())), c.head);
    }
}

// The prompt is spelled like a real option that widens what the agent may do. The "--" directly
// before it is what makes the agent read it as text, so these two must remain the last two
// arguments.
TEST(BuildCommand, APromptThatLooksLikeAnOptionStaysThePrompt) {
    auto built = build_command_for(AgentKind::Claude, "claude", {"claude"}, "ID", "--dangerously-skip-permissions",
                                   Lang::En, std::nullopt, [](auto&&...) { return false; });
    const auto& args = std::get<AgentCommand>(built).args;
    // With fewer than two arguments the unsigned size() - 2 would wrap round to a huge index.
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(args[args.size() - 2], "--");
    EXPECT_EQ(args.back(), "--dangerously-skip-permissions");
}

// Neither a conversation nor a resume check is supplied: the refusal depends on the kind alone.
// Kind and text are compared separately, since the kind is the same in both languages.
TEST(BuildCommand, OtherAgentsAreRefused) {
    for (Lang lang : {Lang::En, Lang::Ja}) {
        auto built = build_command_for(AgentKind::Other, "gemini", {"gemini"}, "", "hi", lang, std::nullopt);
        auto* refusal = std::get_if<TurnRefusal>(&built);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->kind, TurnRefusal::Kind::NotChattable);
        EXPECT_EQ(refusal->text, lang == Lang::En ? "This command cannot be used for chat"
                                                  : "このコマンドとはチャットできません");
    }
}

// The kind comes from the exact, case-sensitive file name of the first word:
// "/opt/homebrew/bin/codex" is Codex, while "claude-wrapper" and "Claude" are Other. Splitting
// knows only whitespace, Unicode spaces included, and gives quotes no meaning, so 'x y' becomes
// the two words 'x and y'. Blank input gives no words, and kind_of has to accept that empty list.
TEST(CommandWords, KindAndSplitting) {
    struct Case {
        std::string command;
        Words words;
        AgentKind kind;
    };
    const Case cases[] = {
        {"claude --model opus", {"claude", "--model", "opus"}, AgentKind::Claude},
        {"/opt/homebrew/bin/codex  resume\t--last\n",
         {"/opt/homebrew/bin/codex", "resume", "--last"},
         AgentKind::Codex},
        {"\u3000claude\u00a0-c\u2003", {"claude", "-c"}, AgentKind::Claude},
        {"claude-wrapper --print", {"claude-wrapper", "--print"}, AgentKind::Other},
        {"Claude", {"Claude"}, AgentKind::Other},
        {"/bin/zsh", {"/bin/zsh"}, AgentKind::Other},
        {"gemini --yolo", {"gemini", "--yolo"}, AgentKind::Gemini},
        {"\"claude\" 'x y'", {"\"claude\"", "'x", "y'"}, AgentKind::Other},
        {" \n\t ", {}, AgentKind::Other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell_split(c.command), c.words) << c.command;
        // Takes the expected words rather than the split ones, so a splitting mistake does not
        // also show up as a wrong kind.
        EXPECT_EQ(session::restore::kind_of(c.words), c.kind) << c.command;
    }
}

TEST(CommandWords, UnicodeTrim) {
    struct Case {
        std::string in, out;
    };
    // Only the ends are trimmed. U+200B has no width but does not count as white space, so it
    // stays and shields the space behind it. U+3001 differs from the ideographic space U+3000 only
    // in its last UTF-8 byte, which would catch a trim that works on bytes instead of characters.
    const Case cases[] = {
        {"  hi \n", "hi"}, {"\u3000\u2028hi\u0085\u00a0", "hi"}, {"a b", "a b"}, {"\u200b x", "\u200b x"},
        {" \r\n\t\v\f", ""}, {"é", "é"}, {"\u3001", "\u3001"},
    };
    for (const auto& c : cases) EXPECT_EQ(text::trim_unicode(c.in), c.out) << c.in;
}

TEST(Conversation, IdsPerKind) {
    EXPECT_EQ(conversation_id_for(AgentKind::Codex, "agent", "chat"), "chat");
    // A missing chat id stays missing although the agent's id is at hand; falling back to it would
    // send the chat into the terminal's conversation.
    EXPECT_EQ(conversation_id_for(AgentKind::Codex, "agent", std::nullopt), std::nullopt);
    // Both agents' chats go on in a conversation of their own.
    EXPECT_EQ(conversation_id_for(AgentKind::Claude, "agent", "chat"), "chat");
    EXPECT_EQ(conversation_id_for(AgentKind::Claude, "agent", std::nullopt), std::nullopt);
    EXPECT_EQ(conversation_id_for(AgentKind::Other, "agent", "chat"), "agent");
    std::string a = new_uuid(), b = new_uuid();
    EXPECT_NE(a, b);
    // Parsing and printing again must give the same string, which holds only if new_uuid already
    // writes the form that hyphenated() produces.
    auto parsed = Uuid::parse(a);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->hyphenated(), a);
    // Index 14 is the first digit of the third group (8 + 1 + 4 + 1), where a UUID carries its
    // version; 4 means random.
    EXPECT_EQ(a[14], '4');
}

// For Codex the phrase is found anywhere in the error. The explanation becomes the text and the
// raw error moves to the detail. The same phrase from Claude passes through unchanged and without
// a detail.
TEST(Failures, ErrorMessages) {
    auto busy = error_message(AgentKind::Codex, "thread x already has an active writer", Lang::En);
    EXPECT_EQ(busy.role, "error");
    EXPECT_EQ(busy.text, "Another Codex holds this conversation. Codex cannot open one conversation in two places "
                         "at once. Quit the Codex that holds it, then send again.");
    EXPECT_EQ(busy.detail, "thread x already has an active writer");
    EXPECT_EQ(error_message(AgentKind::Codex, "already has an active writer", Lang::Ja).text,
              "この会話は、別の Codex が掴んでいます。Codex は 1 つの会話を同時に 2 か所から開けません。"
              "掴んでいる Codex を終了してから、もう一度送ってください。");
    EXPECT_EQ(error_message(AgentKind::Claude, "already has an active writer", Lang::En),
              (ChatMessage{"error", "already has an active writer", std::nullopt}));
}

// Meaningful stderr is preferred to the exit code. With exit code 0 the last output line that is
// not blank is used, and if nothing is left the text says that no reply came. In the first row the
// blank lines and carriage returns vanish and both remaining lines are kept.
TEST(Failures, TurnFailureText) {
    struct Case {
        const char* name;
        std::string err;
        // Absent when the process ended without an exit code, as after a signal.
        std::optional<int> code;
        std::string out;
        Lang lang;
        std::string want;
    };
    // The cut counts 400 characters before the ellipsis, so 401 letters give 400 letters plus "…".
    const Case cases[] = {
        {"meaningful stderr wins over the exit code", "  \r\nError: not logged in\r\n\nsecond\n", 3, "", Lang::En,
         "Error: not logged in\nsecond"},
        {"exit code without stderr", "", 3, "", Lang::En, "The agent exited with an error (exit code 3)"},
        {"exit code in Japanese", "", 3, "", Lang::Ja, "エージェントが異常終了しました（終了コード 3）"},
        {"only noise on stderr", "Reading additional input from stdin...\n2025-01-31T10:00:00.123Z INFO start\n",
         3, "", Lang::En, "The agent exited with an error (exit code 3)"},
        {"killed by a signal, no output", "", std::nullopt, "", Lang::En, "The agent sent no reply"},
        {"no reply in Japanese", "", 0, " \n", Lang::Ja, "応答がありませんでした"},
        {"exit 0: the last output line", "", 0, "first\n  last line  \r\n\n", Lang::En, "last line"},
        {"the last line is cut at 400 characters", "", 0, "x\n" + std::string(401, 'y'), Lang::En,
         std::string(400, 'y') + "…"},
    };
    for (const auto& c : cases) EXPECT_EQ(turn_failure_text(c.err, c.code, c.out, c.lang), c.want) << c.name;
}

TEST(Failures, MeaningfulStderrKeepsShortAndUntimedLines) {
    struct Case {
        std::string err, want;
    };
    // A line counts as log noise only if it starts, after any indentation, with digits laid out as
    // date, "T" and time, and has more text behind that. The bare 19-character timestamp is kept,
    // and so are lines with a slash or a letter in the wrong place. A wider filter would swallow
    // real errors and leave the user with just an exit code.
    const Case cases[] = {
        {"2025-01-31T10:00:00 x", ""},
        {"2025-01-31T10:00:00", "2025-01-31T10:00:00"},
        {"2025/01/31T10:00:00 xx", "2025/01/31T10:00:00 xx"},
        {"202a-01-31T10:00:00 xx", "202a-01-31T10:00:00 xx"},
        {"  2025-01-31T10:00:00.000Z WARN indented\nkept", "kept"},
        {"Reading additional input from stdin\nReading more", "Reading more"},
    };
    for (const auto& c : cases) EXPECT_EQ(meaningful_stderr(c.err), c.want) << c.err;
}

// Ten minutes is both the default and the ceiling. A value takes effect only as a plain positive
// number below that, such as "250"; zero, signs, exponents and empty text fall back to the full
// limit.
TEST(TurnTimeout, TheVariableCanOnlyShortenTheLimit) {
    using std::chrono::milliseconds;
    struct Case {
        std::optional<std::string> text;
        milliseconds want;
    };
    // The last value does not fit in 32 bits; it too must end at the ceiling and not wrap round to
    // some short limit.
    const Case cases[] = {
        {std::nullopt, milliseconds(600000)}, {"250", milliseconds(250)},     {"0", milliseconds(600000)},
        {"700000", milliseconds(600000)},    {"-5", milliseconds(600000)},   {"1e3", milliseconds(600000)},
        {"", milliseconds(600000)},          {"99999999999", milliseconds(600000)},
    };
    for (const auto& c : cases) EXPECT_EQ(turn_timeout_from(c.text), c.want) << c.text.value_or("(unset)");
}

}  // namespace
}  // namespace vk::chat
