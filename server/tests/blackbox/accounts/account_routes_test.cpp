/*
 * Runs a real server and checks over HTTP how accounts are added and listed: the replies, what
 * lands on disk and how requests are refused. Most adding goes through post_account, body_json
 * reads the replies, and an account's folder is found from the id in its reply. The tests share no
 * state: each starts a ServerProcess of its own, so a root that must not have been created can be
 * checked for at the end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/json.h"
#include "support/http_client.h"
#include "support/server_process.h"

namespace vk::test {
namespace {

// Adds no Authorization header of its own: a caller that wants to pass the token check puts it in
// extra.
HttpResponse post_account(const ServerProcess& s, const std::string& body, const Headers& extra = {}) {
    Headers h{{"Content-Type", "application/json"}};
    h.insert(h.end(), extra.begin(), extra.end());
    return http_request(s.port(), "POST", "/accounts", h, body);
}

json::Json body_json(const HttpResponse& r) { return json::Json::parse(r.body); }

// The accounts are added out of order, so a list in the order of adding would not pass. The two
// claude accounts labelled b differ in nothing but their id, which settles their order.
TEST(AccountRoutes, AddedAccountsAreListedByProviderThenLabelThenId) {
    ServerProcess server;
    Headers auth{{"Authorization", server.bearer()}};
    auto empty = http_request(server.port(), "GET", "/accounts", auth);
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.header("content-type"), "application/json");
    EXPECT_EQ(empty.body, "[]");

    std::vector<json::Json> added;
    for (auto [provider, label] :
         {std::pair{"gemini", "g"}, {"codex", "  仕事  "}, {"claude", "b"}, {"claude", "a"}, {"claude", "b"}}) {
        // The unknown field extra must be ignored: the reply is checked to hold id, provider and
        // label, in that order, and nothing else.
        auto r =
            post_account(server, json::Json({{"provider", provider}, {"label", label}, {"extra", 1}}).dump(), auth);
        ASSERT_EQ(r.status, 200) << r.body;
        json::Json a = body_json(r);
        std::vector<std::string> keys;
        for (auto it = a.begin(); it != a.end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"id", "provider", "label"}));
        EXPECT_EQ(a["provider"], provider);
        std::string folder = server.home() + "/.velkaro/accounts/" + a["id"].get<std::string>();
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // The reply and the stored file must be the same bytes, not merely equal JSON.
        EXPECT_EQ(read_text(folder + "/account.json"), r.body);
        // provider is a char pointer here; wrapping it in a std::string compares the text and not
        // the address.
        EXPECT_EQ(exists(folder + "/config.toml"), std::string(provider) == "codex");
        added.push_back(a);
    }
    // Sent with two spaces on both sides, so labels are trimmed before they are returned.
    EXPECT_EQ(added[1]["label"], "仕事");

    auto list = http_request(server.port(), "GET", "/accounts", auth);
    ASSERT_EQ(list.status, 200);
    json::Json got = body_json(list);
    // The ids are not known beforehand, so the order of the two equal labels is worked out here.
    // added holds gemini, codex, b, a, b; the list must be a, the b with the smaller id, the other
    // b, codex, gemini.
    std::string b1 = added[2]["id"], b2 = added[4]["id"];
    json::Json want =
        json::Json::array({added[3], b1 < b2 ? added[2] : added[4], b1 < b2 ? added[4] : added[2], added[1], added[0]});
    EXPECT_EQ(got, want);
}

TEST(AccountRoutes, TheAccountsRootFollowsItsVariable) {
    TempDir dir;
    ServerProcess::Options o;
    o.env["VELKARO_ACCOUNTS_DIR"] = dir / "elsewhere";
    ServerProcess server(o);
    auto r = post_account(server, R"({"provider":"claude","label":"x"})", {{"Authorization", server.bearer()}});
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(exists(dir / ("elsewhere/" + body_json(r)["id"].get<std::string>() + "/account.json")));
    EXPECT_FALSE(exists(server.home() + "/.velkaro/accounts"));
}

TEST(AccountRoutes, RefusalsOfAdd) {
    ServerProcess server;
    const Headers auth{{"Authorization", server.bearer()}};
    struct Case {
        const char* what;
        Headers headers;
        std::string content_type, body;
        int status;
        std::string body_starts;  // empty: the body must be empty
    };
    const std::string json = "application/json";
    // A label or provider that breaks the rules gives a bare 400, while a body that cannot be
    // parsed (400) or has the wrong shape (422) gets an explaining text. The long label has 65
    // characters.
    const Case cases[] = {
        {"label of spaces", auth, json, R"({"provider":"claude","label":"   "})", 400, ""},
        {"label too long", auth, json, R"({"provider":"claude","label":")" + std::string(65, 'x') + "\"}", 400, ""},
        {"label with a line feed", auth, json, R"({"provider":"claude","label":"a\nb"})", 400, ""},
        {"provider in capitals", auth, json, R"({"provider":"Claude","label":"x"})", 400, ""},
        {"unknown provider", auth, json, R"({"provider":"openai","label":"x"})", 400, ""},
        {"no token", {}, json, R"({"provider":"claude","label":"x"})", 401, ""},
        {"wrong token", {{"Authorization", "Bearer nope"}}, json, R"({"provider":"claude","label":"x"})", 401, ""},
        {"scheme in lower case",
         {{"Authorization", "bearer " + server.token()}},
         json,
         R"({"provider":"claude","label":"x"})",
         401,
         ""},
        {"broken JSON", auth, json, "{", 400, "Failed to parse the request body as JSON: "},
        {"missing label", auth, json, R"({"provider":"claude"})", 422,
         "Failed to deserialize the JSON body into the target type: missing field `label`"},
        // The body is read only once the token passed; the media type is in the head.
        {"broken JSON without a token", {}, json, "{", 401, ""},
        {"plain text without a token",
         {},
         "text/plain",
         R"({"provider":"claude","label":"x"})",
         415,
         "Expected request with `Content-Type: application/json`"},
        {"label not a string", auth, json, R"({"provider":"claude","label":5})", 422,
         "Failed to deserialize the JSON body into the target type: label: invalid type"},
        {"plain text", auth, "text/plain", R"({"provider":"claude","label":"x"})", 415,
         "Expected request with `Content-Type: application/json`"},
    };
    for (const auto& c : cases) {
        Headers h = c.headers;
        h.emplace_back("Content-Type", c.content_type);
        auto r = http_request(server.port(), "POST", "/accounts", h, c.body);
        EXPECT_EQ(r.status, c.status) << c.what;
        if (c.body_starts.empty()) {
            EXPECT_EQ(r.body, "") << c.what;
            EXPECT_FALSE(r.header("content-type")) << c.what;
        } else {
            // rfind from position 0 can match nowhere but at the start, so this is a prefix test;
            // what the reply adds after the prefix is left open.
            EXPECT_EQ(r.body.rfind(c.body_starts, 0), 0u) << c.what << ": " << r.body;
        }
    }
    // A refused request must leave no trace on disk, not even the root folder.
    EXPECT_FALSE(exists(server.home() + "/.velkaro/accounts"));
}

TEST(AccountRoutes, TheTokenIsTakenFromTheHeaderOnlyAndRefusedWithoutABody) {
    ServerProcess server;
    auto made = post_account(server, R"({"provider":"gemini","label":"g"})", {{"Authorization", server.bearer()}});
    ASSERT_EQ(made.status, 200);
    std::string id = body_json(made)["id"];
    std::string q = "?token=" + server.token();
    // The media type and the body are valid and the usage route names an account that exists, so
    // the token in the query is the one thing left to refuse.
    for (auto [method, target] :
         {std::pair{"GET", "/accounts" + q}, {"POST", "/accounts" + q}, {"GET", "/accounts/" + id + "/usage" + q}}) {
        for (const Headers& extra : {Headers{}, Headers{{"Authorization", "Basic abc"}}}) {
            Headers h = extra;
            h.emplace_back("Content-Type", "application/json");
            auto r = http_request(server.port(), method, target, h, R"({"provider":"claude","label":"x"})");
            EXPECT_EQ(r.status, 401) << method << " " << target;
            EXPECT_EQ(r.body, "") << target;
        }
    }
}

// A plain file stands where the root folder should be. Listing then answers 500, whereas adding
// answers 400, both without a body.
TEST(AccountRoutes, AnUnreadableRootIsAServerError) {
    TempDir dir;
    write_text(dir / "root", "not a folder");
    ServerProcess::Options o;
    o.env["VELKARO_ACCOUNTS_DIR"] = dir / "root";
    ServerProcess server(o);
    auto r = http_request(server.port(), "GET", "/accounts", {{"Authorization", server.bearer()}});
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "");
    auto add = post_account(server, R"({"provider":"claude","label":"x"})", {{"Authorization", server.bearer()}});
    EXPECT_EQ(add.status, 400);
    EXPECT_EQ(add.body, "");
}

}  // namespace
}  // namespace vk::test
