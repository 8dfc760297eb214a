/*
 * Drives a real server over websockets and checks what a grid attachment is sent: the first full
 * frame, later changed rows, history, search, copy, side messages and the exit. A test usually
 * starts a shell script that prints, waits in `read` and prints again, so that a typed newline
 * decides when output appears. GridClient applies incoming frames to a model screen, and the
 * assertions look at that screen, the decoded frames or the JSON texts. The parameterised tests
 * run once per grid mode, each with its own server; the last two tests fix the mode themselves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grid_client.h"
#include "support/temp_dir.h"

namespace vk::test {
namespace {

// Writes a byte as two lowercase digits, high half first, so ESC (0x1b) becomes 1b. This is the
// form `od -An -tx1` gives once `tr` has taken the spaces out, which lets a test look for an
// answer on the screen without its control bytes acting on the terminal.
std::string hex_of(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, because a negative char would give a negative index after the shift.
    for (unsigned char b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

// Shell pieces: `answer N LABEL` sends the query before it, reads the N bytes
// of the answer from the terminal and prints them in hex after LABEL.
std::string with_answer_reader(const std::string& body) {
    // In canonical mode `head` would get nothing until a newline, and the answers have none; with
    // echo on, the answer would also be drawn on the screen. N must be the exact length: a larger
    // one leaves `head` waiting, a smaller one leaves bytes for the next read.
    return "stty -icanon -echo; answer() { r=$(head -c $1 | od -An -tx1 | tr -d ' \\n'); printf '%s:%s\\n' $2 \"$r\"; "
           "}; " +
           body;
}

class GridAttach : public ::testing::TestWithParam<const char*> {
protected:
    bool lazy() const { return std::string(GetParam()) == "lazy"; }
    ServerProcess server{grid_server(GetParam())};
};

TEST_P(GridAttach, AttachedDescribesTheFirstFullFrame) {
    GridClient c(server);
    EXPECT_EQ(c.view.welcome["features"], Json::array({"raw", "grid"}));
    ASSERT_TRUE(c.create(sh("printf 'hello grid'; exec cat"), 90, 20));
    const Json& a = c.view.attached;
    EXPECT_EQ(a["mode"], "grid");
    EXPECT_EQ(a["status"], "running");
    EXPECT_EQ(a["cols"], 90);
    EXPECT_EQ(a["rows"], 20);
    EXPECT_EQ(a["grid_epoch"], 1);
    EXPECT_EQ(a["history_lines"], 0);
    EXPECT_EQ(a["truncated"], false);
    ASSERT_FALSE(c.view.frames.empty());
    const Frame& first = c.view.frames[0];
    EXPECT_EQ(first.kind, FrameKind::Full);
    EXPECT_EQ(first.columns, 90);
    EXPECT_EQ(first.epoch, 1u);
    // The message and the frame must agree: `seq` is that of the first frame, `replay_bytes` its
    // length as received.
    EXPECT_EQ(a["seq"], first.seq);
    EXPECT_EQ(a["replay_bytes"], c.view.sizes[0]);
    // create() returns after the first frame, which may predate the output, hence the wait.
    EXPECT_TRUE(c.view.until_screen(*c.ws, "hello grid")) << c.view.screen();

    // A second client of the same session starts from the current screen.
    GridClient other(server);
    ASSERT_TRUE(other.attach(c.view.session_id()));
    EXPECT_EQ(other.view.frames.at(0).kind, FrameKind::Full);
    EXPECT_EQ(other.view.attached["seq"], other.view.frames[0].seq);
    EXPECT_NE(other.view.screen().find("hello grid"), std::string::npos);
}

TEST_P(GridAttach, ChangedRowsOnlyAndNothingForOutputThatChangesNothing) {
    GridClient c(server);
    ASSERT_TRUE(c.create(sh("stty -echo; printf A; read x; printf '\\rA'; read x; printf B; exec cat")));
    // The newline in the needle pins the end of the row, as screen() trims trailing blanks: "A\n"
    // fits a row ending in A, but not AB.
    ASSERT_TRUE(c.view.until_screen(*c.ws, "A\n"));
    const std::size_t before = c.view.frames.size();
    // The first line redraws the same A over itself; the second adds B.
    ASSERT_TRUE(c.type("\n"));
    ASSERT_TRUE(c.type("\n"));
    ASSERT_TRUE(c.view.until_screen(*c.ws, "AB\n")) << c.view.screen();
    // `before` was taken with A already on the screen, so the frame for B is the one addition; a
    // frame for the redraw would make it two.
    ASSERT_EQ(c.view.frames.size(), before + 1) << "a frame went out for output that changed nothing";
    const Frame& f = c.view.frames.back();
    EXPECT_EQ(f.kind, FrameKind::Rows);
    ASSERT_EQ(f.rows.size(), 1u);
    EXPECT_EQ(f.rows[0].index, 0u);
    for (std::size_t i = 1; i < c.view.frames.size(); ++i) EXPECT_GT(c.view.frames[i].seq, c.view.frames[i - 1].seq);
}

TEST_P(GridAttach, ResizeGivesOtherWatchersAFullFrameAtOnce) {
    GridClient watcher(server);
    ASSERT_TRUE(watcher.create(sh("printf 'idle here'; exec cat")));
    ASSERT_TRUE(watcher.view.until_screen(*watcher.ws, "idle here"));
    GridClient resizer(server);
    ASSERT_TRUE(resizer.attach(watcher.view.session_id()));
    ASSERT_TRUE(resizer.send({{"type", "resize"}, {"cols", 60}, {"rows", 15}}));
    // GridView takes the row count from an `attached` message, not from frames, so the model is
    // told the new size before more frames are applied.
    watcher.view.model.resize(60, 15);
    // The program prints nothing after the resize.
    ASSERT_TRUE(watcher.view.until(*watcher.ws, [](const GridView& v) {
        return v.frames.back().kind == FrameKind::Full && v.frames.back().columns == 60;
    }));
    EXPECT_NE(watcher.view.screen().find("idle here"), std::string::npos);
}

TEST_P(GridAttach, TitleBellAndClipboardReachTheClient) {
    GridClient c(server);
    // The script waits for a newline first: messages that came while create() was still reading
    // would count as already seen, and until_text would pass them over.
    ASSERT_TRUE(c.create(sh("stty -echo; read x; printf '\\033]2;my title\\007\\007\\033]52;c;aGVsbG8=\\007'; "
                            "printf '\\033]0;\\007'; exec cat")));
    ASSERT_TRUE(c.type("\n"));
    auto title = c.view.until_text(*c.ws, "title");
    ASSERT_TRUE(title);
    EXPECT_EQ(*title, Json({{"type", "title"}, {"title", "my title"}}));
    // until_text stops reading at its match and the next call looks at later messages only, so
    // this chain also checks the order: title, bell, clipboard, title.
    ASSERT_TRUE(c.view.until_text(*c.ws, "bell"));
    auto clip = c.view.until_text(*c.ws, "clipboard");
    ASSERT_TRUE(clip);
    EXPECT_EQ(*clip, Json({{"type", "clipboard"}, {"kind", "store"}, {"text", "hello"}}));
    title = c.view.until_text(*c.ws, "title");
    ASSERT_TRUE(title);
    EXPECT_EQ((*title)["title"], "");
}

// The counts given to `answer` are the lengths of the expected replies: the colour reply is 24
// bytes, ESC [8;24;80t is 10 and, after the resize, ESC [8;30;100t is 11.
TEST_P(GridAttach, ColourAndSizeQueriesAreAnsweredAndFollowResizes) {
    GridClient c(server);
    ASSERT_TRUE(c.create(sh(with_answer_reader(
        "read x; printf '\\033]11;?\\007'; answer 24 BG; printf '\\033[18t'; answer 10 SZ; "
        "read x; printf '\\033[18t'; answer 11 SZ2; exec cat"))));
    ASSERT_TRUE(c.type("\n"));
    ASSERT_TRUE(c.view.until_screen(*c.ws, "SZ:" + hex_of("\x1b[8;24;80t"))) << c.view.screen();
    // The script prints BG before SZ, so it needs no wait of its own.
    EXPECT_NE(c.view.screen().find("BG:" + hex_of("\x1b]11;rgb:0202/0202/0202\x07")), std::string::npos)
        << c.view.screen();
    ASSERT_TRUE(c.send({{"type", "resize"}, {"cols", 100}, {"rows", 30}}));
    c.view.model.resize(100, 30);
    // Typed after the resize on the same connection, so the script's second query comes once the
    // new size has been asked for.
    ASSERT_TRUE(c.type("\n"));
    ASSERT_TRUE(c.view.until_screen(*c.ws, "SZ2:" + hex_of("\x1b[8;30;100t"))) << c.view.screen();
    EXPECT_EQ(c.view.model.columns, 100);
}

TEST_P(GridAttach, HistoryFramesSearchAndCopy) {
    GridClient c(server);
    ASSERT_TRUE(c.create(sh("i=0; while [ $i -lt 60 ]; do echo \"row $i\"; i=$((i+1)); done; printf END; exec cat")));
    ASSERT_TRUE(c.view.until_screen(*c.ws, "END"));
    // Sixty rows and END on a screen of 24: 37 lines went into history.
    GridClient v(server);
    ASSERT_TRUE(v.attach(c.view.session_id()));
    ASSERT_EQ(v.view.attached["history_lines"], 37);

    struct Case {
        int from, lines;
        // Line the returned frame must start at, once `from` has been brought into the history.
        int base;
        std::vector<std::string> rows;  // empty: no frame at all
    };
    const Case cases[] = {
        {0, 200, -1, {"row 36"}},
        {-37, 200, -37, {"row 0", "row 1"}},
        {-100, 200, -37, {"row 0"}},
        {-2147483647 - 1, 65535, -37, {"row 0"}},
        {-5, 2, -5, {"row 32", "row 33"}},
        {-3, 0, 0, {}},
    };
    for (const Case& k : cases) {
        const std::size_t before = v.view.frames.size();
        ASSERT_TRUE(v.send({{"type", "scrollback_request"}, {"from_line", k.from}, {"lines", k.lines}}));
        // The pong comes after anything the request produced, so an unchanged count means that no
        // frame was sent, not that one is late.
        ASSERT_TRUE(v.fence());
        if (k.rows.empty()) {
            EXPECT_EQ(v.view.frames.size(), before) << k.from;
            continue;
        }
        ASSERT_EQ(v.view.frames.size(), before + 1) << k.from;
        const Frame& f = v.view.frames.back();
        EXPECT_EQ(f.kind, FrameKind::History);
        EXPECT_EQ(f.base_line, k.base);
        // The rows end at line -1 however many were asked for: from -37 with 200 asked, 37 come;
        // from -5 with 2 asked, 2 come.
        EXPECT_EQ(f.rows.size(), static_cast<std::size_t>(std::min(-k.base, k.lines))) << k.from;
        for (std::size_t i = 0; i < k.rows.size(); ++i) {
            std::string text = v.view.model.history.at(k.base + static_cast<int>(i)).text;
            while (!text.empty() && text.back() == ' ') text.pop_back();
            EXPECT_EQ(text, k.rows[i]) << k.from;
        }
    }

    // ASSERT macros need a function returning void, so failures are noted with EXPECT and a null
    // Json is returned, which then fails the comparisons below.
    const auto search = [&](const Json& msg) {
        EXPECT_TRUE(v.send(msg));
        auto r = v.view.until_text(*v.ws, "search_result");
        EXPECT_TRUE(r);
        return r ? *r : Json();
    };
    // Backward from the top of the screen reaches the oldest history line.
    Json back = search({{"type", "search"}, {"query", "row 1"}, {"from_line", 0}, {"direction", "backward"}});
    Json want = Json::array();
    // Backward matches come newest first. "row 1" also begins rows 10 to 19, so row 19 (line -18)
    // leads and row 1 (line -36) ends the list. They start at column 0, and the 5 fits the five
    // characters of the query.
    for (int row : {19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 1}) want.push_back({row - 37, 0, 5});
    EXPECT_EQ(back["matches"], want);
    EXPECT_EQ(back["complete"], true);
    // No from_line is line 0; any direction but "backward" is forward.
    Json fwd = search({{"type", "search"}, {"query", "row 5"}, {"direction", "Backward"}});
    want = Json::array();
    for (int row = 50; row < 60; ++row) want.push_back({row - 37, 0, 5});
    EXPECT_EQ(fwd["matches"], want);
    Json none = search({{"type", "search"}, {"query", ""}, {"from_line", -100}});
    EXPECT_EQ(none["matches"], Json::array());

    const auto copy = [&](int sl, int sc, int el, int ec) {
        EXPECT_TRUE(v.send({{"type", "copy_range"}, {"start_line", sl}, {"start_col", sc}, {"end_line", el},
                            {"end_col", ec}}));
        auto r = v.view.until_text(*v.ws, "clipboard_data");
        EXPECT_TRUE(r);
        return r ? (*r)["text"].get<std::string>() : std::string();
    };
    EXPECT_EQ(copy(-37, 0, -36, 79), "row 0\nrow 1");
    // The start lies before the oldest line, so it moves to the beginning of line -37 and its
    // column 40 is dropped. The end column is inclusive: columns 0 to 2 give "row".
    EXPECT_EQ(copy(-100000, 40, -36, 2), "row 0\nrow");
    EXPECT_EQ(copy(20, 0, 2147483647, 65535), "row 57\nrow 58\nrow 59\nEND");
}

TEST_P(GridAttach, LastScreenArrivesBeforeExit) {
    GridClient c(server);
    ASSERT_TRUE(c.create(sh("stty -echo; read x; printf 'last words'; exit 3")));
    ASSERT_TRUE(c.type("\n"));
    // Reading stops at the exit message, so the text can be on the model screen only if its frame
    // came first.
    ASSERT_TRUE(c.view.until_exit(*c.ws));
    EXPECT_EQ((*c.view.exit)["code"], 3);
    EXPECT_NE(c.view.screen().find("last words"), std::string::npos) << c.view.screen();

    // Attaching to the exited session: its last screen, then exit at once.
    GridClient late(server);
    // attach() waits for a frame as well as `attached`, so success here means the exited session
    // still sent its screen.
    ASSERT_TRUE(late.attach(c.view.session_id()));
    EXPECT_EQ(late.view.attached["status"], "exited");
    EXPECT_NE(late.view.screen().find("last words"), std::string::npos);
    ASSERT_TRUE(late.view.until_exit(*late.ws));
    EXPECT_EQ((*late.view.exit)["code"], 3);
}

// The size tells who answered: the raw client claims 11 rows and 22 columns, the grid says 24 and
// 80. The script's last part repeats its query until something answers, giving each try a second;
// --foreground lets `head` read the terminal under `timeout`.
TEST_P(GridAttach, ProgramGetsOneAnswerWhateverClientsWatch) {
    GridClient g(server);
    ASSERT_TRUE(g.create(sh(with_answer_reader(
        "read x; printf '\\033[18t'; answer 10 FIRST; read y; printf 'REST:%s\\n' \"$y\"; read x; "
        "while :; do printf '\\033[18t'; r=$(timeout --foreground 1 head -c 10 | od -An -tx1 | tr -d ' \\n'); "
        "[ -n \"$r\" ] && break; done; printf 'AGAIN:%s\\n' \"$r\"; exec cat"))));
    const std::string id = g.view.session_id();

    // A raw client's own terminal answers what it is shown; the grid keeps quiet.
    auto raw = connect(server);
    ASSERT_TRUE(raw->next_json().value("type", "") == "welcome");
    ASSERT_TRUE(raw->send_json({{"type", "attach"}, {"session_id", id}, {"since_seq", 1000000}}));
    ASSERT_EQ(raw->next_json().value("mode", ""), "raw");
    ASSERT_TRUE(g.type("\n"));
    // A message may hold just part of the query, so the bytes are gathered before the search.
    std::string seen;
    while (seen.find("\x1b[18t") == std::string::npos) {
        auto m = raw->next();
        ASSERT_TRUE(m) << "the query never reached the raw client";
        if (m->binary) seen += m->data;
    }
    ASSERT_TRUE(raw->send_binary("\x1b[8;11;22t"));
    ASSERT_TRUE(g.view.until_screen(*g.ws, "FIRST:" + hex_of("\x1b[8;11;22t"))) << g.view.screen();
    // Nothing else reached the program.
    ASSERT_TRUE(g.type("end\n"));
    ASSERT_TRUE(g.view.until_screen(*g.ws, "REST:")) << g.view.screen();
    // A second answer would still be waiting in the terminal's input, and `read y` would take it
    // in front of "end"; the row must therefore be exactly REST:end.
    EXPECT_NE(g.view.screen().find("REST:end\n"), std::string::npos) << g.view.screen();

    // With only the grid watching, the grid answers.
    ASSERT_TRUE(raw->send_json({{"type", "detach"}}));
    // The pong shows that the detach was handled. Without it the newline below, sent over another
    // connection, could overtake the detach.
    ASSERT_TRUE(raw->send_json({{"type", "ping"}, {"ts", 2}}));
    ASSERT_EQ(raw->until_type("pong").value("ts", 0), 2);
    ASSERT_TRUE(g.type("\n"));
    ASSERT_TRUE(g.view.until_screen(*g.ws, "AGAIN:" + hex_of("\x1b[8;24;80t"))) << g.view.screen();
}

TEST_P(GridAttach, ReplayOfATruncatedRingIsReported) {
    // The filler lines take 10 to 12 bytes each with their line ends, 3490 together, so a ring of
    // 1000 bytes must lose the start.
    ServerProcess small(grid_server(GetParam(), {"--scrollback-bytes", "1000"}));
    auto raw = connect(small);
    ASSERT_EQ(raw->next_json().value("type", ""), "welcome");
    ASSERT_TRUE(raw->send_json({{"type", "create"}, {"cols", 80}, {"rows", 24},
                                {"cmd", sh("i=0; while [ $i -lt 300 ]; do echo \"filler $i\"; i=$((i+1)); done; "
                                           "echo MARK; exec cat")}}));
    Json attached = raw->until_type("attached");
    std::string bytes;
    // Waiting for the last line makes sure the overflow has happened before the grid client
    // attaches.
    while (bytes.find("MARK") == std::string::npos) {
        auto m = raw->next();
        ASSERT_TRUE(m);
        if (m->binary) bytes += m->data;
    }
    GridClient g(small);
    ASSERT_TRUE(g.attach(attached["session_id"]));
    // A lazy grid is built from the ring, which no longer holds the start;
    // an eager one has seen everything.
    EXPECT_EQ(g.view.attached["truncated"], lazy());
    // Bit 0 of the frame's flags must repeat `truncated` from the message.
    EXPECT_EQ(g.view.frames.at(0).flags & 1, lazy() ? 1 : 0);
    EXPECT_NE(g.view.screen().find("MARK"), std::string::npos) << g.view.screen();
}

// The mode becomes the end of the test's name, as in
// Modes/GridAttach.LastScreenArrivesBeforeExit/lazy.
INSTANTIATE_TEST_SUITE_P(Modes, GridAttach, ::testing::Values("lazy", "eager"),
                         [](const auto& info) { return std::string(info.param); });

// With the grid off, the same requests fail in two ways: not_attached before there is a session,
// grid_only once attached raw. The code stays the same in both languages while the message follows
// Accept-Language.
TEST(GridAttachOff, GridRequestsNeedAGrid) {
    ServerProcess server(grid_server("off"));
    GridClient ja(server);
    EXPECT_EQ(ja.view.welcome["features"], Json::array({"raw"}));
    ASSERT_TRUE(ja.send({{"type", "search"}, {"query", "x"}}));
    auto err = ja.view.until_text(*ja.ws, "error");
    ASSERT_TRUE(err);
    EXPECT_EQ(*err, Json({{"type", "error"}, {"code", "not_attached"}, {"message", "セッションに接続していません"}}));

    // A grid create is served raw.
    ASSERT_TRUE(ja.send(create_grid(sh("exec cat"))));
    // Read from the socket directly: create() would also wait for a grid frame, and this silent
    // raw session has none to send.
    Json attached = ja.ws->until_type("attached");
    EXPECT_EQ(attached["mode"], "raw");
    EXPECT_EQ(attached["grid_epoch"], 0);
    for (const Json& req : {Json{{"type", "scrollback_request"}, {"from_line", -1}, {"lines", 10}},
                            Json{{"type", "search"}, {"query", "x"}},
                            Json{{"type", "copy_range"}, {"start_line", 0}, {"start_col", 0}, {"end_line", 0},
                                 {"end_col", 5}}}) {
        ASSERT_TRUE(ja.send(req));
        Json e = ja.ws->until_type("error");
        EXPECT_EQ(e["code"], "grid_only") << req.dump();
        EXPECT_EQ(e["message"], "この操作は grid モードでのみ使えます");
    }

    GridClient en(server, {{"Accept-Language", "en-US"}});
    ASSERT_TRUE(en.send({{"type", "attach"}, {"session_id", attached["session_id"]}, {"mode", "grid"}}));
    EXPECT_EQ(en.ws->until_type("attached")["mode"], "raw");
    ASSERT_TRUE(en.send({{"type", "copy_range"}, {"start_line", 0}, {"start_col", 0}, {"end_line", 0}, {"end_col", 5}}));
    Json e = en.ws->until_type("error");
    EXPECT_EQ(e["code"], "grid_only");
    EXPECT_EQ(e["message"], "This operation is only available in grid mode");
}

TEST(GridAttachLazy, RawAttachmentsMayUseTheGridRequests) {
    ServerProcess server(grid_server("lazy"));
    auto raw = connect(server);
    ASSERT_EQ(raw->next_json().value("type", ""), "welcome");
    ASSERT_TRUE(raw->send_json({{"type", "create"}, {"cols", 80}, {"rows", 24}, {"cmd", sh("echo needle; exec cat")}}));
    ASSERT_EQ(raw->until_type("attached")["mode"], "raw");
    std::string bytes;
    // Waits for the whole line, so that the search cannot run before the output exists.
    while (bytes.find("needle\r\n") == std::string::npos) {
        auto m = raw->next();
        ASSERT_TRUE(m);
        if (m->binary) bytes += m->data;
    }
    ASSERT_TRUE(raw->send_json({{"type", "search"}, {"query", "needle"}, {"from_line", -1}}));
    Json r = raw->until_type("search_result");
    EXPECT_EQ(r["matches"], Json::array({Json::array({0, 0, 6})}));
}

}  // namespace
}  // namespace vk::test
