#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "accounts/accounts.h"
#include "base/uuid.h"
#include "helpers.h"
#include "session/pty.h"

namespace vk::session::pty {
namespace {

using namespace testing;
using test::TempDir;

std::optional<std::string> value_of(const ChildSetup& s, const std::string& name) { return s.env.get(name); }

TEST(PtySpawn, TerminalVariablesAndNoSecretsOfTheServer) {
    EnvGuard token("VELKARO_TOKEN", "secret-token");
    EnvGuard no_color("NO_COLOR", "1");
    EnvGuard term("TERM", "dumb");
    EnvGuard key("ANTHROPIC_API_KEY", "own-key");
    SpawnRequest req{"/bin/sh", {"-c", "true"}, "/", std::nullopt, 80, 24, {}};
    auto s = prepare(req);
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(value_of(*s, "TERM"), "xterm-256color");
    EXPECT_EQ(value_of(*s, "COLORTERM"), "truecolor");
    EXPECT_EQ(value_of(*s, "LANG"), "en_US.UTF-8");
    EXPECT_EQ(value_of(*s, "NO_COLOR"), std::nullopt);
    EXPECT_EQ(value_of(*s, "VELKARO_TOKEN"), std::nullopt);
    EXPECT_EQ(value_of(*s, "ANTHROPIC_API_KEY"), "own-key") << "without an account the server's own keys stay";
    EXPECT_EQ(s->argv, (std::vector<std::string>{"/bin/sh", "-c", "true"}));
}

TEST(PtySpawn, ExtraFoldersGoInFrontLastFirst) {
    struct Case {
        std::vector<std::string> folders;
        std::string server_path;
        std::string want;
    };
    const Case cases[] = {
        {{"/h/.local/bin", "/h/.bun/bin", "/h/.cargo/bin", "/opt/homebrew/bin", "/usr/local/bin"},
         "/usr/bin:/bin",
         "/usr/local/bin:/opt/homebrew/bin:/h/.cargo/bin:/h/.bun/bin:/h/.local/bin:/usr/bin:/bin"},
        {{"/a", "/b"}, "", "/b:/a"},
        {{"/usr/bin"}, "/usr/bin", "/usr/bin:/usr/bin"},
        {{"/a", std::string("/bad\xff"), "/c"}, "/x", "/c:/a:/x"},
        {{}, "/x", "/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(prefixed_path(c.folders, c.server_path), c.want) << c.want;

    EnvGuard path("PATH", "/usr/bin:/bin");
    SpawnRequest req{"/bin/sh", {}, "/", std::nullopt, 80, 24, {"/one", "/two"}};
    auto s = prepare(req);
    ASSERT_TRUE(s);
    EXPECT_EQ(value_of(*s, "PATH"), "/two:/one:/usr/bin:/bin");
}

TEST(PtySpawn, WorkingFolderFallsBackToHomeThenTheUserDatabase) {
    TempDir home;
    {
        EnvGuard h("HOME", home.path());
        SpawnRequest req{"/bin/sh", {}, home / "missing", std::nullopt, 80, 24, {}};
        EXPECT_EQ(prepare(req)->dir, home.path());
        req.cwd = "/tmp";
        EXPECT_EQ(prepare(req)->dir, "/tmp");
    }
    EnvGuard h("HOME", std::nullopt);
    SpawnRequest req{"/bin/sh", {}, "", std::nullopt, 80, 24, {}};
    auto dir = prepare(req)->dir;
    EXPECT_FALSE(dir.empty());
    EXPECT_EQ(dir.front(), '/');
}

TEST(PtySpawn, FailuresNameTheProgramAndLeaveNothingRunning) {
    TempDir dir;
    std::string plain = dir / "not-executable";
    test::write_text(plain, "#!/bin/sh\n");
    struct Case {
        std::string program;
        std::optional<std::string> account;
        std::string outermost;
    };
    const Case cases[] = {
        {"vk-no-such-program", std::nullopt, "failed to spawn vk-no-such-program"},
        {plain, std::nullopt, "failed to spawn " + plain},
        {dir.path(), std::nullopt, "failed to spawn " + dir.path()},
        {"/bin/sh", "not-a-uuid", "アカウント ID が不正です"},
    };
    auto fds_before = count_entries("/proc/self/fd");
    for (const auto& c : cases) {
        SpawnRequest req{c.program, {}, "/", c.account, 80, 24, {}};
        auto r = spawn(req);
        ASSERT_FALSE(r) << c.program;
        EXPECT_EQ(r.error().outermost(), c.outermost);
        EXPECT_GE(r.error().chain().size(), 1u);
    }
    EXPECT_EQ(count_entries("/proc/self/fd"), fds_before) << "a failed spawn must close what it opened";
}

class AccountSpawn : public ::testing::Test {
protected:
    void SetUp() override {
        id_ = Uuid::random().hyphenated();
        test::write_text(root_ / (id_ + "/account.json"),
                         R"({"id":")" + id_ + R"(","provider":"claude","label":"work"})");
    }
    TempDir root_;
    EnvGuard accounts_{"VELKARO_ACCOUNTS_DIR", root_.path()};
    EnvGuard key_{"ANTHROPIC_API_KEY", "server-key"};
    EnvGuard openai_{"OPENAI_API_KEY", "server-key"};
    std::string id_;
};

TEST_F(AccountSpawn, ClaudeGetsTheAccountFolderAndItsStatusLineAsLastArguments) {
    SpawnRequest req{"/usr/bin/claude", {"--model", "x"}, "/", id_, 80, 24, {}};
    auto s = prepare(req);
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(value_of(*s, "CLAUDE_CONFIG_DIR"), root_ / id_);
    EXPECT_EQ(value_of(*s, "ANTHROPIC_API_KEY"), std::nullopt);
    EXPECT_EQ(value_of(*s, "OPENAI_API_KEY"), std::nullopt);
    ASSERT_EQ(s->argv.size(), 5u);
    EXPECT_EQ(s->argv[3], "--settings");
    auto settings = accounts::claude_statusline_settings(id_);
    ASSERT_TRUE(settings);
    EXPECT_EQ(s->argv[4], *settings);
}

TEST_F(AccountSpawn, AProgramOfAnotherServiceStartsNothing) {
    SpawnRequest req{"/bin/sh", {}, "/", id_, 80, 24, {}};
    auto r = spawn(req);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().outermost(), "アカウントと起動するサービスが一致しません");
}

// The child must not inherit the server's descriptors, blocked signals or
// ignored signals, whatever the spawning thread had. The shell passes its
// mask and dispositions on to grep, which reads its own.
TEST(PtySpawn, ChildStartsCleanAndInTheAskedFolderAndSize) {
    TempDir dir;
    int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(::dup2(leaked, 57), 0);
    auto old_pipe = ::signal(SIGPIPE, SIG_IGN);
    sigset_t usr1, old_mask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);

    SpawnRequest req{"/bin/sh",
                     {"-c", "[ -e /proc/$$/fd/57 ] && echo LEAK57; grep -E '^Sig(Blk|Ign)' /proc/self/status; "
                            "echo pwd=$(pwd); echo size=$(stty size); echo done"},
                     dir.path(), std::nullopt, 123, 45, {}};
    auto handles = spawn(req);
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::signal(SIGPIPE, old_pipe);
    ::close(57);
    ::close(leaked);
    ASSERT_TRUE(handles) << handles.error().text();
    SessionMeta meta;
    auto session = PtySession::spawn(SessionId::random(), std::move(*handles), meta, 1 << 16, GridSettings{});
    ASSERT_TRUE(session);
    auto& s = **session;
    ASSERT_TRUE(wait_for_output(s, "done"));
    std::string out = output(s);
    EXPECT_EQ(out.find("LEAK57"), std::string::npos) << out;
    auto mask_of = [&](const std::string& key) {
        auto at = out.find(key);
        return at == std::string::npos ? 0ULL : std::stoull(out.substr(at + key.size()), nullptr, 16);
    };
    EXPECT_EQ(mask_of("SigBlk:") & (1ULL << (SIGUSR1 - 1)), 0u) << out;
    EXPECT_EQ(mask_of("SigIgn:") & (1ULL << (SIGPIPE - 1)), 0u) << out;
    EXPECT_NE(out.find("pwd=" + dir.path()), std::string::npos) << out;
    EXPECT_NE(out.find("size=45 123"), std::string::npos) << out;
    EXPECT_TRUE(wait_for_exit(s));
}

}  // namespace
}  // namespace vk::session::pty
