/*
 * Checks the parser of Codex rate limits directly, then drives the whole probe against a fake
 * codex shell script. The fixture makes a codex account in a temporary folder, and a script must
 * be installed before probe() can find one. The script leaves its pid, environment and received
 * lines in the account folder, which it knows as CODEX_HOME; the tests read these to see how the
 * child was started, what it was asked and whether it is gone. Requests go in order of id: 1
 * initializes, 2 reads the account, 3 reads the rate limits.
 */
#include "accounts/codex_probe.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "accounts/accounts.h"
#include "accounts/fake_codex.h"
#include "base/time.h"
#include "scoped_env.h"
#include "support/temp_dir.h"

namespace vk::test {
namespace {

using accounts::UsageWindow;
using Windows = std::vector<UsageWindow>;
using namespace std::chrono_literals;

TEST(CodexRateLimits, WindowsByLimitIdInIdOrderElseTheSingleLimit) {
    struct Case {
        std::string answer;
        Windows windows;
    };
    // In the first case alpha comes before zeta and its primary before its secondary, whatever the
    // order in the text, and the single limit of 99 is ignored. An empty or misshapen map falls
    // back to the single limit, under the name "codex". A usedPercent that is no number from 0 to
    // 100 drops the window; a bad duration (1.5) or reset time (-3) drops just that field. A reset
    // time of 0 is kept.
    const Case cases[] = {
        {R"({"rateLimitsByLimitId":{"zeta":{"primary":{"usedPercent":1}},
             "alpha":{"secondary":{"usedPercent":2,"windowDurationMins":10080,"resetsAt":9},
                      "primary":{"usedPercent":3.5,"windowDurationMins":300,"resetsAt":8}}},
             "rateLimits":{"primary":{"usedPercent":99}}})",
         {{"alpha", 3.5, 300, 8}, {"alpha", 2, 10080, 9}, {"zeta", 1, std::nullopt, std::nullopt}}},
        {R"({"rateLimitsByLimitId":{},"rateLimits":{"primary":{"usedPercent":40,"windowDurationMins":300}}})",
         {{"codex", 40, 300, std::nullopt}}},
        {R"({"rateLimitsByLimitId":[],"rateLimits":{"secondary":{"usedPercent":0,"resetsAt":0}}})",
         {{"codex", 0, std::nullopt, 0}}},
        {R"({"rateLimits":{"primary":{"usedPercent":100,"windowDurationMins":1.5,"resetsAt":-3}}})",
         {{"codex", 100, std::nullopt, std::nullopt}}},
        {R"({"rateLimits":{"primary":{"usedPercent":120},"secondary":{"usedPercent":-1}}})", {}},
        {R"({"rateLimits":{"primary":{"usedPercent":"5"},"secondary":{}}})", {}},
        {R"({"rateLimits":null})", {}},
        {R"({})", {}},
        {R"(null)", {}},
        {R"({"rateLimitsByLimitId":{"a":null,"b":{"primary":{"usedPercent":7}}}})",
         {{"b", 7, std::nullopt, std::nullopt}}},
    };
    for (const auto& c : cases) EXPECT_EQ(accounts::parse_codex(json::Json::parse(c.answer)), c.windows) << c.answer;
}

// Signal 0 delivers nothing and just checks that the pid exists. A zombie still exists, so this
// turns true once the child has been reaped, not merely when it has exited. EPERM means a live
// process, hence the check for ESRCH.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Dead: gone, or a zombie that only waits for whoever adopted it.
bool process_dead(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    // The line reads "pid (name) state ...", and the name may itself hold spaces or parentheses,
    // so the last ')' is the one to count from. The state is two characters on: in "42 (sh) Z 1"
    // the ')' is at 6 and the Z at 8.
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

class CodexProbe : public ::testing::Test {
protected:
    void SetUp() override {
        // The server ignores SIGPIPE; a child that leaves early must not end this test either.
        ::signal(SIGPIPE, SIG_IGN);
        std::filesystem::create_directories(bin);
        auto a = accounts::add("codex", "x");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so a running test can rely
        // on id and folder.
        ASSERT_TRUE(a) << a.error().text();
        id = a->id;
        folder = dir / "accounts/" + id;
    }

    void install(const FakeCodex& f) { install_fake_codex(bin, f); }

    // The script appends a line for each message it reads. Without a file, the list is empty.
    std::vector<std::string> received() const {
        std::vector<std::string> out;
        std::ifstream in(folder + "/received");
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    // The script writes this file as its first act, and overwrites it on the next start. Call this
    // after a probe has run a child; the pid is then that of the latest one.
    pid_t child_pid() const { return static_cast<pid_t>(std::stol(read_text(folder + "/pid"))); }

    Result<accounts::Usage> probe(std::chrono::milliseconds limit = 20s) { return accounts::codex_usage(id, limit); }

    TempDir dir;
    std::string home = dir / "home";
    // The first of the extra PATH folders, so the fake wins over any codex installed here.
    std::string bin = home + "/.local/bin";
    // Declared after dir, whose path it uses, and built before SetUp runs, so that accounts::add
    // already works in the temporary folder. The token and the two API keys are planted here for a
    // test to look for in the child's environment.
    ScopedEnv env{{{"VELKARO_ACCOUNTS_DIR", dir / "accounts"},
                   {"VELKARO_SESSIONS_FILE", std::nullopt},
                   {"HOME", dir / "home"},
                   {"VELKARO_TOKEN", "server-secret"},
                   {"OPENAI_API_KEY", "sk-leak"},
                   {"CODEX_API_KEY", "leak"},
                   {"PATH", "/usr/bin:/bin"}}};
    std::string id, folder;
};

TEST_F(CodexProbe, ReadsTheRateLimitsOfALoggedInAccount) {
    // Before the true answer to request 1 come a notification without an id, an answer to an
    // unknown id 7 and one whose id is the string "1". The probe has to pass over all three and
    // wait for the number 1.
    install(
        {"",
         {{1, {R"({"method":"note","params":{}})", R"({"id":7,"result":{}})", R"({"id":"1","result":{}})", kCodexInit}},
          {2, {kCodexChatgpt}},
          {3,
           {R"({"id":3,"result":{"rateLimitsByLimitId":{"b":{"primary":{"usedPercent":10,"windowDurationMins":300,"resetsAt":1800000000}},"a":{"secondary":{"usedPercent":20.5,"windowDurationMins":10080}}}}})"}}},
         ""});
    auto before = now_ms();
    auto u = probe();
    auto after = now_ms();
    ASSERT_TRUE(u) << u.error().text();
    EXPECT_EQ(u->status, "ok");
    EXPECT_GE(u->updated_at_ms, before);
    EXPECT_LE(u->updated_at_ms, after);
    EXPECT_EQ(u->windows, (Windows{{"a", 20.5, 10080, std::nullopt}, {"b", 10, 300, 1800000000}}));
    // Whole lines are compared, so key order counts: the fake picks its reply by a line that
    // begins with {"id":N, and would stay silent if the id came later. The "initialized" message
    // has no id and gets no reply.
    EXPECT_EQ(received(),
              (std::vector<std::string>{
                  R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":"velkaro","version":"0.1.0"}}})",
                  R"({"method":"initialized"})", R"({"id":2,"method":"account/read","params":{"refreshToken":false}})",
                  R"({"id":3,"method":"account/rateLimits/read"})"}));
    EXPECT_TRUE(wait_until([&] { return process_gone(child_pid()); }));
}

TEST_F(CodexProbe, RunsInTheAccountFolderWithItsHomeAndWithoutSecrets) {
    install({"", {{1, {kCodexInit}}, {2, {R"({"id":2,"result":{"account":null}})"}}}, ""});
    ASSERT_TRUE(probe());
    EXPECT_EQ(read_text(folder + "/args"), "app-server --stdio\n");
    EXPECT_EQ(read_text(folder + "/cwd"), folder + "\n");
    std::string env_text = read_text(folder + "/env");
    // The newlines on both sides pin the entry to a whole line, so a longer value or a name that
    // merely ends in CODEX_HOME does not pass.
    EXPECT_NE(env_text.find("\nCODEX_HOME=" + folder + "\n"), std::string::npos) << env_text;
    EXPECT_NE(env_text.find("\nPATH=" + home + "/.local/bin:" + home + "/.bun/bin:" + home +
                            "/.cargo/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin\n"),
              std::string::npos)
        << env_text;
    for (const char* secret : {"VELKARO_TOKEN", "OPENAI_API_KEY", "CODEX_API_KEY"})
        EXPECT_EQ(env_text.find(std::string(secret) + "="), std::string::npos) << secret;
}

TEST_F(CodexProbe, LoginStatesAreResultsNotFailures) {
    struct Case {
        std::string account_answer;
        std::string status;
    };
    // A null account, a missing account and a missing result all mean that nobody is logged in. An
    // account that is there but not an object of type chatgpt gives "unavailable".
    const Case cases[] = {
        {R"({"id":2,"result":{"account":null}})", "login_required"},
        {R"({"id":2,"result":{}})", "login_required"},
        {R"({"id":2})", "login_required"},
        {R"({"id":2,"result":{"account":{"type":"apiKey"}}})", "unavailable"},
        {R"({"id":2,"result":{"account":{}}})", "unavailable"},
        {R"({"id":2,"result":{"account":"chatgpt"}})", "unavailable"},
    };
    for (const auto& c : cases) {
        // The script appends to this file, so lines of the case before would add to the count
        // below.
        std::filesystem::remove(folder + "/received");
        // A reply to request 3 stands ready, so a probe that went on to ask would show as a fourth
        // line. The three expected are initialize, initialized and account/read.
        install({"", {{1, {kCodexInit}}, {2, {c.account_answer}}, {3, {R"({"id":3,"result":{}})"}}}, ""});
        auto u = probe();
        ASSERT_TRUE(u) << c.account_answer << ": " << u.error().text();
        EXPECT_EQ(u->status, c.status) << c.account_answer;
        EXPECT_TRUE(u->windows.empty());
        // The rate limits are never asked for.
        EXPECT_EQ(received().size(), 3u) << c.account_answer;
    }

    // 120 is outside 0 to 100, so no window remains, and a logged-in account without windows is
    // "unavailable" rather than "ok" with an empty list.
    install({"",
             {{1, {kCodexInit}},
              {2, {kCodexChatgpt}},
              {3, {R"({"id":3,"result":{"rateLimits":{"primary":{"usedPercent":120}}}})"}}},
             ""});
    auto no_windows = probe();
    ASSERT_TRUE(no_windows) << no_windows.error().text();
    EXPECT_EQ(no_windows->status, "unavailable");
}

TEST_F(CodexProbe, FailuresOfTheChild) {
    struct Case {
        const char* what;
        FakeCodex fake;
        std::string error_has;
    };
    // An empty error_has is found in any text, so those cases check just that the probe fails. The
    // mere presence of an error member counts, even a null one beside a result. The endless line
    // is 3000000 bytes without a newline, which the probe must give up on instead of buffering
    // until the time limit.
    const Case cases[] = {
        {"error member, even null",
         {"", {{1, {kCodexInit}}, {2, {R"({"id":2,"error":null,"result":{}})"}}}, ""},
         "取得できません"},
        {"error on initialize", {"", {{1, {R"({"id":1,"error":{"code":-1}})"}}}, ""}, "取得できません"},
        {"exits after initialize", {"", {{1, {kCodexInit, "!exit 0"}}}, ""}, "応答がありません"},
        {"malformed line", {"", {{1, {"this is not json"}}}, ""}, ""},
        {"empty line", {"", {{1, {""}}}, ""}, ""},
        {"fails at once", {"exit 3", {}, ""}, ""},
        {"endless line", {"head -c 3000000 /dev/zero | tr '\\0' x", {}, ""}, "応答が大きすぎます"},
    };
    for (const auto& c : cases) {
        install(c.fake);
        auto u = probe();
        ASSERT_FALSE(u) << c.what;
        EXPECT_NE(u.error().text().find(c.error_has), std::string::npos) << c.what << ": " << u.error().text();
        EXPECT_TRUE(wait_until([&] { return process_gone(child_pid()); })) << c.what;
    }
}

TEST_F(CodexProbe, ASlowOrChattyChildIsStillHeard) {
    // Several pipe-fulls on standard error first: nobody reading it would stall the child.
    install({"head -c 1000000 /dev/zero >&2",
             {{1, {kCodexInit}},
              {2, {kCodexChatgpt}},
              {3, {R"({"id":3,"result":{"rateLimits":{"primary":{"usedPercent":1}}}})"}}},
             "sleep 0.2;"});
    // The delay runs before each of the three replies, so the answers come at least 0.2 s apart
    // and 0.6 s in all, well within the default 20 s.
    auto u = probe();
    ASSERT_TRUE(u) << u.error().text();
    EXPECT_EQ(u->status, "ok");
}

TEST_F(CodexProbe, ASilentChildIsKilledWithItsGroupWhenTheTimeRunsOut) {
    // $! is the pid of the background sleep. A non-interactive shell leaves it in the script's own
    // process group, so killing the script alone would not end it. No replies are given, so the
    // probe hears nothing.
    install({"sleep 600 & echo $! > \"$d/sleeper\"", {}, ""});
    // Time enough for the fake to start its sleeper on a loaded machine.
    auto u = probe(5s);
    ASSERT_FALSE(u);
    EXPECT_EQ(u.error().text(), "時間切れです");
    // Reaped by the probe, not left as a zombie.
    EXPECT_TRUE(process_gone(child_pid()));
    // The sleeper is the script's child, so the probe cannot reap it and a zombie must pass here;
    // process_gone would be too strict.
    pid_t sleeper = static_cast<pid_t>(std::stol(read_text(folder + "/sleeper")));
    EXPECT_TRUE(wait_until([&] { return process_dead(sleeper); }));
}

TEST_F(CodexProbe, NoCodexOrNoCodexAccount) {
    // This comes before install(), while the bin folder is still empty; afterwards the fake would
    // be found.
    auto missing = probe();
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().text().find("codex"), std::string::npos) << missing.error().text();

    auto claude = accounts::add("claude", "c");
    ASSERT_TRUE(claude);
    install({"", {{1, {kCodexInit}}}, ""});
    auto wrong = accounts::codex_usage(claude->id, 5s);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().text(), "アカウントと起動するサービスが一致しません");
    // The fake is installed by now and would have left its pid, so a missing file shows that the
    // mismatch was caught before a child was started.
    EXPECT_FALSE(exists(dir / ("accounts/" + claude->id + "/pid")));
}

}  // namespace
}  // namespace vk::test
