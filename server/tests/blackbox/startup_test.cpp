/*
 * Runs the server as a separate process and checks what an operator or a client can see of it: its
 * output, exit status, data files and HTTP replies. Tests of a server that stays up build a
 * ServerProcess and send requests to its port, while starts that are expected to end by themselves
 * go through run_server_to_exit. Expected texts are compared exactly or by fixed substrings, so
 * rewording a message or reformatting a saved file fails here. The tests share no state: those
 * that prepare files do so in a TempDir of their own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/http_client.h"
#include "support/server_process.h"

namespace vk::test {
namespace {

TEST(Startup, BannerLogAndFirstSaveOnAFreshHome) {
    ServerProcess server;
    std::string out = server.stdout_text();
    // The port is known only once the server runs, so the expected addresses are put together
    // here.
    std::string addr = "127.0.0.1:" + std::to_string(server.port());
    EXPECT_NE(out.find("velkaro server listening on http://" + addr + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  websocket : ws://" + addr + "/ws\n"), std::string::npos);
    EXPECT_NE(out.find("  sessions  : http://" + addr + "/sessions\n"), std::string::npos);
    EXPECT_NE(out.find("  token     : " + server.token() +
                       "   (生成しました。--token か VELKARO_TOKEN で固定できます)"),
              std::string::npos);
    EXPECT_NE(out.find("プロジェクトを読み込みました path=" + server.home() + "/.velkaro/projects.json count=0"),
              std::string::npos);
    EXPECT_NE(out.find("セッションを読み込みました path=" + server.home() + "/.velkaro/sessions.json count=0"),
              std::string::npos);
    // No session was loaded, so the message about rebuilt sessions must be absent.
    EXPECT_EQ(out.find("前回のセッションを立て直しました"), std::string::npos);
    // The sessions file is written at startup even with nothing to save. The comparison is byte
    // for byte: two-space indent and no newline at the end.
    EXPECT_EQ(read_text(server.home() + "/.velkaro/sessions.json"), "{\n  \"sessions\": []\n}");
    // The projects file was reported as loaded with count=0 above, yet loading must not create it.
    EXPECT_FALSE(exists(server.home() + "/.velkaro/projects.json"));
    EXPECT_FALSE(exists(server.home() + "/.velkaro/chats.json"));

    EXPECT_EQ(server.stop(), 0);
    // The earlier copy was taken before the stop and can't hold the shutdown lines.
    out = server.stdout_text();
    auto signal_at = out.find("shutdown signal received");
    ASSERT_NE(signal_at, std::string::npos);
    // Searching from signal_at checks the order too: a completion line printed before the signal
    // line would not count.
    EXPECT_NE(out.find("shutdown complete", signal_at), std::string::npos);
}

TEST(Startup, ConfiguredTokenIsNeverPrinted) {
    for (bool from_env : {false, true}) {
        ServerProcess::Options o;
        if (from_env) {
            o.env["VELKARO_TOKEN"] = "tok-env";
        } else {
            o.args = {"--token", "tok-opt"};
        }
        ServerProcess server(o);
        std::string out = server.stdout_text();
        EXPECT_NE(out.find("  token     : (設定値を使用)"), std::string::npos);
        // Both configured tokens start with "tok-", so one search covers either source and also
        // catches a token printed only in part.
        EXPECT_EQ(out.find("tok-"), std::string::npos);
        auto r = http_request(server.port(), "GET", "/sessions", {{"Authorization", server.bearer()}});
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "[]");
    }
}

TEST(Startup, DataFilesFollowTheirVariablesAndAHomelessServerUsesTheWorkingFolder) {
    TempDir dir;
    {
        ServerProcess::Options o;
        // The test never creates the folder "s", so finding the file there shows that the server
        // made the parent folder as well.
        o.env["VELKARO_SESSIONS_FILE"] = dir / "s/here.json";
        o.env["VELKARO_PROJECTS_FILE"] = dir / "p.json";
        ServerProcess server(o);
        EXPECT_TRUE(exists(dir / "s/here.json"));
        // Only the log line is checked for projects, because starting up does not write that file.
        EXPECT_NE(server.stdout_text().find("path=" + dir / "p.json"), std::string::npos);
    }
    // 256 is past the 255 an IPv4 octet can hold, so this start ends at the address. The exact
    // error text also shows that the lack of a HOME adds no message of its own.
    auto r = run_server_to_exit({"--bind", "256.0.0.1:1"}, {{"HOME", std::nullopt}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: could not resolve to any address\n");
}

TEST(Startup, ExitStatuses) {
    // out_has and err_has are substrings to look for. An empty one also asks for that stream to be
    // empty, except for stdout when the status is 1.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out_has, err_has;
    };
    // Status 2 goes with refused arguments, 1 with a start that fails later. --account-statusline
    // is a mode only as the first argument: there it ignores what follows, even --bogus, and exits
    // with 0 in silence, but after --no-restore it is refused like an unknown option.
    const Case cases[] = {
        {{"--help"}, 0, "velkaro-server", ""},
        {{"-h"}, 0, "--grid-memory-budget", ""},
        {{"--bogus"}, 2, "", "--bogus"},
        {{"--max-sessions", "-1"}, 2, "", "--max-sessions"},
        {{"--no-restore", "--account-statusline", "x"}, 2, "", "--account-statusline"},
        {{"--account-statusline"}, 0, "", ""},
        {{"--account-statusline", "/nonexistent/folder", "extra", "--bogus"}, 0, "", ""},
        {{"--bind", "nonsense"}, 1, "", "Error: "},
    };
    for (const auto& c : cases) {
        auto r = run_server_to_exit(c.args, {}, "{\"x\":1}");
        EXPECT_EQ(r.status, c.status) << c.args[0];
        // A start that fails with status 1 may already have printed something, so its stdout is
        // left open.
        if (c.out_has.empty() && c.status != 1) {
            EXPECT_EQ(r.out, "") << c.args[0];
        }
        if (c.err_has.empty()) {
            EXPECT_EQ(r.err, "") << c.args[0];
        }
        // Searching for an empty string gives position 0, so rows without an expected text pass
        // here and rely on the emptiness checks above.
        EXPECT_NE(r.out.find(c.out_has), std::string::npos) << c.args[0];
        EXPECT_NE(r.err.find(c.err_has), std::string::npos) << c.args[0] << ": " << r.err;
    }
}

TEST(Startup, PortInUseFailsWithTheBindErrorAndTouchesNoFile) {
    ServerProcess first;
    // Data of its own: on the first one's it would be refused before binding.
    TempDir home;
    // The extra "mark" and the compact layout both make a rewrite visible: a normal save would
    // change the bytes even with the same empty list.
    write_text(home / ".velkaro/sessions.json", "{\"sessions\":[],\"mark\":1}");
    auto r = run_server_to_exit({"--bind", "127.0.0.1:" + std::to_string(first.port())}, {{"HOME", home.path()}});
    EXPECT_EQ(r.status, 1);
    // rfind with position 0 matches only at the start, so this means "begins with".
    EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
    // Guards the reason for the failure: a refusal over the data folder would also exit with 1 and
    // prove nothing about the port.
    EXPECT_EQ(r.err.find("data folder"), std::string::npos) << r.err;
    EXPECT_EQ(read_text(home / ".velkaro/sessions.json"), "{\"sessions\":[],\"mark\":1}");
}

TEST(Startup, UnreadableSessionsFileIsKeptAsideBeforeTheFirstSave) {
    TempDir home;
    // The JSON is cut off in the middle of an object, so it can't be parsed.
    write_text(home / ".velkaro/sessions.json", "{\"sessions\": [ {\"id\": 1");
    ServerProcess::Options o;
    o.home = home.path();
    ServerProcess server(o);
    EXPECT_EQ(read_text(home / ".velkaro/sessions.json"), "{\n  \"sessions\": []\n}");
    int kept = 0;
    // The end of the kept file's name is not fixed, so the folder is searched by prefix. The
    // content must match as well, and exactly one such copy may exist.
    for (const auto& e : std::filesystem::directory_iterator(home / ".velkaro"))
        if (e.path().filename().string().rfind("sessions.json.broken-", 0) == 0 &&
            read_text(e.path().string()) == "{\"sessions\": [ {\"id\": 1")
            ++kept;
    EXPECT_EQ(kept, 1);
}

// A save that fails changes no reply, but the operator is told which file is
// behind and why.
TEST(Startup, AFailedSaveOfTheSessionsFileIsLoggedAndTheServerServes) {
    TempDir data;
    // A regular file stands where the parent folder would have to be, so the save fails whatever
    // the user's permissions, even for root.
    write_text(data / "blocker", "a file where a folder should be");
    const std::string path = data / "blocker/sessions.json";
    ServerProcess::Options o;
    o.env["VELKARO_SESSIONS_FILE"] = path;
    ServerProcess server(o);
    // The text stops at "error=" because the reason after it is left open.
    EXPECT_TRUE(server.wait_for_log("データファイルを保存できませんでした path=" + path + " error="))
        << server.stdout_text();
    EXPECT_EQ(http_request(server.port(), "GET", "/healthz").status, 200);
}

TEST(Routes, TokenFormsStatusesAndFixedTexts) {
    ServerProcess server;
    const std::string tok = server.token();
    struct Case {
        std::string method, target;
        Headers headers;
        int status;
        std::string body;
    };
    // A Bearer header outranks the query: a wrong one fails beside a good query token, and a good
    // one passes beside a wrong query token. "Basic x" leaves the decision to the query. Some
    // faults are answered before the token is looked at: %FF in the id gives 400 without any
    // token, whereas "not-an-id" gives 401 without and 400 with it. A repeated query token is 400
    // even with a good header.
    const Case cases[] = {
        {"GET", "/healthz", {}, 200, "ok"},
        {"HEAD", "/healthz", {}, 200, ""},
        {"GET", "/sessions", {}, 401, "unauthorized"},
        {"GET", "/sessions?token=" + tok, {}, 200, "[]"},
        {"GET", "/sessions?token=" + tok, {{"Authorization", "Basic x"}}, 200, "[]"},
        {"GET", "/sessions?token=" + tok, {{"Authorization", "bearer " + tok}}, 200, "[]"},
        {"GET", "/sessions?token=" + tok, {{"Authorization", "Bearer nope"}}, 401, "unauthorized"},
        {"GET", "/sessions?token=nope", {{"Authorization", "Bearer " + tok}}, 200, "[]"},
        {"GET", "/sessions", {{"Authorization", "Bearer  " + tok}}, 401, "unauthorized"},
        // The whole value is the token's: blanks after it are not cut off, and
        // the header still decides alone.
        {"GET", "/sessions", {{"Authorization", "Bearer " + tok + " "}}, 401, "unauthorized"},
        {"GET", "/sessions", {{"Authorization", "Bearer " + tok + "\t"}}, 401, "unauthorized"},
        {"GET", "/sessions", {{"Authorization", "Bearer " + tok + " \t "}}, 401, "unauthorized"},
        {"GET", "/sessions?token=" + tok, {{"Authorization", "Bearer " + tok + " "}}, 401, "unauthorized"},
        {"GET", "/sessions", {{"Authorization", "Bearer " + tok + "\r\n x"}}, 401, "unauthorized"},
        {"GET", "/sessions", {{"aUTHORIZATION", "Bearer " + tok}}, 200, "[]"},
        {"GET",
         "/sessions?token=" + tok + "&token=" + tok,
         {{"Authorization", "Bearer " + tok}},
         400,
         "Failed to deserialize query string: duplicate field `token`"},
        {"DELETE", "/sessions/not-an-id", {}, 401, "unauthorized"},
        {"DELETE", "/sessions/not-an-id", {{"Authorization", "Bearer " + tok}}, 400, "bad session id"},
        {"DELETE", "/sessions/%FF", {}, 400, "Invalid URL: Invalid UTF-8 in `id`"},
        {"DELETE",
         "/sessions/6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b",
         {{"Authorization", "Bearer " + tok}},
         404,
         "not found"},
        {"POST", "/sessions", {}, 405, ""},
        {"GET", "/nowhere", {}, 404, ""},
    };
    // One server answers all rows, so no row may create a session: the "[]" bodies depend on the
    // list staying empty.
    for (const auto& c : cases) {
        auto r = http_request(server.port(), c.method, c.target, c.headers);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
        EXPECT_EQ(r.body, c.body) << c.method << " " << c.target;
        std::optional<std::string> content_type;
        if (c.body == "[]") content_type = "application/json";
        if (c.body == "unauthorized") content_type = "text/plain; charset=utf-8";
        // With content_type unset, an empty body must come without the header, as for the 404 and
        // 405 rows. Other texts, such as "ok", are not checked, nor are HEAD replies.
        if (content_type || (c.body.empty() && c.method != "HEAD")) {
            EXPECT_EQ(r.header("content-type"), content_type) << c.target;
        }
    }
    auto head = http_request(server.port(), "HEAD", "/healthz");
    // HEAD sends no body but still declares the length of the "ok" that GET would return.
    EXPECT_EQ(head.header("content-length"), "2");
}

TEST(Routes, KeepAliveServesRequestsInTurnAndMalformedRequestsAreRefused) {
    ServerProcess server;
    // Both requests go out in one piece. The second asks to close, so the connection ends after
    // two replies.
    std::string two = "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\nGET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    std::string out = raw_exchange(server.port(), two);
    // [\s\S] is used because a dot does not match line breaks in this regex syntax.
    EXPECT_EQ(std::regex_search(out, std::regex("200 OK[\\s\\S]*200 OK")), true) << out;
    std::string garbage = raw_exchange(server.port(), "NOT HTTP AT ALL\r\n\r\n");
    EXPECT_NE(garbage.find(" 400 "), std::string::npos) << garbage;
    EXPECT_EQ(http_request(server.port(), "GET", "/healthz").status, 200);
}

// However the body comes (a declared length the client sends at once or
// waits to send, or chunks), one byte past 2 MiB is refused by every JSON
// route with 413, and the reply reaches the client.
TEST(Routes, ABodyPastTwoMebibytesGets413AndOneOfTwoMebibytesIsDecoded) {
    ServerProcess server;
    const std::string limit_text = "Failed to buffer the request body: length limit exceeded";
    // The wrapping takes 8 bytes, 6 before the filler and 2 after it, so the whole comes to
    // exactly 2097152.
    const std::string exact = "{\"a\":\"" + std::string(2097152 - 8, 'x') + "\"}";
    ASSERT_EQ(exact.size(), 2097152u);
    // A trailing space keeps the JSON valid, so only the size can be the cause of a refusal.
    const std::string over = exact + " ";
    const Headers json{{"Authorization", server.bearer()}, {"Content-Type", "application/json"}};
    for (const char* target : {"/projects", "/chat", "/accounts", "/projects/order"}) {
        SCOPED_TRACE(target);
        auto r = http_request(server.port(), "POST", target, json, over);
        EXPECT_EQ(r.status, 413);
        EXPECT_EQ(r.body, limit_text);
    }
    auto decoded = http_request(server.port(), "POST", "/projects", json, exact);
    // 422 rather than 413 shows that a body of exactly the limit was read and parsed before the
    // missing field was noticed.
    EXPECT_EQ(decoded.status, 422) << "decoded, then short of its field";
    EXPECT_NE(decoded.body.find("missing field `path`"), std::string::npos) << decoded.body;

    // A client that waits for a go-ahead before it sends the body.
    std::string waiting = raw_exchange(server.port(),
                                       "POST /projects HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                       "Expect: 100-continue\r\nContent-Length: 2097153\r\n\r\n");
    // The declared length is one byte over and no body is ever sent. The reply must open with 413,
    // so no "100 Continue" may come first, and it comes although the request carries no token.
    EXPECT_EQ(waiting.rfind("HTTP/1.1 413 ", 0), 0u) << waiting.substr(0, 200);
    EXPECT_NE(waiting.find(limit_text), std::string::npos);

    // A body of no declared length is read only with the token.
    std::string chunked =
        "POST /projects HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nAuthorization: " + server.bearer() +
        "\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Each chunk is 0x100000 bytes, 1 MiB, so the limit is passed within the third, with no
    // declared length to give it away.
    for (int i = 0; i < 3; ++i) chunked += "100000\r\n" + std::string(0x100000, ' ') + "\r\n";
    chunked += "0\r\n\r\n";
    std::string in_chunks = raw_exchange(server.port(), chunked);
    EXPECT_EQ(in_chunks.rfind("HTTP/1.1 413 ", 0), 0u) << in_chunks.substr(0, 200);

    EXPECT_EQ(http_request(server.port(), "GET", "/healthz").status, 200) << "the server goes on";
}

}  // namespace
}  // namespace vk::test
