/*
 * Asks a running server for the usage of accounts of the three providers and checks the status and
 * windows it answers. For Claude the tests write usage.json themselves and the server judges its
 * age; for Codex a fake program in the home's .local/bin plays the app server; Gemini has no
 * figures. Trouble with a known account shows as a status inside a 200 reply, while an unknown
 * account is a 404. The fixture gives each test a server of its own, and an account must be added
 * before its folder can be filled.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "accounts/fake_codex.h"
#include "base/json.h"
#include "base/time.h"
#include "support/http_client.h"
#include "support/server_process.h"

namespace vk::test {
namespace {

class AccountUsage : public ::testing::Test {
protected:
    // The server is constructed before a fake program is put here, so it has to find programs that
    // arrive later.
    void SetUp() override { std::filesystem::create_directories(fake_bin()); }

    std::string fake_bin() const { return server.home() + "/.local/bin"; }
    std::string folder(const std::string& id) const { return server.home() + "/.velkaro/accounts/" + id; }

    std::string add(const std::string& provider) {
        auto r = http_request(server.port(), "POST", "/accounts",
                              {{"Authorization", server.bearer()}, {"Content-Type", "application/json"}},
                              json::Json({{"provider", provider}, {"label", "l"}}).dump());
        EXPECT_EQ(r.status, 200) << r.body;
        return json::Json::parse(r.body)["id"];
    }
    HttpResponse get_usage(const std::string& id) {
        return http_request(server.port(), "GET", "/accounts/" + id + "/usage", {{"Authorization", server.bearer()}});
    }
    // Expects 200 whatever status the document holds: a failed probe is still a proper reply.
    json::Json usage_json(const std::string& id) {
        auto r = get_usage(id);
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.header("content-type"), "application/json");
        return json::Json::parse(r.body);
    }

    ServerProcess server;
};

TEST_F(AccountUsage, GeminiHasNoUsageSource) {
    std::string id = add("gemini");
    auto before = now_ms();
    json::Json u = usage_json(id);
    auto after = now_ms();
    EXPECT_EQ(u["status"], "unavailable");
    EXPECT_EQ(u["windows"], json::Json::array());
    EXPECT_GE(u["updated_at_ms"].get<std::uint64_t>(), before);
    EXPECT_LE(u["updated_at_ms"].get<std::uint64_t>(), after);
}

TEST_F(AccountUsage, UnknownAccountsAreNotFound) {
    add("claude");
    // The last id decodes to ../../etc and must be treated as an unknown name, not followed as a
    // path.
    for (std::string id : {"nope", "0f8fad5b-d9cb-469f-a165-70867728950e", "..%2F..%2Fetc"}) {
        auto r = get_usage(id);
        EXPECT_EQ(r.status, 404) << id;
        EXPECT_EQ(r.body, "") << id;
    }
    auto bad = get_usage("%FF");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body, "Invalid URL: Invalid UTF-8 in `id`");
}

TEST_F(AccountUsage, ClaudeFiguresAreServedWhileFresh) {
    std::string id = add("claude");
    json::Json none = usage_json(id);
    EXPECT_EQ(none["status"], "unavailable");
    EXPECT_EQ(none["windows"], json::Json::array());

    struct Case {
        const char* what;
        std::int64_t age_ms;
        std::int64_t resets_in_s;  // relative to the current second
        std::string seen;
    };
    // Figures are fresh up to an age of about 300 s and as long as no window has reset. The ages
    // keep a second's distance from that limit, as time passes between writing the file and
    // asking. A window that resets in the current second already counts as reset.
    const Case cases[] = {
        {"299 s old", 299000, 3600, "ok"},
        {"301 s old", 301000, 3600, "stale"},
        {"fresh, a window resets this second", 0, 0, "stale"},
        {"fresh, a window reset long ago", 1000, -7200, "stale"},
    };
    for (const auto& c : cases) {
        std::uint64_t now = now_ms();
        json::Json stored = {
            {"status", "ok"},
            {"updated_at_ms", now - static_cast<std::uint64_t>(c.age_ms)},
            {"windows",
             {{{"bucket", "claude"},
               {"used_percent", 12.5},
               {"window_minutes", 300},
               {"resets_at", static_cast<std::int64_t>(now / 1000) + c.resets_in_s}},
              {{"bucket", "claude"}, {"used_percent", 40.0}, {"window_minutes", 10080}, {"resets_at", nullptr}}}}};
        write_text(folder(id) + "/usage.json", stored.dump());
        // Stale figures are handed out unchanged; it is the status that tells them apart.
        json::Json seen = usage_json(id);
        EXPECT_EQ(seen["status"], c.seen) << c.what;
        EXPECT_EQ(seen["updated_at_ms"], stored["updated_at_ms"]) << c.what;
        EXPECT_EQ(seen["windows"], stored["windows"]) << c.what;
    }

    // The last one is valid JSON but lacks updated_at_ms, and is treated like the unreadable ones.
    for (std::string broken : {"", "{", "[]", R"({"status":"ok","windows":[]})"}) {
        write_text(folder(id) + "/usage.json", broken);
        json::Json u = usage_json(id);
        EXPECT_EQ(u["status"], "unavailable") << broken;
        EXPECT_EQ(u["windows"], json::Json::array()) << broken;
    }
}

TEST_F(AccountUsage, CodexIsAskedThroughItsAppServer) {
    std::string id = add("codex");
    // The secondary limit gives neither a length nor a reset time; both must come out as null.
    const std::string limits =
        R"({"id":3,"result":{"rateLimits":{"primary":{"usedPercent":30,"windowDurationMins":300,"resetsAt":1800000000},"secondary":{"usedPercent":60}}}})";
    struct Case {
        const char* what;
        FakeCodex fake;
        std::string status;
    };
    // The numbers match the ids in the replies: 2 is about the login and 3 about the limits, so
    // the cases without a usable login need no answer for 3. No login gives login_required, an API
    // key unavailable, and a broken or failing program error.
    const Case cases[] = {
        {"logged in", {"", {{1, {kCodexInit}}, {2, {kCodexChatgpt}}, {3, {limits}}}, ""}, "ok"},
        {"slow to answer", {"", {{1, {kCodexInit}}, {2, {kCodexChatgpt}}, {3, {limits}}}, "sleep 0.3;"}, "ok"},
        {"not logged in",
         {"", {{1, {kCodexInit}}, {2, {R"({"id":2,"result":{"account":null}})"}}}, ""},
         "login_required"},
        {"an API key login",
         {"", {{1, {kCodexInit}}, {2, {R"({"id":2,"result":{"account":{"type":"apiKey"}}})"}}}, ""},
         "unavailable"},
        {"malformed answer", {"", {{1, {"{oops"}}}, ""}, "error"},
        {"error answer", {"", {{1, {kCodexInit}}, {2, {R"({"id":2,"error":{"message":"no"}})"}}}, ""}, "error"},
        {"failing at start", {"echo broken >&2; exit 1", {}, ""}, "error"},
    };
    for (const auto& c : cases) {
        install_fake_codex(fake_bin(), c.fake);
        json::Json u = usage_json(id);
        EXPECT_EQ(u["status"], c.status) << c.what;
        if (c.status == "ok")
            EXPECT_EQ(u["windows"], json::Json::parse(R"([
                {"bucket":"codex","used_percent":30.0,"window_minutes":300,"resets_at":1800000000},
                {"bucket":"codex","used_percent":60.0,"window_minutes":null,"resets_at":null}])"))
                << c.what;
        else
            EXPECT_EQ(u["windows"], json::Json::array()) << c.what;
        // The line feed in the search makes sure that CODEX_HOME ends with this account's folder.
        // The server's token must not be handed on to the program.
        std::string env = read_text(folder(id) + "/env");
        EXPECT_NE(env.find("CODEX_HOME=" + folder(id) + "\n"), std::string::npos) << c.what;
        EXPECT_EQ(env.find("VELKARO_TOKEN="), std::string::npos) << c.what;
    }

    std::filesystem::remove(fake_bin() + "/codex");
    EXPECT_EQ(usage_json(id)["status"], "error");
}

TEST_F(AccountUsage, ACodexThatNeverAnswersIsGivenUpAfterTwelveSeconds) {
    std::string id = add("codex");
    // The sleeper is a second process started in the background, to see that giving up ends the
    // whole group and not just the direct child.
    install_fake_codex(fake_bin(), {"sleep 600 & echo $! > \"$d/sleeper\"", {}, ""});
    json::Json u = usage_json(id);
    EXPECT_EQ(u["status"], "error");
    EXPECT_EQ(u["windows"], json::Json::array());
    // The probe's child and everything in its group are gone, none of them left
    // running (and the server's own child not left as a zombie).
    for (const char* file : {"pid", "sleeper"}) {
        pid_t pid = static_cast<pid_t>(std::stol(read_text(folder(id) + "/" + file)));
        // No stat file means the process is gone. Otherwise the state letter follows the program
        // name in brackets, and Z is a zombie.
        EXPECT_TRUE(wait_until([&] {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            if (!stat || !std::getline(stat, line)) return true;
            // Only the server's own child must be reaped; an orphan waits for init.
            return std::string(file) == "sleeper" && line.find(") Z ") != std::string::npos;
        })) << file;
    }
}

}  // namespace
}  // namespace vk::test
