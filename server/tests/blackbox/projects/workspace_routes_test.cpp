/*
 * Runs a real server process for each test and drives its workspace routes over HTTP: listing,
 * creating and removing the worktrees or plain folders of a registered project. A test first
 * prepares folders and git state on disk, then sends requests, then checks the response and often
 * the disk or git's own view as well. Refusal texts are compared in two languages, Japanese when
 * the request names none and English for "en". The last tests put a script called git first in the
 * server's PATH, to see what git is given and to stall one listing while other requests run.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <system_error>

#include "api.h"
#include "base/process.h"
#include "git_fixture.h"
#include "support/temp_dir.h"

namespace vk::test {
namespace {

namespace stdfs = std::filesystem;

// Builds the text expected for a failed system call. ENOENT is 2 on Linux, so it becomes "No such
// file or directory (os error 2)".
std::string os_text(int err) {
    return std::system_category().message(err) + " (os error " + std::to_string(err) + ")";
}

// A server with one registered project folder under its home.
class WorkspaceRoutes : public ::testing::Test {
protected:
    // The repository is made before it is registered, so the server meets a folder that git
    // already manages.
    Json add_repo(const std::string& name) {
        make_repo(server->home() + "/" + name);
        return api().add(server->home() + "/" + name);
    }
    Json add_plain(const std::string& name) {
        stdfs::create_directories(server->home() + "/" + name);
        return api().add(server->home() + "/" + name);
    }
    Api api() const { return Api{*server}; }
    HttpResponse create(const Json& body, const std::string& lang = {}) const {
        return api().post("/workspaces", body, lang);
    }
    // Both values travel in the query string, so they are encoded; a raw "&" or space in a path
    // would otherwise change the request.
    HttpResponse remove(const std::string& project_id, const std::string& path, const std::string& lang = {}) const {
        return api().del("/workspaces/worktree?project_id=" + url_encode(project_id) + "&path=" + url_encode(path),
                         lang);
    }
    // Held by pointer so that a test can stop this server and put one with other options in its
    // place.
    std::unique_ptr<ServerProcess> server = std::make_unique<ServerProcess>();
};

TEST_F(WorkspaceRoutes, AGitProjectListsItsRootFirstThenSubfoldersWithTheirBranches) {
    Json p = add_repo("repo");
    std::string path = p["path"], id = p["id"];
    git(path, {"worktree", "add", "-q", "-b", "feature", path + "/wt"});
    // This worktree belongs to the repository but lies outside the project folder, so it must not
    // appear in the listing.
    git(path, {"worktree", "add", "-q", "-b", "away", server->home() + "/outside"});
    stdfs::create_directories(path + "/Plain");
    stdfs::create_directories(path + "/.hidden");
    write_text(path + "/file", "x");
    stdfs::create_directory_symlink(path + "/Plain", path + "/link");

    Json ws = api().workspaces(id);
    // Of the six entries made above only Plain and wt join the root: the outside worktree, the
    // hidden folder, the file and the link are left out.
    EXPECT_EQ(field_of(ws, "name"), (std::vector<std::string>{"repo", "Plain", "wt"}));
    // Comparing the dumped text pins the order of the fields as well as their values. A workspace
    // id is the project id, a colon and the path.
    EXPECT_EQ(ws[0].dump(), R"({"id":")" + id + ":" + path + R"(","project_id":")" + id +
                                R"(","name":"repo","path":")" + path +
                                R"(","branch":"main","is_root":true,"parent_id":null,"discovered":false,"sessions":[]})");
    // The worktree was made by git and not through the create route, hence discovered is true.
    EXPECT_EQ(ws[2].dump(), R"({"id":")" + id + ":" + path + R"(/wt","project_id":")" + id +
                                R"(","name":"wt","path":")" + path +
                                R"(/wt","branch":"feature","is_root":false,"parent_id":null,"discovered":true,"sessions":[]})");
    // A plain folder inside a repository has no branch of its own and does not take over the
    // root's main.
    EXPECT_EQ(ws[1]["branch"], nullptr);
}

TEST_F(WorkspaceRoutes, ListingRefusals) {
    Json p = add_plain("gone");
    // Sent without a token, yet answered 400 and not 401: the query string is parsed before the
    // token is checked. The complete query further down, also without a token, gets the 401.
    auto no_project = http_request(server->port(), "GET", "/workspaces");
    EXPECT_EQ(no_project.status, 400);
    EXPECT_EQ(no_project.body, "Failed to deserialize query string: missing field `project`");
    EXPECT_EQ(http_request(server->port(), "GET", "/workspaces?project=x").status, 401);
    for (auto [lang, text] : {std::pair{"", "見つかりません"}, {"en", "Not found"}}) {
        auto r = api().get("/workspaces?project=zz", lang);
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(r.body, text);
    }
    // The project stays registered while its folder is gone, so the answer is the system's error
    // with 400 and not the 404 of an unknown project.
    stdfs::remove_all(server->home() + "/gone");
    auto r = api().get("/workspaces?project=" + p["id"].get<std::string>(), "en");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, os_text(ENOENT));
}

TEST_F(WorkspaceRoutes, CreatingWorktreesOnNewExistingAndBusyBranches) {
    Json p = add_repo("repo");
    std::string path = p["path"], id = p["id"];
    // This branch exists but is checked out nowhere, so a worktree can still take it.
    git(path, {"branch", "existing"});

    // With a null branch the new branch is named after the workspace, here fresh.
    auto fresh = create({{"project_id", id}, {"name", "fresh"}, {"branch", nullptr}});
    ASSERT_EQ(fresh.status, 200) << fresh.body;
    EXPECT_EQ(fresh.body, R"({"id":")" + id + ":" + path + R"(/fresh","project_id":")" + id +
                              R"(","name":"fresh","path":")" + path +
                              R"(/fresh","branch":"fresh","is_root":false,"parent_id":null,"discovered":false,"sessions":[]})");
    EXPECT_EQ(git(path + "/fresh", {"branch", "--show-current"}), "fresh\n");

    // An existing branch is checked out as it is, so the workspace name and the branch name
    // differ.
    auto other = create({{"project_id", id}, {"name", "other"}, {"branch", "existing"}});
    ASSERT_EQ(other.status, 200) << other.body;
    EXPECT_EQ(Json::parse(other.body)["branch"], "existing");

    Json ws = api().workspaces(id);
    EXPECT_EQ(field_of(ws, "name"), (std::vector<std::string>{"repo", "fresh", "other"}));
    EXPECT_EQ(ws[1]["discovered"], false);
    EXPECT_EQ(ws[2]["branch"], "existing");

    struct Case {
        Json body;
        std::string ja, en;
    };
    // Each case fails for another reason: the folder exists, the root has main checked out, the
    // branch looks like an option, and a name with a space would also have to serve as the branch
    // name.
    const Case cases[] = {
        {{{"project_id", id}, {"name", "fresh"}}, "使えない名前です: fresh は既にあります",
         "That name cannot be used: fresh already exists"},
        {{{"project_id", id}, {"name", "busy"}, {"branch", "main"}}, "main は別のワークスペースで使用中です",
         "main is in use by another workspace"},
        {{{"project_id", id}, {"name", "dash"}, {"branch", "--force"}}, "使えない名前です: --force",
         "That name cannot be used: --force"},
        {{{"project_id", id}, {"name", "with space"}}, "使えない名前です: with space",
         "That name cannot be used: with space"},
    };
    for (const auto& c : cases) {
        for (auto [lang, text] : {std::pair{"", c.ja}, {"en", c.en}}) {
            auto r = create(c.body, lang);
            EXPECT_EQ(r.status, 400) << c.body.dump();
            EXPECT_EQ(r.body, text);
        }
    }
    // The refused requests must leave no branch behind, so neither busy nor dash may show up here.
    EXPECT_EQ(git(path, {"branch", "--list", "--format=%(refname:short)"}), "existing\nfresh\nmain\n");
}

TEST_F(WorkspaceRoutes, BadNamesAreRefusedBeforeTheProjectIsLookedUp) {
    Json p = add_plain("plain");
    std::string id = p["id"];
    // The last name has 101 characters, one over the limit; the end of the test shows that 100 are
    // accepted.
    const std::string names[] = {"", "a/b", "a\\b", "x..y", ".hidden", std::string(101, 'n')};
    for (const auto& name : names) {
        // The known and the unknown project get the same 400, which shows that the name is checked
        // first. With a good name the unknown project gives 404.
        for (const std::string& project : {id, std::string("zz")}) {
            auto r = create({{"project_id", project}, {"name", name}}, "en");
            EXPECT_EQ(r.status, 400) << name;
            EXPECT_EQ(r.body, "That name cannot be used: " + name);
        }
    }
    auto unknown = create({{"project_id", "zz"}, {"name", "fine"}}, "en");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body, "Not found");
    // A missing name is caught while the body is parsed, giving 422, whereas an empty name is
    // parsed and then refused with 400. Only the start of the message is compared.
    auto no_name = create({{"project_id", id}});
    EXPECT_EQ(no_name.status, 422);
    EXPECT_TRUE(no_name.body.starts_with(
        "Failed to deserialize the JSON body into the target type: missing field `name`"))
        << no_name.body;
    EXPECT_EQ(create({{"project_id", id}, {"name", std::string(100, 'n')}}).status, 200);
}

TEST_F(WorkspaceRoutes, OutsideGitAPlainFolderIsMade) {
    Json p = add_plain("plain");
    // A branch means nothing outside git: the request succeeds all the same and the workspace
    // comes back with a null branch.
    auto r = create({{"project_id", p["id"]}, {"name", "sub"}, {"branch", "ignored"}});
    ASSERT_EQ(r.status, 200) << r.body;
    Json w = Json::parse(r.body);
    EXPECT_EQ(w["branch"], nullptr);
    EXPECT_EQ(w["path"], p["path"].get<std::string>() + "/sub");
    EXPECT_TRUE(stdfs::is_directory(p["path"].get<std::string>() + "/sub"));
    Json ws = api().workspaces(p["id"]);
    EXPECT_EQ(field_of(ws, "name"), (std::vector<std::string>{"plain", "sub"}));
    EXPECT_EQ(ws[1]["discovered"], false);
}

TEST_F(WorkspaceRoutes, RemovingTakesAWorktreeButNeverTheRootAHiddenNameOrALink) {
    Json p = add_repo("repo");
    std::string path = p["path"], id = p["id"];
    ASSERT_EQ(create({{"project_id", id}, {"name", "wt"}}).status, 200);
    stdfs::create_directories(path + "/plain/deeper");
    stdfs::create_directory_symlink(path + "/plain", path + "/link");

    struct Case {
        std::string path;
        int status;
        std::string ja, en;
    };
    // The root and a folder two levels down exist but are refused with 400. The hidden name and
    // the link get the same 404 as a missing folder, although both lead to real directories.
    const Case cases[] = {
        {path, 400, "ディレクトリではありません", "Not a directory"},
        {path + "/plain/deeper", 400, "ディレクトリではありません", "Not a directory"},
        {path + "/missing", 404, "見つかりません", "Not found"},
        {path + "/.git", 404, "見つかりません", "Not found"},
        {path + "/link", 404, "見つかりません", "Not found"},
    };
    for (const auto& c : cases) {
        for (auto [lang, text] : {std::pair{"", c.ja}, {"en", c.en}}) {
            auto r = remove(id, c.path, lang);
            EXPECT_EQ(r.status, c.status) << c.path;
            EXPECT_EQ(r.body, text);
        }
    }
    EXPECT_EQ(remove("zz", path + "/wt").status, 404);
    // The refusals must also have deleted nothing.
    EXPECT_TRUE(stdfs::is_directory(path + "/.git"));
    EXPECT_TRUE(stdfs::is_directory(path + "/plain/deeper"));

    auto gone = remove(id, path + "/wt");
    EXPECT_EQ(gone.status, 204);
    EXPECT_EQ(gone.body, "");
    EXPECT_FALSE(stdfs::exists(path + "/wt"));
    // Git's own record of the worktree has to go too; deleting just the folder would leave it in
    // this list.
    EXPECT_EQ(git(path, {"worktree", "list", "--porcelain"}).find(path + "/wt"), std::string::npos);
    EXPECT_EQ(field_of(api().workspaces(id), "name"), (std::vector<std::string>{"repo", "plain"}));
    EXPECT_EQ(http_request(server->port(), "DELETE", "/workspaces/worktree?project_id=x").body,
              "Failed to deserialize query string: missing field `path`");
}

TEST_F(WorkspaceRoutes, MadeFoldersAreRememberedOnlyThroughTheNextProjectSave) {
    TempDir home;
    ServerProcess::Options o;
    // All servers of this test share one home, so what the second and third know of earlier work
    // comes from the files there.
    o.home = home.path();
    server = std::make_unique<ServerProcess>(o);
    Json p = add_plain("plain");
    // No project save follows this request before the restart.
    ASSERT_EQ(create({{"project_id", p["id"]}, {"name", "unsaved"}}).status, 200);
    // One server per data folder: the first has stopped before the next starts.
    server.reset();
    server = std::make_unique<ServerProcess>(o);
    Json ws = api().workspaces(p["id"]);
    ASSERT_EQ(ws.size(), 2u);
    // The folder is still found on disk, but that it was made through the route has been
    // forgotten, so it now counts as discovered.
    EXPECT_EQ(ws[1]["discovered"], true);

    ASSERT_EQ(create({{"project_id", p["id"]}, {"name", "saved"}}).status, 200);
    // Pinning is used for its side effect: it saves the projects, and the note about the folder
    // made just before is written along with them.
    ASSERT_EQ(api().post_with_query_token("/projects/" + p["id"].get<std::string>() + "/pin", {{"pinned", true}}).status,
              200);
    server.reset();
    server = std::make_unique<ServerProcess>(o);
    ws = api().workspaces(p["id"]);
    ASSERT_EQ(ws.size(), 3u);
    EXPECT_EQ(ws[1]["name"], "saved");
    EXPECT_EQ(ws[1]["discovered"], false);
}

TEST(WorkspaceSessions, RestoredSessionsShowUnderTheInnermostWorkspaceWithTheirActivity) {
    TempDir home;
    // app-old begins with the same letters as app, so comparing paths as bare text would wrongly
    // put its session under app.
    for (const char* d : {"p/app/src", "p/app-old"}) stdfs::create_directories(home / d);
    std::string root = stdfs::canonical(home / "p").string();
    auto record = [](const std::string& id, const std::string& name, Json cmd, const std::string& cwd) {
        return Json{{"id", id},   {"name", name}, {"cmd", std::move(cmd)}, {"cwd", cwd},
                    {"cols", 80}, {"rows", 24},   {"agent_session_id", nullptr}, {"created_ms", 1}};
    };
    // Prints every 0.2 seconds, far more often than the idle limit, so this session keeps counting
    // as working.
    Json busy = Json::array({"sh", "-c", "while :; do echo x; sleep 0.2; done"});
    Json quiet = Json::array({"sleep", "600"});
    Json sessions = Json::array({
        record("11111111-1111-4111-8111-111111111111", "quiet-root", quiet, root),
        record("22222222-2222-4222-8222-222222222222", "busy-root", busy, root),
        record("33333333-3333-4333-8333-333333333333", "deep", quiet, root + "/app/src"),
        record("44444444-4444-4444-8444-444444444444", "sibling", quiet, root + "/app-old"),
        record("55555555-5555-4555-8555-555555555555", "outside", quiet, home.path()),
    });
    stdfs::create_directories(home / ".velkaro");
    // The file has to be in place before the server starts, because sessions are restored at
    // startup.
    write_text(home / ".velkaro/sessions.json", Json{{"sessions", sessions}}.dump(2));
    ServerProcess::Options o;
    o.home = home.path();
    ServerProcess server(o);
    Api api{server};
    // All five sessions are restored, so when "outside" is absent from the listing below, its
    // folder is the reason and not a failed restore.
    ASSERT_EQ(Json::parse(api.get("/sessions").body).size(), 5u);
    std::string id = api.add(root)["id"];

    auto names = [](const Json& w) {
        std::vector<std::string> out;
        for (const auto& s : w["sessions"]) out.push_back(s["name"].get<std::string>() + ":" + s["activity"].get<std::string>());
        return out;
    };
    Json ws;
    // Sessions without output turn idle once 3 seconds have passed.
    bool settled = wait_until([&] {
        ws = api.workspaces(id);
        // The deep session runs in app/src, which is no workspace itself, and so shows under app.
        // The file names quiet-root before busy-root, but the listing turns them round.
        return ws.size() == 3 && names(ws[0]) == std::vector<std::string>{"busy-root:working", "quiet-root:idle"} &&
               names(ws[1]) == std::vector<std::string>{"deep:idle"} &&
               names(ws[2]) == std::vector<std::string>{"sibling:idle"};
    });
    EXPECT_TRUE(settled) << ws.dump();
    // The agent value is copied from the response itself, so only its position among the fields is
    // checked, not what it says.
    EXPECT_EQ(ws[1]["sessions"][0].dump(), R"({"id":"33333333-3333-4333-8333-333333333333","name":"deep","agent":)" +
                                               Json(ws[1]["sessions"][0]["agent"]).dump() +
                                               R"(,"activity":"idle","cwd":")" + root + R"(/app/src"})");
}

// A git in front of the real one that records how it was started and, while
// the block file exists, holds the worktree listing.
class RecordingGit : public ::testing::Test {
protected:
    void SetUp() override {
        // The real git is looked up before the script exists and is later run by its full path; by
        // bare name the script would find and start itself again.
        auto real = process::find_program("git", std::getenv("PATH") ? std::optional<std::string>(std::getenv("PATH"))
                                                                     : std::nullopt);
        ASSERT_TRUE(real);
        stdfs::create_directories(bin.path());
        // The argv file gains a line with each run, while the env file holds just the latest one.
        // The server starts git with "-C <path>", which makes the subcommand the third and fourth
        // arguments. The started file tells the test that a listing is now being held.
        write_text(bin / "git",
                   "#!/bin/sh\n"
                   "printf '%s\\n' \"$*\" >> '" + logs / "argv" + "'\n"
                   "env > '" + logs / "env" + "'\n"
                   "if [ \"$3 $4\" = 'worktree list' ] && [ -e '" + logs / "block" + "' ]; then\n"
                   "  : > '" + logs / "started" + "'\n"
                   "  while [ -e '" + logs / "block" + "' ]; do sleep 0.02; done\n"
                   "fi\n"
                   "exec '" + *real + "' \"$@\"\n");
        ::chmod((bin / "git").c_str(), 0755);
        ServerProcess::Options o;
        o.env["PATH"] = bin.path() + ":" + std::getenv("PATH");
        // A known token value lets a test search git's environment for the value as well as for
        // the variable's name.
        o.env["VELKARO_TOKEN"] = "a-secret-token";
        server = std::make_unique<ServerProcess>(o);
        make_repo(server->home() + "/repo");
        project = Api{*server}.add(server->home() + "/repo");
    }
    TempDir bin, logs;
    std::unique_ptr<ServerProcess> server;
    Json project;
};

TEST_F(RecordingGit, GitGetsItsArgumentsAsAListAndNeverTheToken) {
    Api api{*server};
    std::string path = project["path"];
    // If a shell ever read this name, it would create a file called pwned. The branch is given
    // separately because the name could not serve as one.
    auto r = api.post("/workspaces", {{"project_id", project["id"]}, {"name", "$(touch pwned); x"}, {"branch", "b1"}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(stdfs::is_directory(path + "/$(touch pwned); x"));
    std::string argv = read_text(logs / "argv");
    // The branch is looked up by its full ref and after --end-of-options, so it cannot be taken
    // for an option. As b1 does not exist yet, the worktree is then added with -b.
    EXPECT_NE(argv.find("-C " + path + " rev-parse --verify --quiet --end-of-options refs/heads/b1\n"),
              std::string::npos)
        << argv;
    EXPECT_NE(argv.find("-C " + path + " worktree add -b b1 -- " + path + "/$(touch pwned); x\n"), std::string::npos)
        << argv;
    // The whole home is searched, since a shell could have been started in any folder below it.
    for (const auto& e : stdfs::recursive_directory_iterator(server->home()))
        EXPECT_NE(e.path().filename(), "pwned");

    api.workspaces(project["id"]);
    std::string env = read_text(logs / "env");
    // Finding PATH shows that the environment was really recorded; in an empty file the two checks
    // for the token would pass without proving anything.
    EXPECT_NE(env.find("PATH="), std::string::npos);
    EXPECT_EQ(env.find("VELKARO_TOKEN"), std::string::npos);
    EXPECT_EQ(env.find("a-secret-token"), std::string::npos);
}

TEST_F(RecordingGit, ASlowRepositoryHoldsUpOnlyItsOwnListing) {
    write_text(logs / "block", "");
    const ServerProcess& s = *server;
    std::string id = project["id"];
    // The request runs on its own thread because it gets no answer until the block file is
    // removed.
    auto listing = std::async(std::launch::async, [&s, id] {
        return http_request(s.port(), "GET", "/workspaces?project=" + url_encode(id), {{"Authorization", s.bearer()}});
    });
    // Only once the script reports in is the listing known to be stuck; requests sent earlier
    // might simply have overtaken it.
    ASSERT_TRUE(wait_until([&] { return exists(logs / "started"); }));
    Api api{*server};
    EXPECT_EQ(http_request(server->port(), "GET", "/healthz").status, 200);
    EXPECT_EQ(api.get("/projects").status, 200);
    // Even a change to the very project whose listing is held must go through.
    EXPECT_EQ(api.post_with_query_token("/projects/" + id + "/pin", {{"pinned", true}}).status, 200);
    // This releases the script and has to come before the wait for the listing's answer, which
    // would otherwise not arrive.
    stdfs::remove(logs / "block");
    auto r = listing.get();
    EXPECT_EQ(r.status, 200);
    // The delayed listing is still complete: the root comes first, with its branch.
    EXPECT_EQ(Json::parse(r.body)[0]["branch"], "main");
}

}  // namespace
}  // namespace vk::test
