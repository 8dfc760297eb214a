/*
 * Checks what a session's program is given at its start: environment, arguments, folder,
 * descriptors, signals and terminal size. The earlier tests read the values worked out beforehand
 * through prepare, session_environment and prefixed_path, and the last two call spawn itself,
 * first for failures and then with a real shell that reports on itself. The server's side is
 * played by this test process, so its environment, signal mask and open descriptors are shared
 * state. They have to be set before the call that reads them and put back afterwards.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <locale.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "helpers.h"
#include "session/pty.h"

namespace vk::session::pty {
namespace {

using namespace testing;
using test::TempDir;

std::optional<std::string> value_of(const ChildSetup& s, const std::string& name) { return s.env.get(name); }

TEST(PtySpawn, TerminalVariablesAndNoSecretsOfTheServer) {
    // The guards change this process's own environment, which prepare takes as the server's, so
    // they have to exist before prepare is called.
    EnvGuard token("VELKARO_TOKEN", "secret-token");
    EnvGuard no_color("NO_COLOR", "1");
    EnvGuard term("TERM", "dumb");
    EnvGuard key("ANTHROPIC_API_KEY", "own-key");
    SpawnRequest req = spawn_request("/bin/sh", {"-c", "true"});
    req.added_args = {"--settings", "{}"};
    ChildSetup s = prepare(req);
    EXPECT_EQ(value_of(s, "TERM"), "xterm-256color");
    EXPECT_EQ(value_of(s, "COLORTERM"), "truecolor");
    // A missing variable reads as nullopt, so these two lines demand that the variable is gone,
    // not that it is empty.
    EXPECT_EQ(value_of(s, "NO_COLOR"), std::nullopt);
    EXPECT_EQ(value_of(s, "VELKARO_TOKEN"), std::nullopt);
    EXPECT_EQ(value_of(s, "ANTHROPIC_API_KEY"), "own-key") << "without an account the server's own keys stay";
    EXPECT_EQ(s.argv, (std::vector<std::string>{"/bin/sh", "-c", "true", "--settings", "{}"}))
        << "the added arguments come after the command's own";
}

// A session's locale variables for the server's own: a UTF-8 locale the
// machine has, the server's own when it is one.
TEST(PtySpawn, TheLocaleIsAUtf8OneThatExists) {
    // Not on every machine (a Debian install has only C.UTF-8 by default).
    locale_t us = ::newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
    // newlocale returns null for a locale that is not installed, so the expected fallback depends
    // on the machine. The handle is freed at once because its existence was the whole question.
    const std::string fallback = us ? "en_US.UTF-8" : "C.UTF-8";
    if (us) ::freelocale(us);
    using Vars = std::optional<std::string>;
    // In the first three fields nullopt means the server has no such variable, in the last three
    // that the session must not get one.
    struct Case {
        Vars lc_all, lc_ctype, lang;  // the server's
        Vars want_lang, want_lc_all, want_lc_ctype;
    };
    const Vars none;
    const std::string missing = "xx_XX.UTF-8";
    // The variable that takes effect decides, in the order LC_ALL, LC_CTYPE, LANG. With LC_ALL "C"
    // and LANG "C.UTF-8" the locale in force is "C", so LANG becomes the fallback although its own
    // value was usable.
    const Case cases[] = {
        {none, none, none, fallback, none, none},
        {none, none, "C", fallback, none, none},
        {none, none, missing, fallback, none, none},
        {none, none, "C.UTF-8", "C.UTF-8", none, none},
        {none, none, "C.utf8", "C.utf8", none, none},
        {"C.UTF-8", none, missing, "C.UTF-8", "C.UTF-8", none},
        {none, "C.UTF-8", missing, "C.UTF-8", none, "C.UTF-8"},
        // A name that would override LANG and that the machine lacks goes.
        {missing, none, "C.UTF-8", fallback, none, none},
        {none, missing, "C.UTF-8", fallback, none, none},
        {"C", none, "C.UTF-8", fallback, none, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lc_all.value_or("-") + " " + c.lc_ctype.value_or("-") + " " + c.lang.value_or("-"));
        // All three are set or removed in each round, so neither the machine's own settings nor
        // the row before can change a result.
        EnvGuard all("LC_ALL", c.lc_all), ctype("LC_CTYPE", c.lc_ctype), lang("LANG", c.lang);
        env::ChildEnv e = session_environment({});
        EXPECT_EQ(e.get("LANG"), c.want_lang);
        EXPECT_EQ(e.get("LC_ALL"), c.want_lc_all);
        EXPECT_EQ(e.get("LC_CTYPE"), c.want_lc_ctype);
    }
}

// Each folder is put in front of the path built so far, so the last one given is searched first:
// "/a", "/b" before "/x" would read "/b:/a:/x".
TEST(PtySpawn, ExtraFoldersGoInFrontLastFirst) {
    struct Case {
        std::vector<std::string> folders;
        std::string server_path;
        std::string want;
    };
    // An empty server path adds no trailing colon, which a PATH search would take as the current
    // folder. A folder already in the path is repeated, and one that is not valid UTF-8 is left
    // out: "/a", the bad one and "/c" before "/x" give "/c:/a:/x".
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
    EXPECT_EQ(session_environment({"/one", "/two"}).get("PATH"), "/two:/one:/usr/bin:/bin");
}

TEST(PtySpawn, WorkingFolderFallsBackToHomeThenTheUserDatabase) {
    TempDir home;
    {
        EnvGuard h("HOME", home.path());
        SpawnRequest req = spawn_request("/bin/sh", {}, home / "missing");
        // The asked folder does not exist, so HOME takes its place instead of the start failing.
        EXPECT_EQ(prepare(req).dir, home.path());
        req.cwd = "/tmp";
        EXPECT_EQ(prepare(req).dir, "/tmp");
    }
    // With HOME removed the result depends on the account running the test, so the checks ask just
    // for an absolute path.
    EnvGuard h("HOME", std::nullopt);
    SpawnRequest req = spawn_request("/bin/sh", {}, "");
    auto dir = prepare(req).dir;
    EXPECT_FALSE(dir.empty());
    EXPECT_EQ(dir.front(), '/');
}

TEST(PtySpawn, FailuresNameTheProgramAndLeaveNothingRunning) {
    TempDir dir;
    std::string plain = dir / "not-executable";
    test::write_text(plain, "#!/bin/sh\n");
    auto fds_before = count_entries("/proc/self/fd");
    // Three ways to fail: a name that is not found, a file without execute permission, and a
    // folder.
    for (const std::string& program : {std::string("vk-no-such-program"), plain, dir.path()}) {
        SpawnRequest req = spawn_request(program);
        auto r = spawn(req);
        ASSERT_FALSE(r) << program;
        EXPECT_EQ(r.error().outermost(), "failed to spawn " + program);
        EXPECT_GE(r.error().chain().size(), 1u);
    }
    EXPECT_EQ(count_entries("/proc/self/fd"), fds_before) << "a failed spawn must close what it opened";
}

// The child must not inherit the server's descriptors, blocked signals or
// ignored signals, whatever the spawning thread had. The shell passes its
// mask and dispositions on to grep, which reads its own.
TEST(PtySpawn, ChildStartsCleanAndInTheAskedFolderAndSize) {
    TempDir dir;
    int leaked = ::open("/dev/null", O_RDONLY);
    // The copy made by dup2 does not carry close-on-exec, so descriptor 57 would reach the child
    // unless spawn sees to it.
    ASSERT_GE(::dup2(leaked, 57), 0);
    // Ignored signals and the blocked mask both survive an exec, which is why the child has to
    // reset them itself.
    auto old_pipe = ::signal(SIGPIPE, SIG_IGN);
    sigset_t usr1, old_mask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);

    SpawnRequest req =
        spawn_request("/bin/sh",
                      {"-c",
                       "[ -e /proc/$$/fd/57 ] && echo LEAK57; grep -E '^Sig(Blk|Ign)' /proc/self/status; "
                       "echo pwd=$(pwd); echo size=$(stty size); echo done"},
                      dir.path(), 123, 45);
    // The mask and the ignored signal must still be in force here. They are put back right after,
    // ahead of the first ASSERT that could leave the test early.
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
    // "done" is the last thing the script prints, so the lines checked below have arrived by then.
    ASSERT_TRUE(wait_for_output(s, "done"));
    std::string out = output(s);
    EXPECT_EQ(out.find("LEAK57"), std::string::npos) << out;
    // Reads the hexadecimal mask that follows the key; stoull skips the blank in between.
    auto mask_of = [&](const std::string& key) {
        auto at = out.find(key);
        return at == std::string::npos ? 0ULL : std::stoull(out.substr(at + key.size()), nullptr, 16);
    };
    // Signal n is bit n - 1 of the mask. Where SIGPIPE is 13, its bit is 12, or 0x1000.
    EXPECT_EQ(mask_of("SigBlk:") & (1ULL << (SIGUSR1 - 1)), 0u) << out;
    EXPECT_EQ(mask_of("SigIgn:") & (1ULL << (SIGPIPE - 1)), 0u) << out;
    EXPECT_NE(out.find("pwd=" + dir.path()), std::string::npos) << out;
    // stty prints rows before columns, so the request for 123 columns and 45 rows shows as "45
    // 123".
    EXPECT_NE(out.find("size=45 123"), std::string::npos) << out;
    EXPECT_TRUE(wait_for_exit(s));
}

}  // namespace
}  // namespace vk::session::pty
