/*
 * Runs a real server process per test and checks its project routes from outside. Requests go
 * through Api, and the answers are compared with exact statuses and texts, with the listing, and
 * with the projects file on disk. Folders are made under the server's home before they are
 * registered, because registering requires an existing directory. Tests that prepare the
 * environment or the file do so before they start the server.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <system_error>

#include "api.h"
#include "support/temp_dir.h"

namespace vk::test {
namespace {

namespace stdfs = std::filesystem;

// Resolves symbolic links as the expected paths need, since the temporary home may itself be
// reached through one. The path must exist, or this throws.
std::string canonical(const std::string& p) { return stdfs::canonical(p).string(); }

// The default place; a test that sets VELKARO_PROJECTS_FILE has to read its own path instead.
std::string projects_file(const ServerProcess& s) { return s.home() + "/.velkaro/projects.json"; }

// Builds the text from the running system's own message, so ENOTDIR on Linux gives "Not a
// directory (os error 20)".
std::string os_text(int err) {
    return std::system_category().message(err) + " (os error " + std::to_string(err) + ")";
}

// An account folder as the accounts module writes it.
std::string write_account(const std::string& root, const std::string& id, const std::string& provider) {
    // The id is both the folder's name and a field in the file, so the two agree.
    stdfs::create_directories(root + "/" + id);
    write_text(root + "/" + id + "/account.json",
               Json{{"id", id}, {"provider", provider}, {"label", provider + " work"}}.dump());
    return id;
}

// Compares whole strings rather than parsed values, so key order, spacing and indentation are part
// of what is checked.
TEST(ProjectRoutes, AddListsTheExactJsonAndWritesThePrettyFile) {
    ServerProcess server;
    Api api{server};
    EXPECT_EQ(api.get("/projects").body, "[]");
    stdfs::create_directories(server.home() + "/proj");
    stdfs::create_directories(server.home() + "/repo/.git");

    // The server expands "~" to its own home, and the answer carries the resolved path.
    auto r = api.post("/projects", {{"path", "~/proj"}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("content-type"), "application/json");
    Json p = Json::parse(r.body);
    // The id and the creation time are chosen by the server, so they are read from the answer and
    // put into the expected text.
    std::string id = p["id"];
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]+"))) << id;
    std::string ms = std::to_string(p["created_ms"].get<std::uint64_t>());
    std::string path = canonical(server.home() + "/proj");
    EXPECT_EQ(r.body, R"({"id":")" + id + R"(","name":"proj","path":")" + path +
                          R"(","is_git":false,"created_ms":)" + ms + R"(,"pinned":false,"accounts":{}})");

    // The trailing slash must not leave the name empty: the project is still called "repo". Its
    // .git folder is what makes is_git true.
    Json repo = api.add(server.home() + "/repo/");
    EXPECT_EQ(repo["is_git"], true);
    EXPECT_EQ(repo["name"], "repo");
    // Parsing and dumping keeps the key order, so the listing must be the two add answers joined
    // by a comma.
    EXPECT_EQ(api.get("/projects").body, "[" + r.body + "," + repo.dump() + "]");

    // The file is indented by two spaces and ends without a newline. The order list stays empty
    // here because adding a project does not write to it.
    std::string expected = "{\n  \"projects\": [\n    {\n      \"id\": \"" + id + "\",\n      \"name\": \"proj\",\n" +
                           "      \"path\": \"" + path + "\",\n      \"is_git\": false,\n      \"created_ms\": " + ms +
                           ",\n      \"pinned\": false,\n      \"accounts\": {}\n    },\n    {\n      \"id\": \"" +
                           repo["id"].get<std::string>() + "\",\n      \"name\": \"repo\",\n      \"path\": \"" +
                           canonical(server.home() + "/repo") + "\",\n      \"is_git\": true,\n      \"created_ms\": " +
                           std::to_string(repo["created_ms"].get<std::uint64_t>()) +
                           ",\n      \"pinned\": false,\n      \"accounts\": {}\n    }\n  ],\n  \"order\": [],\n" +
                           "  \"created\": {}\n}";
    EXPECT_EQ(read_text(projects_file(server)), expected);
}

// Three folders are registered in different ways first; the refusals then run against that state
// and must leave it as it was.
TEST(ProjectRoutes, AddTakesEveryPathFormAndRefusesInBothLanguages) {
    ServerProcess server;
    Api api{server};
    for (const char* d : {"rel", "named", "taken"}) stdfs::create_directories(server.home() + "/" + d);
    write_text(server.home() + "/file", "x");

    // The server runs in the folder that holds its home.
    Json rel = api.add("home/rel");
    EXPECT_EQ(rel["path"], canonical(server.home() + "/rel"));
    // A name of nothing but spaces counts as no name, so the folder's name is used.
    auto named = api.post("/projects", {{"path", server.home() + "/named"}, {"name", "  "}});
    EXPECT_EQ(Json::parse(named.body)["name"], "named");
    // A name with visible text is kept with its outer spaces, and the unknown key "x" is ignored.
    auto spaced = api.post("/projects", {{"path", server.home() + "/taken"}, {"name", " My app "}, {"x", 1}});
    EXPECT_EQ(Json::parse(spaced.body)["name"], " My app ");
    // Taken after the last successful add, so that any write made by a refused request would show
    // up below.
    std::string file_before = read_text(projects_file(server));

    struct Case {
        Json body;
        int status;
        std::string ja, en;
    };
    // Duplicates are found by resolved path: "~/taken/." is the folder added as " My app ". A null
    // name is accepted like a missing one, so that row gets as far as the 409. The explicit length
    // 7 keeps the NUL byte and the "/x" after it; a plain literal would end at "/rel", which is
    // already registered and would give 409 instead of 400.
    const Case cases[] = {
        {{{"path", server.home() + "/missing"}}, 400, "ディレクトリではありません", "Not a directory"},
        {{{"path", server.home() + "/file"}}, 400, "ディレクトリではありません", "Not a directory"},
        {{{"path", "~/taken/."}}, 409, "既に登録されています", "Already registered"},
        {{{"path", "home/rel"}, {"name", nullptr}}, 409, "既に登録されています", "Already registered"},
        {{{"path", server.home() + std::string("/rel\0/x", 7)}}, 400, "ディレクトリではありません", "Not a directory"},
    };
    for (const auto& c : cases) {
        // No header and a header that prefers Japanese both give the Japanese text; "en" gives the
        // English one. Five bodies in three languages make 15 requests.
        for (auto [lang, text] : {std::pair{"", c.ja}, {"en", c.en}, {"ja-JP,en;q=0.5", c.ja}}) {
            auto r = api.post("/projects", c.body, lang);
            EXPECT_EQ(r.status, c.status) << c.body.dump();
            EXPECT_EQ(r.body, text) << c.body.dump() << " " << lang;
            EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
        }
    }
    EXPECT_EQ(read_text(projects_file(server)), file_before);
    EXPECT_EQ(api.projects().size(), 3u);
}

// Follows one folder through registration, removal and a second registration, with a saved order
// that still names its first id.
TEST(ProjectRoutes, DeleteUnregistersOnlyAndAReRegistrationListsLast) {
    ServerProcess server;
    Api api{server};
    for (const char* d : {"a", "b"}) stdfs::create_directories(server.home() + "/" + d);
    Json a = api.add(server.home() + "/a");
    Json b = api.add(server.home() + "/b");
    // Saves an explicit order with a first, so the position after the new registration is a real
    // result and not just the default.
    ASSERT_EQ(api.post_with_query_token("/projects/order", {{"ids", {a["id"], b["id"]}}}).status, 200);

    auto gone = api.del("/projects/" + a["id"].get<std::string>());
    EXPECT_EQ(gone.status, 204);
    EXPECT_EQ(gone.body, "");
    // A 204 has no body, so no content type may be sent either.
    EXPECT_FALSE(gone.header("content-type"));
    // Removing a project only forgets it; the folder on disk stays.
    EXPECT_TRUE(stdfs::is_directory(server.home() + "/a"));
    for (auto [lang, text] : {std::pair{"", "見つかりません"}, {"en", "Not found"}}) {
        auto again = api.del("/projects/" + a["id"].get<std::string>(), lang);
        EXPECT_EQ(again.status, 404);
        EXPECT_EQ(again.body, text);
    }
    // The removed id stays in the saved order. That does no harm to the listing, as the next step
    // shows.
    Json file = Json::parse(read_text(projects_file(server)));
    EXPECT_EQ(file["order"], Json::array({a["id"], b["id"]}));

    // The same folder gets a new id, which the saved order [a, b] does not name. The project
    // therefore lists after b instead of returning to a's old first place.
    Json back = api.add(server.home() + "/a");
    EXPECT_NE(back["id"], a["id"]);
    EXPECT_EQ(field_of(api.projects(), "id"), (std::vector<std::string>{b["id"], back["id"]}));
}

// The steps build on each other: each expected listing depends on the order and the pin set before
// it.
TEST(ProjectRoutes, PinAndOrderShapeTheListing) {
    ServerProcess server;
    Api api{server};
    std::vector<std::string> ids;
    for (const char* d : {"a", "b", "c"}) {
        stdfs::create_directories(server.home() + "/" + d);
        ids.push_back(api.add(server.home() + "/" + d)["id"]);
    }
    // These refer into the vector, so nothing may be added to ids from here on.
    const std::string &a = ids[0], &b = ids[1], &c = ids[2];

    // The repeated c counts once and the unknown "zz" is dropped. The projects not named, a and b,
    // follow in registration order, giving c, a, b, and that completed list is what gets saved.
    auto ordered = api.post_with_query_token("/projects/order", {{"ids", {c, c, "zz"}}});
    EXPECT_EQ(ordered.status, 200);
    EXPECT_EQ(ordered.body, "ok");
    EXPECT_EQ(field_of(api.projects(), "id"), (std::vector<std::string>{c, a, b}));
    EXPECT_EQ(Json::parse(read_text(projects_file(server)))["order"], Json::array({c, a, b}));

    // A pinned project moves to the front while the others keep their order, so c, a, b becomes b,
    // c, a. The unknown key is ignored.
    auto pinned = api.post_with_query_token("/projects/" + b + "/pin", {{"pinned", true}, {"extra", 1}});
    EXPECT_EQ(pinned.status, 200);
    EXPECT_EQ(pinned.body, "ok");
    EXPECT_EQ(field_of(api.projects(), "id"), (std::vector<std::string>{b, c, a}));
    EXPECT_EQ(api.projects()[0]["pinned"], true);
    // Pinning what is already pinned still answers ok.
    EXPECT_EQ(api.post("/projects/" + b + "/pin", {{"pinned", true}}).body, "ok");

    // An empty list is valid and returns the unpinned projects to registration order: c, a becomes
    // a, c. The pin on b is untouched.
    EXPECT_EQ(api.post_with_query_token("/projects/order", {{"ids", Json::array()}}).status, 200);
    EXPECT_EQ(field_of(api.projects(), "id"), (std::vector<std::string>{b, a, c}));

    for (auto [lang, text] : {std::pair{"", "見つかりません"}, {"en-US", "Not found"}}) {
        auto r = api.post("/projects/zz/pin", {{"pinned", true}}, lang);
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(r.body, text);
    }
    // Values of the wrong type are refused with 422, not converted: a string for the flag here, a
    // number among the ids below.
    auto wrong = api.post("/projects/" + b + "/pin", {{"pinned", "yes"}});
    EXPECT_EQ(wrong.status, 422) << wrong.body;
    EXPECT_EQ(api.post("/projects/order", {{"ids", {1}}}).status, 422);
}

// One account of each of two providers is written, so an account can be valid in itself and still
// belong to the wrong provider.
TEST(ProjectRoutes, AccountsPerProviderNeedTheHeaderTokenAndAMatchingAccount) {
    TempDir accounts;
    ServerProcess::Options o;
    // Set before the server starts, because a process gets its environment at launch.
    o.env["VELKARO_ACCOUNTS_DIR"] = accounts.path();
    ServerProcess server(o);
    Api api{server};
    stdfs::create_directories(server.home() + "/p");
    Json p = api.add(server.home() + "/p");
    std::string target = "/projects/" + p["id"].get<std::string>() + "/accounts";
    std::string claude = write_account(accounts.path(), "1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b", "claude");
    std::string codex = write_account(accounts.path(), "6fa459ea-ee8a-4ca4-894e-db77e160355e", "codex");

    // The token that is enough in the query on the pin and order routes is not enough here; this
    // route wants it in the header.
    auto query_only = api.send("POST", target + "?token=" + server.token(),
                               Json{{"provider", "claude"}, {"account_id", claude}}.dump(), {}, false);
    EXPECT_EQ(query_only.status, 401);
    EXPECT_EQ(query_only.body, "unauthorized");

    struct Case {
        std::string target;
        Json body;
        int status;
        std::string text;
    };
    // The rows also fix the order of the checks. An unknown project with provider "openai" gets
    // 400, so the provider is checked before the project; with a valid provider and account the
    // same target gets 404. Provider names are case-sensitive, and a well-formed id with no
    // account folder is refused like a malformed one.
    const Case refusals[] = {
        {target, {{"provider", "Claude"}, {"account_id", claude}}, 400, "unsupported provider"},
        {"/projects/zz/accounts", {{"provider", "openai"}}, 400, "unsupported provider"},
        {target, {{"provider", "codex"}, {"account_id", claude}}, 400, "invalid account"},
        {target, {{"provider", "claude"}, {"account_id", ""}}, 400, "invalid account"},
        {target, {{"provider", "claude"}, {"account_id", "not-a-uuid"}}, 400, "invalid account"},
        {target, {{"provider", "claude"}, {"account_id", "2c9f3f0e-7f0c-4a57-9f1e-9b5b0c1d2e3f"}}, 400,
         "invalid account"},
        {"/projects/zz/accounts", {{"provider", "claude"}, {"account_id", claude}}, 404, "Not found"},
    };
    for (const auto& c : refusals) {
        // Asks for English because the 404 text depends on the language.
        auto r = api.send("POST", c.target, c.body.dump(), "en");
        EXPECT_EQ(r.status, c.status) << c.body.dump();
        EXPECT_EQ(r.body, c.text) << c.body.dump();
    }

    // Clearing a provider that has no account is not an error; the answer is the unchanged
    // project.
    auto none = api.post(target, {{"provider", "gemini"}, {"account_id", nullptr}});
    EXPECT_EQ(none.status, 200);
    EXPECT_EQ(none.body, p.dump());

    // Codex is set before claude, yet the listing below has claude first, so the keys do not
    // follow the order of setting.
    auto set = api.post(target, {{"provider", "codex"}, {"account_id", codex}});
    ASSERT_EQ(set.status, 200) << set.body;
    ASSERT_EQ(api.post(target, {{"provider", "claude"}, {"account_id", claude}}).status, 200);
    Json both = api.projects()[0];
    EXPECT_EQ(both["accounts"].dump(), R"({"claude":")" + claude + R"(","codex":")" + codex + R"("})");

    // Leaving account_id out clears that provider alone, and the file must show the same accounts
    // as the answer.
    auto cleared = api.post(target, {{"provider", "codex"}});
    ASSERT_EQ(cleared.status, 200);
    EXPECT_EQ(Json::parse(cleared.body)["accounts"].dump(), R"({"claude":")" + claude + R"("})");
    EXPECT_EQ(Json::parse(read_text(projects_file(server)))["projects"][0]["accounts"],
              Json::parse(cleared.body)["accounts"]);
}

TEST(ProjectRoutes, ARestartKeepsProjectsPinsOrderAndAccounts) {
    // The test owns the home folder, so it is still there when the first server has ended and the
    // second one starts.
    TempDir home, accounts;
    ServerProcess::Options o;
    o.home = home.path();
    o.env["VELKARO_ACCOUNTS_DIR"] = accounts.path();
    std::string account = write_account(accounts.path(), "0b9c6c2e-4a3b-4c1d-8e2f-3a4b5c6d7e8f", "gemini");
    // Declared outside the block to carry the first server's listing past its end.
    std::string before;
    {
        ServerProcess server(o);
        Api api{server};
        std::vector<std::string> ids;
        for (const char* d : {"a", "b", "c"}) {
            stdfs::create_directories(home / d);
            ids.push_back(api.add(home / d)["id"]);
        }
        // Names c and a but not b, and b is pinned next, so order and pin each have something to
        // lose in a restart.
        ASSERT_EQ(api.post_with_query_token("/projects/order", {{"ids", {ids[2], ids[0]}}}).status, 200);
        ASSERT_EQ(api.post_with_query_token("/projects/" + ids[1] + "/pin", {{"pinned", true}}).status, 200);
        auto acc = api.post("/projects/" + ids[0] + "/accounts", {{"provider", "gemini"}, {"account_id", account}});
        ASSERT_EQ(acc.status, 200) << acc.body;
        before = api.get("/projects").body;
        // Stopping here makes sure the second server reads the file after the first has exited.
        EXPECT_EQ(server.stop(), 0);
    }
    ServerProcess again(o);
    // The count in the log line shows that all three projects came from the file.
    EXPECT_TRUE(again.wait_for_log("プロジェクトを読み込みました path=" + home / ".velkaro/projects.json count=3"));
    // Comparing the whole body covers ids, creation times, pins, accounts and order at once.
    EXPECT_EQ(Api{again}.get("/projects").body, before);
}

// Two projects are saved while the file can be written, then saving is broken, each kind of change
// is tried, and at the end saving is repaired.
TEST(ProjectRoutes, AFailedSaveUndoesEveryChange) {
    TempDir data;
    ServerProcess::Options o;
    // The folder "sub" does not exist yet; the server makes it when it first saves.
    o.env["VELKARO_PROJECTS_FILE"] = data / "sub/projects.json";
    ServerProcess server(o);
    Api api{server};
    for (const char* d : {"a", "b", "c"}) stdfs::create_directories(server.home() + "/" + d);
    std::string a = api.add(server.home() + "/a")["id"];
    std::string b = api.add(server.home() + "/b")["id"];
    // The file's folder becomes a file: every save fails from here on.
    stdfs::remove_all(data / "sub");
    // A regular file in the middle of the path gives ENOTDIR even to root, whom removed write
    // permission would not stop.
    write_text(data / "sub", "x");
    std::string failure = os_text(ENOTDIR);

    // The system's error text is passed on as it is, whatever the language. Add, delete and
    // accounts answer a failed save with 400, while order and pin below answer with 500.
    auto add = api.post("/projects", {{"path", server.home() + "/c"}}, "en");
    EXPECT_EQ(add.status, 400);
    EXPECT_EQ(add.body, failure);
    auto del = api.del("/projects/" + a);
    EXPECT_EQ(del.status, 400);
    EXPECT_EQ(del.body, failure);
    auto acc = api.post("/projects/" + a + "/accounts", {{"provider", "claude"}});
    EXPECT_EQ(acc.status, 400);
    EXPECT_EQ(acc.body, failure);
    // The folder c must not appear and a must still be there: both changes were taken back in
    // memory too.
    EXPECT_EQ(field_of(api.projects(), "id"), (std::vector<std::string>{a, b}));

    // A 500 means the change did not happen: the listing agrees with the file.
    auto order = api.post_with_query_token("/projects/order", {{"ids", {b, a}}});
    EXPECT_EQ(order.status, 500);
    EXPECT_EQ(order.body, failure);
    EXPECT_EQ(field_of(api.projects(), "id"), (std::vector<std::string>{a, b}));
    auto pin = api.post_with_query_token("/projects/" + b + "/pin", {{"pinned", true}});
    EXPECT_EQ(pin.status, 500);
    EXPECT_EQ(pin.body, failure);
    Json listed = api.projects();
    EXPECT_EQ(field_of(listed, "id"), (std::vector<std::string>{a, b}));
    EXPECT_EQ(listed[1]["pinned"], false);
    // The failed pin is also reported in the server's log, with the same error text.
    EXPECT_TRUE(server.wait_for_log("ピン留めの保存に失敗しました error=" + failure)) << server.stdout_text();

    // Once the folder can be made again, the same requests go through.
    stdfs::remove(data / "sub");
    EXPECT_EQ(api.post_with_query_token("/projects/order", {{"ids", {b, a}}}).status, 200);
    EXPECT_EQ(api.post_with_query_token("/projects/" + a + "/pin", {{"pinned", true}}).status, 200);
    // The order list says b, a, but the projects array stays in registration order, so entry 0 is
    // a, the one just pinned.
    Json file = Json::parse(read_text(data / "sub/projects.json"));
    EXPECT_EQ(file["order"], Json::array({b, a}));
    EXPECT_EQ(file["projects"][0]["pinned"], true);
}

// The broken file is in place before the server starts, and the add afterwards must not destroy
// what it held.
TEST(ProjectRoutes, AnUnreadableFileIsListedEmptyAndKeptAside) {
    TempDir home;
    stdfs::create_directories(home / ".velkaro");
    write_text(home / ".velkaro/projects.json", "{\"projects\": [ oops");
    ServerProcess::Options o;
    o.home = home.path();
    ServerProcess server(o);
    Api api{server};
    EXPECT_EQ(api.get("/projects").body, "[]");
    stdfs::create_directories(home / "p");
    // This save writes a new projects file, so the old content survives only if it was moved aside
    // first.
    api.add(home / "p");
    std::vector<std::string> aside;
    // What follows the prefix is not known to the test, so the folder is searched for it.
    for (const auto& e : stdfs::directory_iterator(home / ".velkaro"))
        if (e.path().filename().string().starts_with("projects.json.broken-")) aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_text(aside[0]), "{\"projects\": [ oops");
    EXPECT_EQ(Json::parse(read_text(home / ".velkaro/projects.json"))["projects"].size(), 1u);
}

// What the head says is refused before the token; a body is read only once
// the token passed, so without it a broken body is refused as unauthorized.
TEST(ProjectRoutes, TheHeadIsRefusedBeforeTheTokenAndTheBodyAfterIt) {
    ServerProcess server;
    // Takes the body as plain text so that broken JSON can be sent, and the token can be left out
    // case by case.
    auto raw = [&](const std::string& method, const std::string& target, const std::string& body, bool token) {
        Headers h;
        if (!body.empty()) h.emplace_back("Content-Type", "application/json");
        if (token) h.emplace_back("Authorization", server.bearer());
        return http_request(server.port(), method, target, h, body);
    };
    // Only the beginning of the body is compared, since the parser's own words may follow. An
    // empty text matches any body, which leaves the status as the check.
    struct Case {
        std::string method, target, body;
        bool token;
        int status;
        std::string starts;
    };
    // The body "{" gets 400 with the token and 401 without it, while a doubled token parameter or
    // an id with the byte FF, which is not valid UTF-8, gets 400 even without one. No project "x"
    // exists, yet a missing field gives 422, so the body is checked before the project is looked
    // up. DELETE on "order" gets 405: the path belongs to the order route and is not taken as an
    // id.
    const Case cases[] = {
        {"POST", "/projects", "{", true, 400, "Failed to parse the request body as JSON: "},
        {"POST", "/projects", "{", false, 401, "unauthorized"},
        {"POST", "/projects", "{}", true, 422,
         "Failed to deserialize the JSON body into the target type: missing field `path`"},
        {"POST", "/projects?token=a&token=b", "{}", false, 400, "Failed to deserialize query string: "},
        {"DELETE", "/projects/%FF", "", false, 400, "Invalid URL: Invalid UTF-8 in `id`"},
        {"POST", "/projects/%FF/pin", "{}", false, 400, "Invalid URL: Invalid UTF-8 in `id`"},
        {"POST", "/projects/x/pin", "{}", true, 422,
         "Failed to deserialize the JSON body into the target type: missing field `pinned`"},
        {"POST", "/projects/x/pin", "{}", false, 401, "unauthorized"},
        {"POST", "/projects/x/accounts", "{}", true, 422,
         "Failed to deserialize the JSON body into the target type: missing field `provider`"},
        {"POST", "/projects/order", R"({"ids": "a"})", true, 422,
         "Failed to deserialize the JSON body into the target type: ids"},
        {"GET", "/projects?token=a&token=b", "", false, 400, "Failed to deserialize query string: "},
        {"GET", "/projects", "", false, 401, "unauthorized"},
        {"POST", "/projects", R"({"path": "/"})", false, 401, "unauthorized"},
        {"DELETE", "/projects/order", "", false, 405, ""},
    };
    for (const auto& c : cases) {
        auto r = raw(c.method, c.target, c.body, c.token);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << (c.token ? " with" : " without")
                                      << " the token: " << r.body;
        EXPECT_TRUE(r.body.starts_with(c.starts)) << r.body;
    }
    // A header of another scheme is passed over and the query token counts.
    EXPECT_EQ(http_request(server.port(), "GET", "/projects?token=" + server.token(),
                           {{"Authorization", "Basic abc"}}).status,
              200);
    // A Bearer header decides on its own: a wrong one is refused even with the right token in the
    // query.
    EXPECT_EQ(http_request(server.port(), "GET", "/projects?token=" + server.token(),
                           {{"Authorization", "Bearer wrong"}}).status,
              401);
}

}  // namespace
}  // namespace vk::test
