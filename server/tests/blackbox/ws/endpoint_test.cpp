/*
 * Drives the `/ws` endpoint from outside, as a client would: which handshakes are upgraded, what
 * comes first on a new connection, and how malformed, misplaced or oversized messages are
 * answered. Each test starts a server process of its own and takes its port and token from it, so
 * log checks and sessions can't leak between tests. Replies are mostly compared as serialized
 * text, which pins the key order as well as the values. Once a session is attached, reading goes
 * through a RawStream, because output frames can then arrive between the text replies.
 */
#include <gtest/gtest.h>

#include "support/http_client.h"
#include "ws_session.h"

namespace vk::test {
namespace {

// The extra arguments go after the shell choice, so `{"--grid-mode", "off"}` gives `--shell
// /bin/sh --grid-mode off`.
ServerProcess::Options sh_server(std::vector<std::string> extra = {}) {
    ServerProcess::Options o;
    o.args = {"--shell", "/bin/sh"};
    o.args.insert(o.args.end(), extra.begin(), extra.end());
    return o;
}

TEST(WsEndpoint, TokenRefusalsAnswer401BeforeAnySocket) {
    ServerProcess server(sh_server());
    const std::string good = server.token();
    // A status of 101 stands for an accepted upgrade; the others are the HTTP answer that refuses
    // it.
    struct Case {
        std::string target;
        Headers headers;
        int status;
    };
    // When both tokens are given the header decides: a good query token with a wrong header is
    // refused, and a wrong query token with a good header is let in. Two `token` parameters are a
    // malformed request, 400, even beside a good header. The scheme is matched by case, so
    // `bearer` fails where `Bearer` passes.
    const Case cases[] = {
        {"/ws", {}, 401},
        {"/ws?token=wrong", {}, 401},
        {"/ws?token=" + good, {{"Authorization", "Bearer wrong"}}, 401},
        {"/ws?token=" + good + "&token=" + good, {{"Authorization", "Bearer " + good}}, 400},
        {"/ws?token=" + good, {}, 101},
        {"/ws?token=wrong", {{"Authorization", "Bearer " + good}}, 101},
        {"/ws", {{"Authorization", "bearer " + good}}, 401},
    };
    for (const auto& c : cases) {
        WsClient::Options o;
        o.target = c.target;
        o.headers = c.headers;
        WsClient client(server.port(), o);
        if (c.status == 101) {
            EXPECT_TRUE(client.open()) << c.target;
            continue;
        }
        EXPECT_FALSE(client.open()) << c.target;
        EXPECT_EQ(client.refusal_status(), c.status) << c.target;
        // Only the 401 has its body pinned; the 400 is checked by status alone.
        if (c.status == 401) {
            EXPECT_EQ(client.refusal_body(), "unauthorized");
        }
    }
    // The log tells which credentials were present, not whether they were right: the wrong query
    // token alone already yields `has_query_token=true`.
    EXPECT_TRUE(server.wait_for_log("websocket auth failed"));
    EXPECT_TRUE(server.wait_for_log("websocket upgrade requested has_auth_header=false has_query_token=true"));
    EXPECT_TRUE(server.wait_for_log("websocket upgrade requested has_auth_header=true has_query_token=true"));
}

// The token is good and only `Sec-WebSocket-Key` is left out, so the 400 can't be an
// authentication failure.
TEST(WsEndpoint, AnUnusableHandshakeGetsTheLayersRefusal) {
    ServerProcess server(sh_server());
    std::string req = "GET /ws?token=" + server.token() +
                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                      "Sec-WebSocket-Version: 13\r\n\r\n";
    std::string reply = raw_exchange(server.port(), req);
    // `rfind` with position 0 can match only at the start, which makes this a prefix test; the
    // rest of the reply is left open.
    EXPECT_EQ(reply.rfind("HTTP/1.1 400", 0), 0u) << reply;
    // The refusal comes before the endpoint's own handling, which would have logged the request.
    EXPECT_EQ(server.stdout_text().find("websocket upgrade requested"), std::string::npos);
}

TEST(WsEndpoint, WelcomeComesFirstEvenWhenTheClientTalksFirst) {
    ServerProcess server(sh_server({"--grid-mode", "off"}));
    WsClient::Options o;
    o.target = ws_target(server.token());
    WsClient c(server.port(), o);
    ASSERT_TRUE(c.open());
    // All three pings are sent before anything is read, so a pong that overtook the welcome would
    // be the first message read below. A missing `ts` and a null one both come back as null.
    ASSERT_TRUE(c.send_text(R"({"type":"ping","ts":5})"));
    ASSERT_TRUE(c.send_text(R"({"type":"ping"})"));
    ASSERT_TRUE(c.send_text(R"({"type":"ping","ts":null})"));
    EXPECT_EQ(c.next_json().dump(), R"({"type":"welcome","protocol":1,"server":"velkaro","features":["raw"]})");
    EXPECT_EQ(c.next_json().dump(), R"({"type":"pong","ts":5})");
    EXPECT_EQ(c.next_json().dump(), R"({"type":"pong","ts":null})");
    EXPECT_EQ(c.next_json().dump(), R"({"type":"pong","ts":null})");
}

TEST(WsEndpoint, RefusedMessagesAreAnsweredAndTheConnectionGoesOn) {
    ServerProcess server(sh_server());
    auto c = open_client(server);
    struct Case {
        std::string text;
        std::string description;
    };
    // Syntax errors carry a position, while wrong field values name the value and the expected
    // type. Columns count from 1: in `{"type":"nope"}` the closing quote of `nope` is character
    // 14. 70000 is refused because a u16 ends at 65535.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"not json", "expected ident at line 1 column 1"},
        {R"({"type":"create","cols":80})", "missing field `rows`"},
        {R"({"type":"create","cols":70000,"rows":24})", "invalid value: integer `70000`, expected u16"},
        {R"({"type":"create","cols":-1,"rows":24})", "invalid value: integer `-1`, expected u16"},
        {R"({"type":"create","cols":80.5,"rows":24})", "invalid type: floating point `80.5`, expected u16"},
        {R"({"type":"attach","session_id":"x","since_seq":null})", "invalid type: null, expected u64"},
        {R"({"type":"resize","cols":"80","rows":24})", "invalid type: string \"80\", expected u16"},
        {R"({"type":"nope"})",
         "unknown variant `nope`, expected one of `create`, `attach`, `scrollback_request`, `search`, `copy_range`, "
         "`detach`, `resize`, `kill`, `ping` at line 1 column 14"},
        {R"({"type":"ping","type":"ping"})", "duplicate field `type` at line 1 column 21"},
        {R"({"type":"ping"} {})", "trailing characters at line 1 column 16"},
    };
    for (const auto& k : cases) {
        ASSERT_TRUE(c->send_text(k.text));
        // One reply is read per message sent, so a refusal that went unanswered or was answered
        // twice would shift the replies that follow and fail a later comparison.
        Json reply = c->next_json();
        // Exactly these three keys, in this order.
        EXPECT_EQ(reply.dump(), Json({{"type", "error"}, {"code", "bad_message"}, {"message", k.description}}).dump())
            << k.text;
    }
    // Unknown keys are ignored, and the loop is still there.
    ASSERT_TRUE(c->send_text(R"({"foo":[1,{"a":2}],"ts":9,"type":"ping"})"));
    EXPECT_EQ(c->next_json().dump(), R"({"type":"pong","ts":9})");
}

// Follows the same three requests through the states of a connection: `not_attached` before a
// session, `grid_only` while attached raw, and `not_attached` again after a detach.
TEST(WsEndpoint, GridRequestsWithoutAGrid) {
    ServerProcess server(sh_server({"--grid-mode", "off"}));
    const std::string search = R"({"type":"search","query":"x"})";
    const std::string scroll = R"({"type":"scrollback_request","from_line":-1,"lines":5})";
    const std::string copy = R"({"type":"copy_range","start_line":0,"start_col":0,"end_line":0,"end_col":3})";

    auto ja = open_client(server);
    // The language header changes only the message text; the code stays the same, and a client
    // that sends no such header gets Japanese.
    auto en = open_client(server, {{"Accept-Language", "en-US,en;q=0.9"}});
    for (const auto& req : {search, scroll, copy}) {
        ASSERT_TRUE(ja->send_text(req));
        EXPECT_EQ(ja->next_json().dump(),
                  R"({"type":"error","code":"not_attached","message":"セッションに接続していません"})");
        ASSERT_TRUE(en->send_text(req));
        EXPECT_EQ(en->next_json().dump(), R"({"type":"error","code":"not_attached","message":"Not attached to a session"})");
    }

    // A grid asked for is served raw; the grid requests then say so.
    Json create = create_msg({"cat"});
    create["mode"] = "grid";
    ASSERT_TRUE(en->send_json(create));
    RawStream s;
    ASSERT_TRUE(s.until_attached(*en));
    EXPECT_EQ(s.attached["mode"], "raw");
    EXPECT_EQ(s.attached["grid_epoch"], 0);
    EXPECT_EQ(s.attached["history_lines"], 0);
    for (const auto& req : {search, scroll, copy}) {
        ASSERT_TRUE(en->send_text(req));
        ASSERT_TRUE(s.until_text(*en, "error"));
        EXPECT_EQ(s.texts.back().dump(),
                  R"({"type":"error","code":"grid_only","message":"This operation is only available in grid mode"})");
    }
    // The search is sent without waiting, so its error also shows that messages are handled in
    // order: had the detach not taken effect first, the code would be `grid_only`.
    ASSERT_TRUE(en->send_text(R"({"type":"detach"})"));
    ASSERT_TRUE(en->send_text(search));
    ASSERT_TRUE(s.until_text(*en, "error"));
    EXPECT_EQ(s.texts.back()["code"], "not_attached");
}

TEST(WsEndpoint, AnOversizedMessageClosesOnlyItsConnection) {
    ServerProcess server(sh_server());
    // Attached to a running `cat` before the big message is sent, so the checks at the end cover
    // an existing session as well as the server itself.
    auto bystander = open_client(server);
    ASSERT_TRUE(bystander->send_json(create_msg({"cat"})));
    RawStream s;
    ASSERT_TRUE(s.until_attached(*bystander));

    auto big = open_client(server);
    // 100 << 20 is 104857600 bytes, 100 MiB in a single message.
    std::string huge(100u << 20, 'x');
    big->send_text(huge);  // may fail part way: the server stops reading
    EXPECT_TRUE(big->wait_end(60s));

    // `cat` has to send this back, so both input and output of the other session still work.
    ASSERT_TRUE(bystander->send_binary("still here\n"));
    EXPECT_TRUE(s.until_bytes(*bystander, "still here"));
    ASSERT_TRUE(bystander->send_text(R"({"type":"ping","ts":1})"));
    EXPECT_TRUE(s.until_text(*bystander, "pong"));
    // A connection opened afterwards shows that the server still accepts clients, not just that
    // the old ones survived.
    auto after = open_client(server);
    ASSERT_TRUE(after->send_text(R"({"type":"ping","ts":2})"));
    EXPECT_EQ(after->next_json().dump(), R"({"type":"pong","ts":2})");
}

}  // namespace
}  // namespace vk::test
