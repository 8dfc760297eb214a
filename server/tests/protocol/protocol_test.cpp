/*
 * Checks both directions of the JSON protocol: parsing client text into typed messages, and
 * writing server messages as text. On the way in, a table pins the exact wording of refusals, and
 * a helper parses a text and takes the expected kind out of the variant so that its fields can be
 * compared. On the way out, messages are built, written with to_text and compared as whole
 * strings, so field order, nulls and escapes all count.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "protocol/client_msg.h"
#include "protocol/server_msg.h"

namespace vk::protocol {
namespace {

// The order counts, since the refusal of an unknown tag lists the tags in this order and is
// compared as a whole.
const std::string kTagList =
    "`create`, `attach`, `scrollback_request`, `search`, `copy_range`, `detach`, `resize`, `kill`, `ping`";

// text is what the client sends; description is the full wording expected from outermost(), not a
// part of it.
struct Refusal {
    std::string text;
    std::string description;
};

TEST(ClientMsgParse, RefusalsDescribeTheFault) {
    // Numbers fail in two ways. A whole number out of range is an invalid value, such as 70000 or
    // -1 for u16. One written with a point or exponent is an invalid type, so 1e2 is refused
    // though it equals 100. 18446744073709551616 is one more than the largest u64, is read as
    // floating point and so becomes an invalid type too. A wrong type is reported before a missing
    // field: cols "a" without rows complains about cols. since_seq refuses null, unlike optional
    // fields such as cwd.
    const Refusal cases[] = {
        // JSON syntax and the outer value carry a position.
        {"", "EOF while parsing a value at line 1 column 0"},
        {" \t\r\n  ", "EOF while parsing a value at line 2 column 2"},
        {"{\"type\":\"ping\"", "EOF while parsing an object at line 1 column 14"},
        {"{\"type\":\"ping\"} x", "trailing characters at line 1 column 16"},
        {"{\"type\":\"ping\"}{}", "trailing characters at line 1 column 15"},
        {"[\"ping\"]", "invalid type: sequence, expected internally tagged enum ClientMsg at line 1 column 8"},
        {"\"ping\"", "invalid type: string \"ping\", expected internally tagged enum ClientMsg at line 1 column 6"},
        {"7", "invalid type: integer `7`, expected internally tagged enum ClientMsg at line 1 column 1"},
        {"null", "invalid type: null, expected internally tagged enum ClientMsg at line 1 column 4"},
        {"true", "invalid type: boolean `true`, expected internally tagged enum ClientMsg at line 1 column 4"},
        {"{\"ts\":1}", "missing field `type` at line 1 column 8"},
        {"{\"type\":5}", "invalid type: integer `5`, expected variant identifier at line 1 column 9"},
        {"{\"type\":null}", "invalid type: null, expected variant identifier at line 1 column 12"},
        {"{\"type\":\"Ping\"}", "unknown variant `Ping`, expected one of " + kTagList + " at line 1 column 14"},
        {"{\"type\":\"ping\",\"type\":\"ping\"}", "duplicate field `type` at line 1 column 21"},
        // The fields of a variant carry none.
        {R"({"type":"create","cols":80})", "missing field `rows`"},
        {R"({"type":"create","rows":24})", "missing field `cols`"},
        {R"({"type":"create","cols":"a"})", "invalid type: string \"a\", expected u16"},
        {R"({"type":"create","cols":70000,"rows":24})", "invalid value: integer `70000`, expected u16"},
        {R"({"type":"create","cols":-1,"rows":24})", "invalid value: integer `-1`, expected u16"},
        {R"({"type":"create","cols":80.5,"rows":24})", "invalid type: floating point `80.5`, expected u16"},
        {R"({"type":"create","cols":1e2,"rows":24})", "invalid type: floating point `100.0`, expected u16"},
        {R"({"type":"create","cols":null,"rows":24})", "invalid type: null, expected u16"},
        {R"({"type":"create","cols":80,"rows":24,"cmd":"ls"})", "invalid type: string \"ls\", expected a sequence"},
        {R"({"type":"create","cols":80,"rows":24,"cmd":["ls",1]})", "invalid type: integer `1`, expected a string"},
        {R"({"type":"create","cols":80,"rows":24,"cwd":true})", "invalid type: boolean `true`, expected a string"},
        {R"({"type":"create","cols":80,"rows":24,"name":{}})", "invalid type: map, expected a string"},
        {R"({"type":"create","cols":80,"rows":24,"grid_scroll":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"type":"attach","session_id":"x","grid_scroll":"true"})",
         "invalid type: string \"true\", expected a boolean"},
        {R"({"type":"attach"})", "missing field `session_id`"},
        {R"({"type":"attach","session_id":null})", "invalid type: null, expected a string"},
        {R"({"type":"attach","session_id":"x","since_seq":null})", "invalid type: null, expected u64"},
        {R"({"type":"attach","session_id":"x","since_seq":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"type":"attach","session_id":"x","since_seq":18446744073709551616})",
         "invalid type: floating point `18446744073709551616.0`, expected u64"},
        {R"({"type":"attach","session_id":"x","rows":65536})", "invalid value: integer `65536`, expected u16"},
        {R"({"type":"scrollback_request","from_line":2147483648,"lines":1})",
         "invalid value: integer `2147483648`, expected i32"},
        {R"({"type":"scrollback_request","from_line":-2147483649,"lines":1})",
         "invalid value: integer `-2147483649`, expected i32"},
        {R"({"type":"scrollback_request","lines":1})", "missing field `from_line`"},
        {R"({"type":"search","from_line":0})", "missing field `query`"},
        {R"({"type":"search","query":"a","from_line":null})", "invalid type: null, expected i32"},
        {R"({"type":"copy_range","start_line":0,"start_col":0,"end_line":0})", "missing field `end_col`"},
        {R"({"type":"resize","cols":80,"cols":81,"rows":1})", "duplicate field `cols`"},
        {R"({"type":"kill","session_id":5})", "invalid type: integer `5`, expected a string"},
        {R"({"type":"ping","ts":-5})", "invalid value: integer `-5`, expected u64"},
        {R"({"type":"ping","ts":"5"})", "invalid type: string \"5\", expected u64"},
        // The first faulty field in the client's order is the one reported.
        {R"({"type":"create","rows":"x","cols":"y"})", "invalid type: string \"x\", expected u16"},
    };
    for (const auto& c : cases) {
        auto r = ClientMsg::parse(c.text);
        // This must stop the test, because reading error() from a parse that succeeded would be
        // invalid.
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().outermost(), c.description) << c.text;
    }
}

TEST(ClientMsgParse, QuotedClientTextIsBounded) {
    // Far longer than the limit checked below, and tried in both places where a refusal quotes the
    // client: a field's value and the tag.
    std::string huge(100000, 'x');
    for (const std::string& text : {R"({"type":"create","rows":1,"cols":")" + huge + "\"}",
                                    R"({"type":")" + huge + "\"}"}) {
        auto r = ClientMsg::parse(text);
        ASSERT_FALSE(r);
        // The limit covers the whole description, so it leaves room for the fixed wording around
        // the quote, including the list of tags for the second text.
        EXPECT_LT(r.error().outermost().size(), 600u);
        // The ellipsis right after the text shows that the quote was cut and marked, not left out.
        EXPECT_NE(r.error().outermost().find("xxxx…"), std::string::npos);
    }
    // A cut never splits a character.
    std::string wide;
    // Each of these characters takes three bytes in UTF-8, so the text is 600 bytes long and a cut
    // at a fixed byte count could fall inside one.
    for (int i = 0; i < 200; ++i) wide += "日";
    auto r = ClientMsg::parse(R"({"type":")" + wide + "\"}");
    ASSERT_FALSE(r);
    // A whole character, the ellipsis and the closing backquote must stand together; a split
    // character would leave stray bytes before the ellipsis.
    EXPECT_NE(r.error().outermost().find("日…`"), std::string::npos);
}

// Returns a copy of the message, since the parse result ends with this call. A refusal or another
// kind of message records a failure and gives a default T, so the caller can go on, though its
// later checks may then fail as well.
template <class T>
T parsed_as(const std::string& text) {
    auto r = ClientMsg::parse(text);
    EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().outermost());
    if (!r) return T{};
    // get_if gives nullptr when the variant holds another kind, which the next line reports
    // together with the text.
    const T* m = std::get_if<T>(&r->kind);
    EXPECT_NE(m, nullptr) << text;
    return m ? *m : T{};
}

TEST(ClientMsgParse, CreateFieldsOptionalAndNull) {
    // type comes last here, so the parser cannot depend on reading the tag before the fields.
    // Whitespace around the object is allowed.
    auto bare = parsed_as<ClientMsg::Create>(" \n{\"rows\":24,\"cols\":80,\"type\":\"create\"}\r\n\t ");
    EXPECT_EQ(bare.cols, 80);
    EXPECT_EQ(bare.rows, 24);
    EXPECT_FALSE(bare.account_id || bare.cwd || bare.cmd || bare.name || bare.mode || bare.grid_scroll);

    // Parsing checks the type and not the sense of a value: cols 0 passes, and mode keeps GRID in
    // the letters it came in. The unknown field foo is skipped with everything nested in it.
    auto full = parsed_as<ClientMsg::Create>(
        R"({"type":"create","account_id":"acc","cols":0,"rows":5000,"cwd":"/tmp","cmd":["sh","-c","echo hi"],)"
        R"("name":"n","mode":"GRID","grid_scroll":true,"foo":{"deep":[1,2,{"x":null}]}})");
    EXPECT_EQ(full.account_id, "acc");
    EXPECT_EQ(full.cols, 0);
    EXPECT_EQ(full.rows, 5000);
    EXPECT_EQ(full.cwd, "/tmp");
    EXPECT_EQ(full.cmd, (std::vector<std::string>{"sh", "-c", "echo hi"}));
    EXPECT_EQ(full.name, "n");
    EXPECT_EQ(full.mode, "GRID");
    EXPECT_EQ(full.grid_scroll, true);

    // For these fields null means the same as leaving them out. cols is required here and refuses
    // null, as the table of refusals shows.
    auto nulls = parsed_as<ClientMsg::Create>(
        R"({"type":"create","account_id":null,"cols":1,"rows":1,"cwd":null,"cmd":null,"name":null,"mode":null})");
    EXPECT_FALSE(nulls.account_id || nulls.cwd || nulls.cmd || nulls.name || nulls.mode);
    // An empty list is not the same as no list: an absent cmd would compare unequal to an empty
    // vector.
    EXPECT_EQ(parsed_as<ClientMsg::Create>(R"({"type":"create","cols":1,"rows":1,"cmd":[]})").cmd,
              std::vector<std::string>{});
}

TEST(ClientMsgParse, AttachDefaultsAndWidths) {
    auto bare = parsed_as<ClientMsg::Attach>(R"({"type":"attach","session_id":"abc"})");
    EXPECT_EQ(bare.session_id, "abc");
    // A since_seq left out becomes 0, but an explicit null is refused, so the two are not
    // interchangeable.
    EXPECT_EQ(bare.since_seq, 0u);
    EXPECT_FALSE(bare.cols || bare.rows || bare.mode || bare.grid_scroll);

    // 18446744073709551615 is the largest u64 and has to arrive exactly; a detour through a double
    // would round it up by one. 65535 is the largest u16, and one more is refused.
    auto some = parsed_as<ClientMsg::Attach>(
        R"({"type":"attach","session_id":"abc","since_seq":18446744073709551615,"cols":65535,"rows":null,)"
        R"("grid_scroll":false})");
    EXPECT_EQ(some.since_seq, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(some.cols, 65535);
    EXPECT_FALSE(some.rows);
    EXPECT_EQ(some.grid_scroll, false);
}

TEST(ClientMsgParse, GridRequestsResizeKillPingDetach) {
    // The smallest i32 is accepted; the table of refusals holds the number just below it.
    auto sb = parsed_as<ClientMsg::ScrollbackRequest>(R"({"type":"scrollback_request","from_line":-2147483648,"lines":9})");
    EXPECT_EQ(sb.from_line, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(sb.lines, 9);

    // from_line may be left out of a search and is then 0, while scrollback_request insists on it.
    // direction is kept as the client wrote it.
    auto search = parsed_as<ClientMsg::Search>(R"({"type":"search","query":"needle","direction":"Backward"})");
    EXPECT_EQ(search.query, "needle");
    EXPECT_EQ(search.from_line, 0);
    EXPECT_EQ(search.direction, "Backward");

    auto copy = parsed_as<ClientMsg::CopyRange>(
        R"({"type":"copy_range","start_line":-3,"start_col":1,"end_line":2147483647,"end_col":4})");
    EXPECT_EQ(copy.start_line, -3);
    EXPECT_EQ(copy.start_col, 1);
    EXPECT_EQ(copy.end_line, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(copy.end_col, 4);

    auto resize = parsed_as<ClientMsg::Resize>(R"({"type":"resize","cols":100,"rows":30})");
    EXPECT_EQ(resize.cols, 100);
    EXPECT_EQ(resize.rows, 30);

    EXPECT_EQ(parsed_as<ClientMsg::Kill>(R"({"type":"kill","session_id":"z"})").session_id, "z");
    EXPECT_FALSE(parsed_as<ClientMsg::Ping>(R"({"type":"ping"})").ts);
    EXPECT_FALSE(parsed_as<ClientMsg::Ping>(R"({"type":"ping","ts":null})").ts);
    EXPECT_EQ(parsed_as<ClientMsg::Ping>(R"({"type":"ping","ts":5})").ts, 5u);
    // The fields of detach are not checked: a numeric session_id, which kill refuses, passes here.
    // The call needs no further check because parsed_as itself records a wrong kind.
    parsed_as<ClientMsg::Detach>(R"({"type":"detach","session_id":1,"anything":[{}]})");
}

struct Written {
    ServerMsg msg;
    std::string text;
};

TEST(ServerMsgText, EveryKindInItsFieldOrder) {
    // Empty values are written as null and not left out, as in exit and pong. In clipboard_data
    // the quote, the backslash and common control characters get short escapes, other control
    // characters take the four-digit form, and 0x7f and Japanese text pass as they are. A byte
    // that is not UTF-8 turns into U+FFFD, as in the title. A default search result counts as
    // complete. The last text uses the raw-string delimiter x because the message itself contains
    // a closing bracket followed by a quote.
    const Written cases[] = {
        {ServerMsg::Welcome{1, "velkaro", {"raw"}},
         R"({"type":"welcome","protocol":1,"server":"velkaro","features":["raw"]})"},
        {ServerMsg::Welcome{1, "velkaro", {"raw", "grid"}},
         R"({"type":"welcome","protocol":1,"server":"velkaro","features":["raw","grid"]})"},
        {ServerMsg::Attached{"0b6f3c1e-0000-4000-8000-000000000001", 80, 24, 18446744073709551615ull, true, 12,
                             "running", "raw", 0, 0},
         R"({"type":"attached","session_id":"0b6f3c1e-0000-4000-8000-000000000001","cols":80,"rows":24,)"
         R"("seq":18446744073709551615,"truncated":true,"replay_bytes":12,"status":"running","mode":"raw",)"
         R"("grid_epoch":0,"history_lines":0})"},
        {ServerMsg::Resync{42, false}, R"({"type":"resync","from_seq":42,"truncated":false})"},
        {ServerMsg::Exit{0, std::nullopt}, R"({"type":"exit","code":0,"signal":null})"},
        {ServerMsg::Exit{}, R"({"type":"exit","code":null,"signal":null})"},
        {ServerMsg::Pong{}, R"({"type":"pong","ts":null})"},
        {ServerMsg::Pong{5}, R"({"type":"pong","ts":5})"},
        {ServerMsg::Clipboard{"store", "x"}, R"({"type":"clipboard","kind":"store","text":"x"})"},
        {ServerMsg::ClipboardData{"a\"b\\c\n\r\t\b\f\x01\x1f\x7f 日本"},
         "{\"type\":\"clipboard_data\",\"text\":\"a\\\"b\\\\c\\n\\r\\t\\b\\f\\u0001\\u001f\x7f 日本\"}"},
        {ServerMsg::SearchResult{{{-1, 0, 3}, {2, 65535, 65535}}, true},
         R"({"type":"search_result","matches":[[-1,0,3],[2,65535,65535]],"complete":true})"},
        {ServerMsg::SearchResult{}, R"({"type":"search_result","matches":[],"complete":true})"},
        {ServerMsg::Title{"bad \xff byte"}, "{\"type\":\"title\",\"title\":\"bad \xef\xbf\xbd byte\"}"},
        {ServerMsg::Bell{}, R"({"type":"bell"})"},
        {ServerMsg::Error{"bad_session_id", "x\"y"}, R"({"type":"error","code":"bad_session_id","message":"x\"y"})"},
        {ServerMsg::Notice{"session_unsaved", "a\"b"},
         R"({"type":"notice","code":"session_unsaved","message":"a\"b"})"},
        {session_unsaved_notice(Lang::Ja, "No space left on device (os error 28)"),
         R"({"type":"notice","code":"session_unsaved","message":"このセッションを記録できませんでした。)"
         R"x(サーバーを再起動すると戻りません: No space left on device (os error 28)"})x"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.msg.to_text(), c.text);
}

TEST(ServerMsgText, LocalisedErrorsFollowTheLanguage) {
    struct Case {
        // A pointer to the function that builds the message, so one loop can call each builder in
        // both languages.
        ServerMsg (*make)(Lang);
        const char* code;
        const char* ja;
        const char* en;
    };
    const Case cases[] = {
        {not_attached_error, "not_attached", "セッションに接続していません", "Not attached to a session"},
        {grid_only_error, "grid_only", "この操作は grid モードでのみ使えます",
         "This operation is only available in grid mode"},
        {grid_unsupported_error, "grid_unsupported", "このセッションではグリッドを提供できません",
         "This session cannot provide a grid"},
        {grid_locked_error, "grid_locked", "グリッドの状態を取得できません", "Could not read the grid state"},
    };
    // The code stays the same in both languages and only the message changes, so a client can act
    // on the code without reading the text.
    for (const auto& c : cases) {
        EXPECT_EQ(c.make(Lang::Ja).to_text(),
                  std::string(R"({"type":"error","code":")") + c.code + R"(","message":")" + c.ja + "\"}");
        EXPECT_EQ(c.make(Lang::En).to_text(),
                  std::string(R"({"type":"error","code":")") + c.code + R"(","message":")" + c.en + "\"}");
    }
}

}  // namespace
}  // namespace vk::protocol
