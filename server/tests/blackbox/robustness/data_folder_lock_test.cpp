#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/http_client.h"
#include "support/server_process.h"
#include "support/ws_client.h"

namespace vk::test {
namespace {

namespace stdfs = std::filesystem;
using Json = nlohmann::ordered_json;

std::size_t lines_in(const std::string& path) {
    if (!exists(path)) return 0;
    std::istringstream in(read_text(path));
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

// A session whose program notes each of its starts in `starts`, so that a
// second server running it again shows.
std::string create_counted_session(const ServerProcess& server, const std::string& starts) {
    WsClient::Options o;
    o.target = ws_target(server.token());
    WsClient ws(server.port(), o);
    EXPECT_TRUE(ws.open());
    EXPECT_EQ(ws.next_json().value("type", ""), "welcome");
    ws.send_json({{"type", "create"},
                  {"cols", 80},
                  {"rows", 24},
                  {"cmd", {"/bin/sh", "-c", "echo started >> \"$0\"; exec sleep 3600", starts}}});
    Json attached = ws.until_type("attached");
    EXPECT_TRUE(wait_until([&] { return lines_in(starts) == 1; }));
    return attached.value("session_id", "");
}

Json get_json(const ServerProcess& server, const std::string& target) {
    HttpResponse r = http_request(server.port(), "GET", target, {{"Authorization", server.bearer()}});
    EXPECT_EQ(r.status, 200) << target << ": " << r.body;
    return r.status == 200 ? Json::parse(r.body) : Json();
}

std::string canonical(const std::string& path) { return stdfs::canonical(path).string(); }

// A second server on the data of a running one is refused before it reads
// or runs anything, whichever variable leads it there, and names the folder
// and the server that holds it. The first one goes on with all its records.
TEST(DataFolderLock, ASecondServerOnTheSameDataIsRefusedAndTheFirstKeepsItsRecords) {
    struct Case {
        const char* what;
        // The first server's extra variables, given its HOME and a folder elsewhere.
        std::function<EnvChanges(const std::string& home, const std::string& elsewhere)> first;
        // The second server's variables.
        std::function<EnvChanges(const std::string& home, const std::string& elsewhere, const std::string& other)>
            second;
        // The folder the refusal names.
        std::function<std::string(const std::string& home, const std::string& elsewhere)> folder;
    };
    const Case cases[] = {
        {"the same HOME", [](auto&, auto&) { return EnvChanges{}; },
         [](auto& home, auto&, auto&) {
             return EnvChanges{{"HOME", home}};
         },
         [](auto& home, auto&) { return home + "/.velkaro"; }},
        {"another HOME whose sessions file lies in the first one's folder", [](auto&, auto&) { return EnvChanges{}; },
         [](auto& home, auto&, auto& other) {
             return EnvChanges{{"HOME", other}, {"VELKARO_SESSIONS_FILE", home + "/.velkaro/sessions.json"}};
         },
         [](auto& home, auto&) { return home + "/.velkaro"; }},
        {"the same sessions file elsewhere, from another HOME",
         [](auto&, auto& elsewhere) {
             return EnvChanges{{"VELKARO_SESSIONS_FILE", elsewhere + "/sessions.json"}};
         },
         [](auto&, auto& elsewhere, auto& other) {
             return EnvChanges{{"HOME", other}, {"VELKARO_SESSIONS_FILE", elsewhere + "/sessions.json"}};
         },
         [](auto&, auto& elsewhere) { return elsewhere; }},
        {"the same HOME while the first keeps its sessions elsewhere",
         [](auto&, auto& elsewhere) {
             return EnvChanges{{"VELKARO_SESSIONS_FILE", elsewhere + "/sessions.json"}};
         },
         [](auto& home, auto&, auto&) {
             return EnvChanges{{"HOME", home}};
         },
         [](auto& home, auto&) { return home + "/.velkaro"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir home, elsewhere, other, project;
        ServerProcess::Options o;
        o.home = home.path();
        o.env = c.first(home.path(), elsewhere.path());
        ServerProcess first(o);
        const std::string sessions_file =
            o.env.count("VELKARO_SESSIONS_FILE") ? *o.env.at("VELKARO_SESSIONS_FILE") : home / ".velkaro/sessions.json";
        HttpResponse added = http_request(first.port(), "POST", "/projects",
                                          {{"Authorization", first.bearer()}, {"Content-Type", "application/json"}},
                                          Json{{"path", project.path()}}.dump());
        ASSERT_EQ(added.status, 200) << added.body;
        const std::string starts = other / "starts";
        const std::string id = create_counted_session(first, starts);
        ASSERT_FALSE(id.empty());

        ExitResult second =
            run_server_to_exit({"--bind", "127.0.0.1:0"}, c.second(home.path(), elsewhere.path(), other.path()));
        EXPECT_EQ(second.status, 1) << second.out << second.err;
        const std::string folder = canonical(c.folder(home.path(), elsewhere.path()));
        EXPECT_NE(second.err.find("Error: the data folder " + folder + " is in use by another server (pid " +
                                  std::to_string(first.pid()) +
                                  ", listening on http://127.0.0.1:" + std::to_string(first.port()) + ")"),
                  std::string::npos)
            << second.err;
        EXPECT_EQ(second.out.find("listening on"), std::string::npos) << second.out;

        // Nothing was run twice and nothing was overwritten.
        EXPECT_EQ(lines_in(starts), 1u);
        Json projects = get_json(first, "/projects");
        ASSERT_EQ(projects.size(), 1u);
        EXPECT_EQ(projects[0]["path"], canonical(project.path()));
        Json sessions = get_json(first, "/sessions");
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_EQ(sessions[0]["id"], id);
        Json recorded = Json::parse(read_text(sessions_file));
        ASSERT_EQ(recorded["sessions"].size(), 1u);
        EXPECT_EQ(recorded["sessions"][0]["id"], id);
        EXPECT_NE(read_text(home / ".velkaro/projects.json").find(canonical(project.path())), std::string::npos);
    }
}

// The kernel's lock goes with its process: after a crash the next server
// starts as if nothing had held the folder, runs the session again and says
// in the lock file that it is the one holding it now.
TEST(DataFolderLock, AServerKilledHardLeavesNoLockBehind) {
    TempDir home, other;
    const std::string starts = other / "starts";
    ServerProcess::Options o;
    o.home = home.path();
    auto first = std::make_unique<ServerProcess>(o);
    ASSERT_FALSE(create_counted_session(*first, starts).empty());
    first->crash();

    ServerProcess second(o);
    EXPECT_TRUE(wait_until([&] { return lines_in(starts) == 2; })) << "the restore runs the session once more";
    Json note = Json::parse(read_text(home / ".velkaro/server.lock"));
    EXPECT_EQ(note["pid"], second.pid());
    EXPECT_EQ(note["address"], "127.0.0.1:" + std::to_string(second.port()));
}

// The status-line hook writes into an account folder beside a running
// server's files and takes no lock: it must work while the server runs.
TEST(DataFolderLock, TheStatusLineHookRunsBesideARunningServer) {
    TempDir home;
    ServerProcess::Options o;
    o.home = home.path();
    ServerProcess server(o);
    HttpResponse added = http_request(server.port(), "POST", "/accounts",
                                      {{"Authorization", server.bearer()}, {"Content-Type", "application/json"}},
                                      R"({"provider":"claude","label":"work"})");
    ASSERT_EQ(added.status, 200) << added.body;
    const std::string folder = home / (".velkaro/accounts/" + Json::parse(added.body)["id"].get<std::string>());
    ExitResult hook = run_server_to_exit({"--account-statusline", folder}, {{"HOME", home.path()}},
                                         R"({"rate_limits":{"five_hour":{"used_percentage":5}}})");
    EXPECT_EQ(hook.status, 0);
    EXPECT_EQ(hook.err, "");
    EXPECT_EQ(Json::parse(read_text(folder + "/usage.json"))["status"], "ok");
}

}  // namespace
}  // namespace vk::test
