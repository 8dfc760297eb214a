/*
 * Checks how an agent's output, one JSON event per line, turns into chat messages, a thread id and
 * a failure, for the Claude and the Codex format. A StreamCase holds the raw output and all three
 * expected results, and expect_parsed runs parse_events and compares them. Longer streams come
 * from recorded files, short ones are assembled from raw strings by small lambdas. The remaining
 * tests cover the text helpers for clipping, error texts and file changes. PrintTo stands outside
 * the unnamed namespace because the framework finds it through the namespace of ChatMessage.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "chat/events.h"

namespace vk::chat {

// Found by the test framework when a comparison of messages fails.
void PrintTo(const ChatMessage& m, std::ostream* os) {
    *os << "{" << m.role << ", \"" << m.text << "\", " << (m.detail ? "\"" + *m.detail + "\"" : "none") << "}";
}

namespace {

// Returns a recorded stream byte for byte. VK_CHAT_RECORDINGS is the folder, supplied as a string
// by the build.
std::string recording(const std::string& name) {
    // Binary mode keeps "\r\n" as recorded; the carriage return case would prove nothing if the
    // library translated line ends.
    std::ifstream in(std::string(VK_CHAT_RECORDINGS) + "/" + name, std::ios::binary);
    // EXPECT, since ASSERT cannot be used in a function that returns a value. A missing file is
    // reported by name and then reads as empty text.
    EXPECT_TRUE(in) << name;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A detail left out is absent, which differs from an empty string, so tool("A") also states that
// the message has no detail.
ChatMessage tool(std::string text, std::optional<std::string> detail = std::nullopt) {
    return {"tool", std::move(text), std::move(detail)};
}
ChatMessage reply(std::string text) { return {"assistant", std::move(text), std::nullopt}; }

// One stream and everything expected from it. The last two fields default to absent; a row that
// omits them still requires that no thread id and no failure were found.
struct StreamCase {
    const char* name;
    // Picks the reader: true for Codex events, false for Claude events.
    bool codex;
    Lang lang;
    std::string out;
    std::vector<ChatMessage> messages;
    std::optional<std::string> thread_id = std::nullopt;
    std::optional<std::string> failure = std::nullopt;
};

void expect_parsed(const StreamCase& c) {
    // Failures are reported at the lines of this helper, so the trace is what tells which row
    // broke.
    SCOPED_TRACE(c.name);
    ParsedEvents p = parse_events(c.codex, c.out, c.lang);
    EXPECT_EQ(p.messages, c.messages);
    EXPECT_EQ(p.thread_id, c.thread_id);
    EXPECT_EQ(p.failure, c.failure);
}

TEST(ParseEvents, RecordedClaudeStreams) {
    // The detail of a tool message opens with the tool's input, printed again with an indent of
    // two, so these strings have to match to the byte.
    const std::string bash_input = "{\n  \"command\": \"ls -la\",\n  \"description\": \"List files\"\n}";
    const std::string read_input = "{\n  \"file_path\": \"/work/README.md\",\n  \"limit\": 20\n}";
    // The first two rows read the same recording and differ only in the separator's language.
    // Results are added below the input, each after its own separator, so a tool with two results
    // shows both in order. The last reply keeps its final line feed: reply text is not trimmed.
    const StreamCase cases[] = {
        {"tools with results, a stray log line, blank text and thinking",
         false,
         Lang::En,
         recording("claude_tools.jsonl"),
         {reply("I'll look at the folder first."),
          tool("Bash  ls -la", bash_input + "\n\n--- Result ---\ntotal 8\nREADME.md"),
          tool("Read  /work/README.md",
               read_input + "\n\n--- Result ---\n# Title\nBody\n\n--- Result ---\nsecond look"),
          reply("The README has a title.\n")},
         std::nullopt,
         std::nullopt},
        {"the result separator in Japanese",
         false,
         Lang::Ja,
         recording("claude_tools.jsonl"),
         {reply("I'll look at the folder first."),
          tool("Bash  ls -la", bash_input + "\n\n--- 結果 ---\ntotal 8\nREADME.md"),
          tool("Read  /work/README.md",
               read_input + "\n\n--- 結果 ---\n# Title\nBody\n\n--- 結果 ---\nsecond look"),
          reply("The README has a title.\n")},
         std::nullopt,
         std::nullopt},
        {"carriage returns before line feeds", false, Lang::En, recording("claude_crlf.jsonl"),
         {reply("Hello from a CRLF stream")}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) expect_parsed(c);
}

TEST(ParseEvents, ClaudeBlocks) {
    // Wraps blocks into one assistant event. The line feed at the end lets a row append a second
    // event, and several blocks go in as one comma-separated string.
    auto assistant = [](const std::string& blocks) {
        return R"({"type":"assistant","message":{"content":[)" + blocks + "]}}\n";
    };
    // 121 characters but 124 bytes, one character past the limit of 120. The summary must keep 118
    // + 2 of them and drop the "ü" as a whole; the detail still shows the full command.
    const std::string long_command = std::string(118, 'x') + "äöü";
    // The summary comes from the first known key that holds a string: an empty command ends the
    // search, while the number under "path" is passed over in favour of "pattern". Input keys are
    // printed in sorted order, not in the order of the stream. A result for a tool without input
    // stands alone with no separator, as in tool("B", "r"). When an id is used twice, its result
    // belongs to the later use.
    const StreamCase cases[] = {
        {"empty output", false, Lang::En, "", {}, std::nullopt, std::nullopt},
        {"an empty command stops the summary search", false, Lang::En,
         assistant(R"({"type":"tool_use","id":"a","name":"Edit","input":{"file_path":"/x","command":""}})"),
         {tool("Edit", "{\n  \"command\": \"\",\n  \"file_path\": \"/x\"\n}")}},
        {"no name, no input", false, Lang::En, assistant(R"({"type":"tool_use","id":"a"})"), {tool("tool")}},
        {"no name in Japanese, null input", false, Lang::Ja,
         assistant(R"({"type":"tool_use","name":7,"input":null})"), {tool("ツール")}},
        {"an empty name stays empty; summary from a later key", false, Lang::En,
         assistant(R"({"type":"tool_use","name":"","input":{"path":5,"pattern":"*.h"}})"),
         {tool("  *.h", "{\n  \"path\": 5,\n  \"pattern\": \"*.h\"\n}")}},
        {"the summary is cut at 120 characters, never inside one", false, Lang::En,
         assistant(R"({"type":"tool_use","name":"Bash","input":{"command":")" + long_command + R"("}})"),
         {tool("Bash  " + std::string(118, 'x') + "äö…",
               "{\n  \"command\": \"" + long_command + "\"\n}")}},
        {"text outside an assistant event", false, Lang::En,
         R"({"type":"user","message":{"content":[{"type":"text","text":"typed by the user"}]}})", {}},
        {"content that is no array", false, Lang::En,
         R"({"type":"assistant","message":{"content":"plain"}})", {}},
        {"a repeated tool id gets the result on its latest use", false, Lang::En,
         assistant(R"({"type":"tool_use","id":"t","name":"A"},{"type":"tool_use","id":"t","name":"B"})") +
             R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t","content":"r"}]}})",
         {tool("A"), tool("B", "r")}},
        {"a blank result changes nothing; a non-text content is empty", false, Lang::En,
         assistant(R"({"type":"tool_use","id":"t","name":"A"})") +
             R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t","content":" \n"},)"
             R"({"type":"tool_result","tool_use_id":"t","content":{"text":"x"}}]}})",
         {tool("A")}},
        {"a long result is clipped", false, Lang::En,
         assistant(R"({"type":"tool_use","id":"t","name":"A"})") +
             R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t","content":")" +
             std::string(6001, 'r') + R"("}]}})",
         {tool("A", std::string(6000, 'r') + "\n\n… (too long, so this is cut short)")}},
        {"a line cut short at the end is skipped", false, Lang::En,
         assistant(R"({"type":"text","text":"kept"})") + R"({"type":"assistant","message":{"content":[{"type":"te)",
         {reply("kept")}},
    };
    for (const auto& c : cases) expect_parsed(c);
}

TEST(ParseEvents, RecordedCodexStreams) {
    // Three changed files give the title "src/main.rs and 2 more", so the number counts those
    // beyond the first. Failures are returned apart from the messages, which is why the failed
    // streams expect an empty list. In the last row a broken line costs only itself: the replies
    // on both sides of it are kept.
    const StreamCase cases[] = {
        {"commands, file changes and a reply",
         true,
         Lang::En,
         recording("codex_normal.jsonl"),
         {tool("Command  bash -lc ls", "--- Output (exit code 0) ---\na.txt\nb.txt\n"),
          tool("File  src/main.rs and 2 more", "src/main.rs  (updated)\nnotes.md  (added)\nold.txt  (deleted)"),
          reply("Updated the files.")},
         "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b",
         std::nullopt},
        {"the same in Japanese",
         true,
         Lang::Ja,
         recording("codex_normal.jsonl"),
         {tool("コマンド  bash -lc ls", "--- 出力（終了コード 0） ---\na.txt\nb.txt\n"),
          tool("ファイル  src/main.rs ほか 2 件", "src/main.rs  (更新)\nnotes.md  (追加)\nold.txt  (削除)"),
          reply("Updated the files.")},
         "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b",
         std::nullopt},
        {"the last top failure wins, its JSON message unwrapped", true, Lang::En, recording("codex_failed.jsonl"),
         {}, "0199a1b2-0000-7000-8000-000000000001", "You've hit your usage limit."},
        {"an item error alone is the failure", true, Lang::En, recording("codex_item_error.jsonl"), {},
         "0199a1b2-0000-7000-8000-000000000002", "model not found"},
        {"a numeric thread id and a cut line are skipped; no final line feed", true, Lang::En,
         recording("codex_truncated.jsonl"), {reply("Part one"), reply("no final line feed")}, "first",
         std::nullopt},
    };
    for (const auto& c : cases) expect_parsed(c);
}

TEST(ParseEvents, CodexEvents) {
    // Builds a finished item. The same item under "item.started" yields nothing, so an item is not
    // shown once when it starts and again when it ends.
    auto item = [](const std::string& body) { return R"({"type":"item.completed","item":{)" + body + "}}\n"; };
    // Longer than the 100 characters a title takes from a path; the detail still lists it in full.
    const std::string path150(150, 'p');
    // An error event is reported even beside a reply, but an error item counts only when the
    // stream has no reply. Exit codes are accepted only as whole numbers, so 1.5 and "3" are
    // treated as absent. Blank output with exit code 0 leaves no detail, while with exit code 2
    // the detail says so. A change of unknown kind shows the kind as it came, and one without a
    // kind shows just the path.
    const StreamCase cases[] = {
        {"empty output", true, Lang::En, "", {}, std::nullopt, std::nullopt},
        {"the second string thread id wins", true, Lang::En,
         R"({"type":"thread.started","thread_id":"a"})" "\n" R"({"type":"thread.started","thread_id":"b"})",
         {}, "b", std::nullopt},
        {"an error event beside a reply", true, Lang::En,
         R"({"type":"error","message":" boom "})" "\n" + item(R"("type":"agent_message","text":"hi")"),
         {reply("hi")}, std::nullopt, "boom"},
        {"an item error beside a reply is not reported", true, Lang::En,
         item(R"("type":"error","message":"soft")") + item(R"("type":"agent_message","text":"hi")"),
         {reply("hi")}, std::nullopt, std::nullopt},
        {"a blank reply makes no message", true, Lang::En, item(R"("type":"agent_message","text":"\n ")"), {}},
        {"a failure whose error message is missing", true, Lang::En, R"({"type":"turn.failed","error":{}})", {}},
        {"blank output, exit 0: no detail", true, Lang::En,
         item(R"("type":"command_execution","command":"true","aggregated_output":"  \n","exit_code":0)"),
         {tool("Command  true")}},
        {"blank output, exit 2", true, Lang::En,
         item(R"("type":"command_execution","command":"false","aggregated_output":"","exit_code":2)"),
         {tool("Command  false", "Exit code 2 (no output)")}},
        {"blank output, exit 2, Japanese", true, Lang::Ja,
         item(R"("type":"command_execution","command":"false","exit_code":2)"),
         {tool("コマンド  false", "終了コード 2（出力なし）")}},
        {"output without an exit code", true, Lang::En,
         item(R"("type":"command_execution","command":"ls","aggregated_output":"out")"),
         {tool("Command  ls", "--- Output ---\nout")}},
        {"fractional and text exit codes count as absent", true, Lang::En,
         item(R"("type":"command_execution","command":"a","aggregated_output":"x","exit_code":1.5)") +
             item(R"("type":"command_execution","command":"b","exit_code":"3")"),
         {tool("Command  a", "--- Output ---\nx"), tool("Command  b")}},
        {"a negative exit code", true, Lang::En,
         item(R"("type":"command_execution","aggregated_output":"x","exit_code":-1)"),
         {tool("Command  ", "--- Output (exit code -1) ---\nx")}},
        {"one change, an unknown kind, a missing kind", true, Lang::En,
         item(R"("type":"file_change","changes":[{"path":"a.txt","kind":"add"}])") +
             item(R"("type":"file_change","changes":[{"path":"r","kind":"rename"},{"path":"k"}])"),
         {tool("File  a.txt", "a.txt  (added)"), tool("File  r and 1 more", "r  (rename)\nk")}},
        {"changes that are empty or no array", true, Lang::En,
         item(R"("type":"file_change","changes":[])") + item(R"("type":"file_change","changes":{"path":"x"})"),
         {tool("File  "), tool("File  ")}},
        {"a long path is cut to 100 characters", true, Lang::En,
         item(R"("type":"file_change","changes":[{"path":")" + path150 + R"(","kind":"update"}])"),
         {tool("File  " + std::string(100, 'p') + "…", path150 + "  (updated)")}},
        {"items without a type and unknown events", true, Lang::En,
         item(R"("text":"x")") + R"({"type":"item.started","item":{"type":"agent_message","text":"x"}})", {}},
        {"a Claude stream read as Codex makes nothing", true, Lang::En, recording("claude_tools.jsonl"), {}},
        {"a Codex stream read as Claude makes nothing", false, Lang::En, recording("codex_normal.jsonl"), {}},
    };
    for (const auto& c : cases) expect_parsed(c);
}

// Both helpers count characters, not bytes, and the limit applies before the marker or ellipsis is
// added.
TEST(TextHelpers, ClipAndTruncateCountCharacters) {
    const std::string marker_en = "\n\n… (too long, so this is cut short)";
    const std::string marker_ja = "\n\n…（長いので省略しました）";
    std::string kana6000;
    // 6000 characters of three bytes each, so 18000 bytes. A limit on bytes would cut this text,
    // which is exactly as long as allowed.
    for (int i = 0; i < 6000; ++i) kana6000 += "あ";
    EXPECT_EQ(clip(kana6000, Lang::En), kana6000);
    EXPECT_EQ(clip(kana6000 + "い", Lang::Ja), kana6000 + marker_ja);
    EXPECT_EQ(clip(std::string(6001, 'a'), Lang::En), std::string(6000, 'a') + marker_en);
    EXPECT_EQ(clip("", Lang::En), "");

    struct Case {
        std::string text;
        std::size_t n;
        std::string want;
    };
    // Text as long as the limit stays unchanged. With a limit of 0 any text at all shrinks to "…",
    // while empty text stays empty. An emoji of four bytes counts as one character.
    const Case cases[] = {
        {"abc", 3, "abc"}, {"abcd", 3, "abc…"}, {"日本語です", 3, "日本語…"}, {"", 0, ""}, {"a", 0, "…"},
        {"😀😀", 1, "😀…"},
    };
    for (const auto& c : cases) EXPECT_EQ(truncate(c.text, c.n), c.want) << c.text;
}

TEST(TextHelpers, ReadableError) {
    struct Case {
        std::string raw, want;
    };
    // The lookup goes to error.message first, then to message, and last to the trimmed input. A
    // blank error.message is still an answer, so the result is empty and not the raw JSON. An
    // "error" that is no object is skipped in favour of "message". Arrays and JSON cut in the
    // middle are shown as they came.
    const Case cases[] = {
        {"  plain failure \n", "plain failure"},
        {R"({"error":{"message":" inner "}})", "inner"},
        {R"({"error":{"message":"  "}})", ""},
        {R"({"message":"outer","error":{"code":1}})", "outer"},
        {R"({"error":"text","message":"outer"})", "outer"},
        {R"( {"other":1} )", R"({"other":1})"},
        {R"(["message"])", R"(["message"])"},
        {R"({"message":"cut)", R"({"message":"cut)"},
        {"\u3000全角の空白\u3000", "全角の空白"},
    };
    for (const auto& c : cases) EXPECT_EQ(readable_error(c.raw), c.want) << c.raw;
}

TEST(TextHelpers, BlockTextAndFileChangeLines) {
    // Only objects whose "text" is a string count: the number 3, the image without text and the
    // bare "c" are all left out, and the order is kept.
    auto blocks = json::Json::parse(R"([{"text":"a"},{"type":"image"},{"text":3},{"text":"b"},"c"])");
    EXPECT_EQ(block_text(blocks), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(block_text(json::Json::object()).empty());

    // A missing path or kind leaves its part empty. Even {} yields a line, an empty one, so there
    // is one line per change.
    auto changes = json::Json::parse(R"([{"path":"a","kind":"delete"},{"kind":"add"},{}])");
    EXPECT_EQ(codex_file_change_message(changes, Lang::Ja), (std::vector<std::string>{"a  (削除)", "  (追加)", ""}));
}

}  // namespace
}  // namespace vk::chat
