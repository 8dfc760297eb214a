#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/http_client.h"
#include "support/server_process.h"
#include "support/ws_client.h"

namespace vk::test {
namespace {

namespace stdfs = std::filesystem;
using Json = nlohmann::ordered_json;

// Mounts made from here on are this process's own (and its children's): they
// go with it however it ends, and nothing outside sees them. Root writes
// through a folder's mode, so only a mount makes a folder that root cannot
// write; a test that cannot mount fails, it does not pass unrun.
::testing::AssertionResult own_mounts() {
    static const std::string failed = [] {
        if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("private /: ") + std::strerror(errno);
        return std::string();
    }();
    if (failed.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "cannot make mounts of this test's own (needs root): " << failed;
}

// Takes the mounts made at its folders away again, before their temporary
// folders are removed.
struct Mounts {
    std::vector<std::string> points;
    ~Mounts() {
        for (auto it = points.rbegin(); it != points.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    }
};

::testing::AssertionResult mounted(int rc, const std::string& what) {
    if (rc == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": " << std::strerror(errno);
}

// The folder as a read-only bind mount of itself.
::testing::AssertionResult make_read_only(Mounts& mounts, const std::string& folder) {
    stdfs::create_directories(folder);
    if (auto r = mounted(::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr), "bind"); !r) return r;
    mounts.points.push_back(folder);
    return mounted(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
                   "read-only remount");
}

// The folder as a small file system filled to the last byte; new empty files
// still fit (the lock file), their content does not.
::testing::AssertionResult make_full(Mounts& mounts, const std::string& folder) {
    stdfs::create_directories(folder);
    if (auto r = mounted(::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k"), "tmpfs"); !r) return r;
    mounts.points.push_back(folder);
    std::ofstream filler(folder + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
    return ::testing::AssertionSuccess();
}

struct Unwritable {
    const char* what;
    std::function<::testing::AssertionResult(Mounts&, const std::string&)> make;
    const char* os_text;  // what the system says of a write there
};

const Unwritable kUnwritable[] = {
    {"a read-only folder", make_read_only, "Read-only file system (os error 30)"},
    {"a full disk", make_full, "No space left on device (os error 28)"},
};

// Stands in for Codex: as a session it waits for input, as a chat turn it
// answers the prompt.
const char* kFakeCodex = R"sh(#!/bin/sh
[ "$1" = exec ] || exec sleep 3600
printf '{"type":"item.completed","item":{"type":"agent_message","text":"answered"}}\n'
)sh";

// A session and a chat turn whose records cannot be written still run and
// answer, and both say that a restart will lose them, with the system's own
// words for why.
TEST(UnwritableData, ASessionAndAChatTurnRunAndSayTheyWereNotSaved) {
    ASSERT_TRUE(own_mounts());
    for (const Unwritable& c : kUnwritable) {
        SCOPED_TRACE(c.what);
        TempDir home, bin;
        Mounts mounts;
        const std::string codex = bin / "codex";
        write_text(codex, kFakeCodex);
        ::chmod(codex.c_str(), 0755);
        ASSERT_TRUE(c.make(mounts, home / ".velkaro"));
        ServerProcess::Options o;
        o.home = home.path();
        ServerProcess server(o);

        WsClient::Options wo;
        wo.target = ws_target(server.token());
        wo.headers = {{"Accept-Language", "en"}};
        WsClient ws(server.port(), wo);
        ASSERT_TRUE(ws.open());
        ASSERT_EQ(ws.next_json().value("type", ""), "welcome");
        ws.send_json({{"type", "create"}, {"cols", 80}, {"rows", 24}, {"cmd", {codex}}});
        std::vector<Json> before;
        Json notice = ws.until_type("notice", nullptr, &before);
        ASSERT_EQ(before.size(), 1u) << "only `attached` comes first";
        EXPECT_EQ(before[0].value("type", ""), "attached");
        const std::string id = before[0].value("session_id", "");
        EXPECT_EQ(notice.dump(),
                  Json({{"type", "notice"},
                        {"code", "session_unsaved"},
                        {"message", std::string("This session could not be recorded and will not come back after a "
                                                "server restart: ") +
                                        c.os_text}})
                      .dump());

        HttpResponse listed = http_request(server.port(), "GET", "/sessions", {{"Authorization", server.bearer()}});
        ASSERT_EQ(listed.status, 200);
        Json sessions = Json::parse(listed.body);
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_EQ(sessions[0]["id"], id);
        EXPECT_EQ(sessions[0]["status"], "running");

        HttpResponse turn = http_request(
            server.port(), "POST", "/chat",
            {{"Authorization", server.bearer()}, {"Content-Type", "application/json"}, {"Accept-Language", "en"}},
            Json{{"session_id", id}, {"text", "hello"}}.dump());
        ASSERT_EQ(turn.status, 200) << turn.body;
        Json reply = Json::parse(turn.body);
        EXPECT_EQ(reply["messages"].dump(), R"([{"role":"assistant","text":"answered"}])");
        EXPECT_EQ(reply.value("save_error", ""),
                  std::string("This chat could not be saved and will be lost when the server restarts: ") + c.os_text);
        HttpResponse log = http_request(server.port(), "GET", "/chat/" + id, {{"Authorization", server.bearer()}});
        EXPECT_EQ(Json::parse(log.body).size(), 2u) << "the log in memory still has the turn";
    }
}

// An account whose file cannot be written leaves no folder behind, so that
// retries do not pile up empty ones; the reply stays bare and the log says why.
TEST(UnwritableData, AnAccountThatCannotBeWrittenLeavesNoFolder) {
    ASSERT_TRUE(own_mounts());
    TempDir home, accounts;
    Mounts mounts;
    ASSERT_TRUE(make_full(mounts, accounts.path()));
    ServerProcess::Options o;
    o.home = home.path();
    o.env["VELKARO_ACCOUNTS_DIR"] = accounts.path();
    ServerProcess server(o);
    for (const char* provider : {"claude", "codex", "gemini"}) {
        SCOPED_TRACE(provider);
        HttpResponse r = http_request(server.port(), "POST", "/accounts",
                                      {{"Authorization", server.bearer()}, {"Content-Type", "application/json"}},
                                      Json{{"provider", provider}, {"label", "work"}}.dump());
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.body, "");
        std::vector<std::string> left;
        for (const auto& e : stdfs::directory_iterator(accounts.path()))
            if (e.path().filename() != "filler") left.push_back(e.path().filename());
        EXPECT_TRUE(left.empty()) << left.front();
    }
    EXPECT_TRUE(server.wait_for_log("No space left on device (os error 28)")) << server.stdout_text();
    HttpResponse listed = http_request(server.port(), "GET", "/accounts", {{"Authorization", server.bearer()}});
    EXPECT_EQ(listed.body, "[]");
}

}  // namespace
}  // namespace vk::test
