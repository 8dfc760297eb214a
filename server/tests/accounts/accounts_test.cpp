/*
 * Exercises the account store against a real temporary folder: which root it picks, what it
 * accepts and writes, how it reads records back, and what it hands to the programs it starts. The
 * fixture points the accounts variable into that folder, so each call into the store works on
 * files the test can inspect or plant by hand. Most tests are tables of cases run in one loop,
 * with a missing expected value standing for a refusal and its exact or partial error text beside
 * it. The last tests go further and run the produced text through a real shell.
 */
#include "accounts/accounts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "base/process.h"
#include "base/uuid.h"
#include "scoped_env.h"
#include "support/temp_dir.h"

namespace vk::test {
namespace {

namespace fsys = std::filesystem;
using accounts::Account;

// In lower case with hyphens, the form add() produces; tests derive the other spellings from it.
constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Repeats a whole string, so a character of several bytes stays intact, which the std::string(n,
// c) constructor cannot do.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

class AccountsTest : public ::testing::Test {
protected:
    std::string root() const { return dir / "accounts"; }
    // A set, because directory iteration has no fixed order; comparing it whole also catches
    // unexpected extra files.
    std::set<std::string> files_in(const std::string& folder) const {
        std::set<std::string> out;
        for (const auto& e : fsys::directory_iterator(folder)) out.insert(e.path().filename().string());
        return out;
    }
    // Bypasses add() and its checks, and takes the folder name apart from the JSON, so a test can
    // plant records that are malformed or whose id disagrees with their folder.
    void write_record(const std::string& name, const std::string& json) {
        fsys::create_directories(root() + "/" + name);
        write_text(root() + "/" + name + "/account.json", json);
    }

    // Must stay declared before env, whose initializer reads it: members are initialized in
    // declaration order.
    TempDir dir;
    ScopedEnv env{{{"VELKARO_ACCOUNTS_DIR", dir / "accounts"}, {"VELKARO_SESSIONS_FILE", std::nullopt}}};
};

TEST_F(AccountsTest, RootFollowsTheAccountsVariableThenTheSessionsFileThenHome) {
    using Opt = std::optional<std::string>;
    struct Case {
        Opt accounts_dir, sessions_file, home;
        std::string root;
    };
    // An accounts variable that is set but empty still wins and gives an empty root; only an unset
    // one falls through. The sessions file then lends its parent, so /data/x/sessions.json gives
    // /data/x/accounts and a bare sessions.json gives the relative path accounts. A trailing slash
    // on the home folder is not doubled, and with no home at all the root is relative.
    const Case cases[] = {
        {"/a/b", "/data/x/sessions.json", "/h", "/a/b"},
        {"", "/data/x/sessions.json", "/h", ""},
        {std::nullopt, "/data/x/sessions.json", "/h", "/data/x/accounts"},
        {std::nullopt, "/sessions.json", "/h", "/accounts"},
        {std::nullopt, "sessions.json", "/h", "accounts"},
        {std::nullopt, "/", "/h", "./accounts"},
        {std::nullopt, std::nullopt, "/h", "/h/.velkaro/accounts"},
        {std::nullopt, std::nullopt, "/h/", "/h/.velkaro/accounts"},
        {std::nullopt, std::nullopt, std::nullopt, ".velkaro/accounts"},
    };
    for (const auto& c : cases) {
        // Every case names all three variables, so neither the fixture's values nor the machine's
        // own can decide a result.
        ScopedEnv e(
            {{"VELKARO_ACCOUNTS_DIR", c.accounts_dir}, {"VELKARO_SESSIONS_FILE", c.sessions_file}, {"HOME", c.home}});
        EXPECT_EQ(accounts::accounts_root(), c.root)
            << c.accounts_dir.value_or("-") << " " << c.sessions_file.value_or("-") << " " << c.home.value_or("-");
    }
}

TEST_F(AccountsTest, DirectoryTakesAnyUuidFormAsWrittenAndRefusesTheRest) {
    for (std::string id :
         {std::string(kId), std::string("0F8FAD5B-D9CB-469F-A165-70867728950E"), "{" + std::string(kId) + "}",
          "urn:uuid:" + std::string(kId), std::string("0f8fad5bd9cb469fa16570867728950e")}) {
        auto d = accounts::directory(id);
        ASSERT_TRUE(d) << id;
        // The id is not normalized on its way into the path, so two spellings of one UUID name two
        // different folders.
        EXPECT_EQ(*d, root() + "/" + id);
    }
    // Besides plain nonsense, these are a valid id behind a parent-folder step, one with a digit
    // too few, one with a non-hex letter, and one with its hyphens misplaced. Refusing the
    // parent-folder step keeps the path from leaving the root.
    for (std::string id : {"", "x", "../0f8fad5b-d9cb-469f-a165-70867728950e", "0f8fad5b-d9cb-469f-a165-70867728950",
                           "0f8fad5b-d9cb-469f-a165-70867728950g", "0f8fad5bd9cb-469f-a165-70867728950e-"}) {
        auto d = accounts::directory(id);
        ASSERT_FALSE(d) << id;
        EXPECT_EQ(d.error().text(), "アカウント ID が不正です");
    }
}

TEST_F(AccountsTest, AddChecksProviderAndLabel) {
    struct Case {
        std::string provider, label;
        std::optional<std::string> stored;  // nullopt: refused
        std::string error;
    };
    const std::string bad_label = "表示名は 1〜64 文字で指定してください";
    // The limit counts characters, not bytes: 64 of the three-byte kana take 192 bytes and pass,
    // while 65 fail. Trimming covers the ideographic and no-break spaces as well as ASCII blanks
    // and comes before the length check, so a label of blanks counts as empty. Control characters
    // that survive trimming are refused, as is invalid UTF-8. Provider names are matched with
    // their case.
    const Case cases[] = {
        {"claude", "  work  ", "work", ""},
        {"codex", "\u3000仕事\u00a0\n", "仕事", ""},
        {"gemini", std::string(64, 'x'), std::string(64, 'x'), ""},
        {"claude", std::string(65, 'x'), std::nullopt, bad_label},
        {"claude", repeat("あ", 64), repeat("あ", 64), ""},
        {"claude", repeat("あ", 65), std::nullopt, bad_label},
        {"claude", "   ", std::nullopt, bad_label},
        {"claude", "", std::nullopt, bad_label},
        {"claude", "a\tb", std::nullopt, bad_label},
        {"claude", "a\nb", std::nullopt, bad_label},
        {"claude", "a\u0085b", std::nullopt, bad_label},
        {"claude", "a\x7f", std::nullopt, bad_label},
        {"claude", "bad \xff utf8", std::nullopt, bad_label},
        {"Claude", "work", std::nullopt, "未対応のサービスです"},
        {"openai", "work", std::nullopt, "未対応のサービスです"},
        {"", "work", std::nullopt, "未対応のサービスです"},
    };
    // Four cases are accepted, and the count after the loop depends on that: adding another
    // accepted case means raising it.
    for (const auto& c : cases) {
        auto a = accounts::add(c.provider, c.label);
        if (!c.stored) {
            ASSERT_FALSE(a) << c.provider << " " << c.label;
            EXPECT_EQ(a.error().text(), c.error);
            continue;
        }
        ASSERT_TRUE(a) << a.error().text();
        EXPECT_EQ(a->provider, c.provider);
        EXPECT_EQ(a->label, *c.stored);
        // Reads the record back from disk, so a label that was trimmed in the returned account but
        // stored untrimmed would show up here.
        auto back = accounts::get(a->id);
        ASSERT_TRUE(back) << back.error().text();
        EXPECT_EQ(*back, *a);
    }
    // Refused requests leave no folder behind.
    EXPECT_EQ(accounts::list()->size(), 4u);
}

TEST_F(AccountsTest, AddWritesAPrivateFolderWithTheRecordAndForCodexItsConfig) {
    // The mode must not depend on the umask. With 0277 a folder created as 0700 comes out as 0500,
    // because the owner's write bit is masked away, so asking for the mode at creation is not
    // enough; with 0 nothing is masked, so too wide a request would show.
    for (mode_t mask : {mode_t(0), mode_t(022), mode_t(0277)}) {
        // The umask belongs to the whole process, so the old one is kept to be put back at the end
        // of the round.
        mode_t old = ::umask(mask);
        for (std::string provider : {"claude", "codex", "gemini"}) {
            auto a = accounts::add(provider, "l");
            ASSERT_TRUE(a) << a.error().text();
            EXPECT_TRUE(Uuid::parse(a->id));
            // Printing the parsed id gives the same text only if add() already wrote the
            // hyphenated form.
            EXPECT_EQ(Uuid::parse(a->id)->hyphenated(), a->id);
            std::string folder = root() + "/" + a->id;
            struct stat st {};
            ASSERT_EQ(::stat(folder.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u) << "umask " << mask;
            // Compared byte for byte, which fixes the field order and the absence of spaces and of
            // a final newline.
            EXPECT_EQ(read_text(folder + "/account.json"),
                      "{\"id\":\"" + a->id + "\",\"provider\":\"" + provider + "\",\"label\":\"l\"}");
            if (provider == "codex") {
                EXPECT_EQ(files_in(folder), (std::set<std::string>{"account.json", "config.toml"}));
                std::string config = read_text(folder + "/config.toml");
                EXPECT_EQ(config, "cli_auth_credentials_store = \"file\"\n");
                // 26 characters of key, 3 for the spaced equals sign, 6 for the quoted value and 1
                // newline make 36.
                EXPECT_EQ(config.size(), 36u);
            } else {
                EXPECT_EQ(files_in(folder), std::set<std::string>{"account.json"});
            }
        }
        ::umask(old);
    }
}

TEST_F(AccountsTest, GetRefusesRecordsThatDoNotFit) {
    struct Case {
        std::string name, json;
        std::string error_has;
    };
    const std::string upper = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    // The folder name and the id inside the record must be the same text, not merely the same
    // UUID: upper case on either side alone is refused. The other cases are cut-off JSON, an array
    // in place of an object, a missing field, a field of the wrong type and a repeated key. The
    // first id in the repeated-key case is the right one, so a parser that quietly kept it would
    // let the record through.
    const Case cases[] = {
        {upper, std::string("{\"id\":\"") + kId + "\",\"provider\":\"claude\",\"label\":\"x\"}",
         "アカウントの記録が一致しません"},
        {kId, "{\"id\":\"" + upper + "\",\"provider\":\"claude\",\"label\":\"x\"}", "アカウントの記録が一致しません"},
        {kId, "{\"id\":\"", "EOF"},
        {kId, "[]", "account record"},
        {kId, std::string("{\"id\":\"") + kId + "\",\"provider\":\"claude\"}", "label"},
        {kId, std::string("{\"id\":\"") + kId + "\",\"provider\":1,\"label\":\"x\"}", "provider"},
        {kId, std::string("{\"id\":\"") + kId + "\",\"id\":\"x\",\"provider\":\"claude\",\"label\":\"x\"}",
         "duplicate"},
    };
    for (const auto& c : cases) {
        // Starts each case from nothing, since most share one folder name and an earlier record
        // could otherwise answer for a later one.
        fsys::remove_all(root());
        write_record(c.name, c.json);
        auto a = accounts::get(c.name);
        ASSERT_FALSE(a) << c.json;
        // Only a fragment is looked for, so the wording around it can change without breaking the
        // test.
        EXPECT_NE(a.error().text().find(c.error_has), std::string::npos) << a.error().text();
    }

    fsys::remove_all(root());
    // A folder without a record is an error for get(), whereas list() passes over it.
    fsys::create_directories(root() + "/" + kId);
    auto missing = accounts::get(kId);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().text().find("No such file"), std::string::npos) << missing.error().text();

    // Unknown fields and a different field order are accepted, so records with additional fields
    // stay readable.
    write_record(kId, std::string("{\"label\":\"x\",\"extra\":[1],\"provider\":\"gemini\",\"id\":\"") + kId + "\"}");
    auto ok = accounts::get(kId);
    ASSERT_TRUE(ok) << ok.error().text();
    EXPECT_EQ(*ok, (Account{kId, "gemini", "x"}));
}

TEST_F(AccountsTest, ListSortsAndSkipsWhatIsNotAnAccount) {
    // Nothing has created the root yet: a missing root reads as an empty list, unlike the root
    // that is a file at the end of this test.
    auto empty = accounts::list();
    ASSERT_TRUE(empty) << empty.error().text();
    EXPECT_TRUE(empty->empty());

    // The order is by provider, then label, then id, and the records are written out of that order
    // on purpose. The gemini record comes last although its label "a" sorts first; "sam" comes
    // before "same"; and the two accounts labelled "same" are told apart by id, 00000000 before
    // ffffffff.
    write_record("1b4e28ba-2fa1-4d2b-883f-0016d3cca427",
                 "{\"id\":\"1b4e28ba-2fa1-4d2b-883f-0016d3cca427\",\"provider\":\"gemini\",\"label\":\"a\"}");
    write_record("ffffffff-2fa1-4d2b-883f-0016d3cca427",
                 "{\"id\":\"ffffffff-2fa1-4d2b-883f-0016d3cca427\",\"provider\":\"claude\",\"label\":\"same\"}");
    write_record("00000000-2fa1-4d2b-883f-0016d3cca427",
                 "{\"id\":\"00000000-2fa1-4d2b-883f-0016d3cca427\",\"provider\":\"claude\",\"label\":\"same\"}");
    write_record("22222222-2fa1-4d2b-883f-0016d3cca427",
                 "{\"id\":\"22222222-2fa1-4d2b-883f-0016d3cca427\",\"provider\":\"claude\",\"label\":\"sam\"}");
    // From here on come the entries to skip: a record whose id differs from its folder, a folder
    // name that is not a UUID, an empty folder, and a plain file with a valid id for a name. None
    // of them may make the whole list fail.
    write_record("33333333-2fa1-4d2b-883f-0016d3cca427",
                 "{\"id\":\"44444444-2fa1-4d2b-883f-0016d3cca427\",\"provider\":\"claude\",\"label\":\"x\"}");
    write_record("not-a-uuid", "{\"id\":\"not-a-uuid\",\"provider\":\"claude\",\"label\":\"x\"}");
    fsys::create_directories(root() + "/55555555-2fa1-4d2b-883f-0016d3cca427");
    write_text(root() + "/66666666-2fa1-4d2b-883f-0016d3cca427", "a file");

    auto all = accounts::list();
    ASSERT_TRUE(all) << all.error().text();
    std::vector<std::string> ids;
    for (const auto& a : *all) ids.push_back(a.id);
    // A vector rather than a set, so this checks the order as well as which accounts are present.
    EXPECT_EQ(ids, (std::vector<std::string>{
                       "22222222-2fa1-4d2b-883f-0016d3cca427", "00000000-2fa1-4d2b-883f-0016d3cca427",
                       "ffffffff-2fa1-4d2b-883f-0016d3cca427", "1b4e28ba-2fa1-4d2b-883f-0016d3cca427"}));

    fsys::remove_all(root());
    write_text(root(), "the root is a file");
    EXPECT_FALSE(accounts::list());
}

TEST_F(AccountsTest, EnvironmentHandsTheFolderToTheMatchingProgramOnly) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    auto claude = accounts::add("claude", "c");
    auto codex = accounts::add("codex", "x");
    auto gemini = accounts::add("gemini", "g");
    ASSERT_TRUE(claude && codex && gemini);
    std::string cf = root() + "/" + claude->id, xf = root() + "/" + codex->id, gf = root() + "/" + gemini->id;
    struct Case {
        std::string id, program;
        std::optional<Pairs> pairs;
        std::string error;
    };
    const std::string mismatch = "アカウントと起動するサービスが一致しません";
    // The program is matched by the last part of its path, whole and with its case:
    // /opt/homebrew/bin/codex and ./codex fit a codex account, while codex-beta and Codex do not.
    // The id in the last case is malformed, and the expected text shows that this is reported
    // instead of the mismatch.
    const Case cases[] = {
        {claude->id, "claude", Pairs{{"CLAUDE_CONFIG_DIR", cf}, {"CLAUDE_SECURESTORAGE_CONFIG_DIR", cf}}, ""},
        {codex->id, "/opt/homebrew/bin/codex", Pairs{{"CODEX_HOME", xf}}, ""},
        {codex->id, "./codex", Pairs{{"CODEX_HOME", xf}}, ""},
        {gemini->id, "gemini", Pairs{{"GEMINI_CLI_HOME", gf}, {"GEMINI_FORCE_FILE_STORAGE", "true"}}, ""},
        {codex->id, "claude", std::nullopt, mismatch},
        {codex->id, "codex-beta", std::nullopt, mismatch},
        {codex->id, "/usr/bin/Codex", std::nullopt, mismatch},
        {claude->id, "", std::nullopt, mismatch},
        {claude->id, "/bin/zsh", std::nullopt, mismatch},
        {"nope", "claude", std::nullopt, "アカウント ID が不正です"},
    };
    for (const auto& c : cases) {
        auto got = accounts::environment(c.id, c.program);
        if (c.pairs) {
            ASSERT_TRUE(got) << c.program << ": " << got.error().text();
            // The pairs are compared as a vector, so their order counts too.
            EXPECT_EQ(*got, *c.pairs) << c.program;
        } else {
            ASSERT_FALSE(got) << c.program;
            EXPECT_EQ(got.error().text(), c.error) << c.program;
        }
    }

    // Planted by hand because add() refuses this provider. The program does match it, so the error
    // can only come from the provider being unsupported.
    write_record(kId, std::string("{\"id\":\"") + kId + "\",\"provider\":\"aider\",\"label\":\"x\"}");
    auto other = accounts::environment(kId, "/usr/bin/aider");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().text(), "未対応のサービスです");
}

TEST_F(AccountsTest, ApplyEnvironmentRemovesEveryProviderVariable) {
    ScopedEnv secrets;
    // Every variable gets a value first; otherwise finding it absent later would prove nothing.
    for (const char* name : accounts::kProviderEnv) secrets.set(name, std::string("secret-") + name);
    secrets.set("CODEX_HOME", "/somewhere/else");
    auto codex = accounts::add("codex", "x");
    ASSERT_TRUE(codex);

    // A fresh ChildEnv shows the process's own variables, as the refused one below confirms, so
    // the values set above are there to be removed.
    env::ChildEnv e;
    ASSERT_TRUE(accounts::apply_environment(e, codex->id, "codex"));
    for (const char* name : accounts::kProviderEnv) EXPECT_FALSE(e.get(name)) << name;
    // The folder variable is replaced, not just cleared: the outside value set above must not
    // reach the program.
    EXPECT_EQ(e.get("CODEX_HOME"), root() + "/" + codex->id);

    env::ChildEnv refused;
    EXPECT_FALSE(accounts::apply_environment(refused, codex->id, "claude"));
    // A refusal must leave the environment as it was, with no variable removed before the mismatch
    // is found.
    for (const char* name : accounts::kProviderEnv) EXPECT_EQ(refused.get(name), std::string("secret-") + name);
    EXPECT_EQ(refused.get("CODEX_HOME"), "/somewhere/else");
}

// What a session's spawn is handed: a ready environment and the arguments to
// add, or the account's own text and nothing to start.
TEST_F(AccountsTest, SessionLaunchHandsTheSpawnAReadyEnvironmentAndItsArguments) {
    // Keys the server itself might run with; a session under an account must not inherit them.
    ScopedEnv secrets({{"ANTHROPIC_API_KEY", "server-key"}, {"OPENAI_API_KEY", "server-key"}});
    auto claude = accounts::add("claude", "c");
    auto codex = accounts::add("codex", "x");
    ASSERT_TRUE(claude && codex);
    env::ChildEnv base;
    base.set("TERM", "xterm-256color");

    auto c = accounts::session_launch(claude->id, "/usr/bin/claude", base);
    ASSERT_TRUE(c) << c.error().text();
    EXPECT_EQ(c->env.get("TERM"), "xterm-256color") << "what the session set stays";
    EXPECT_EQ(c->env.get("CLAUDE_CONFIG_DIR"), root() + "/" + claude->id);
    // Both keys go, including the one for the other provider, so the clearing does not depend on
    // which account is launched.
    EXPECT_FALSE(c->env.get("ANTHROPIC_API_KEY"));
    EXPECT_FALSE(c->env.get("OPENAI_API_KEY"));
    // The expected argument comes from the function itself, so this test covers only how it is
    // passed on; its content is checked in the statusline test.
    auto settings = accounts::claude_statusline_settings(claude->id);
    ASSERT_TRUE(settings);
    EXPECT_EQ(c->added_args, (std::vector<std::string>{"--settings", *settings}));

    auto x = accounts::session_launch(codex->id, "codex", base);
    ASSERT_TRUE(x);
    EXPECT_EQ(x->env.get("CODEX_HOME"), root() + "/" + codex->id);
    EXPECT_TRUE(x->added_args.empty()) << "only Claude Code reports through the hook";

    struct Refused {
        std::string id, program, text;
    };
    const Refused refused[] = {
        {claude->id, "/bin/sh", "アカウントと起動するサービスが一致しません"},
        {"not-a-uuid", "claude", "アカウント ID が不正です"},
    };
    for (const auto& r : refused) {
        auto got = accounts::session_launch(r.id, r.program, base);
        ASSERT_FALSE(got) << r.program;
        EXPECT_EQ(got.error().outermost(), r.text);
    }
}

// What the shell hands a program as the one argument the quoted text stands for.
std::string through_shell(const std::string& shell_words, const std::string& cwd) {
    process::SpawnOptions o;
    // The format adds no newline, so the output is exactly the argument. If quoting let the text
    // split, printf would reuse the format and run the words together: "a b  c" would come back as
    // "abc".
    o.argv = {"/bin/sh", "-c", "printf %s " + shell_words};
    // A touch that wrongly ran would leave its file in this folder, where the callers look for it.
    o.cwd = cwd;
    auto r = process::run(std::move(o));
    EXPECT_TRUE(r);
    return r ? r->out : std::string();
}

TEST_F(AccountsTest, ShellQuotingKeepsEveryTextOneLiteralWord) {
    // Inside single quotes the shell expands nothing, so only the quote itself needs care: it's
    // becomes 'it'\''s', which closes the quotes, adds an escaped one and opens them again. The
    // texts cover that, both kinds of command substitution, globbing, the home shortcut, a leading
    // dash and a line break.
    for (std::string s : {"plain", "it's", "''", "'", "$(touch pwned)", "`touch pwned`", "a b  c", "new\nline", "\\",
                          "*", "~", "-n", "$HOME", "a;touch pwned", "\"quoted\"", "日本語 'x'"}) {
        EXPECT_EQ(through_shell(accounts::shell_quote(s), dir.path()), s);
    }
    // Matching output alone would not rule out a command run on the side, so its trace is looked
    // for as well.
    EXPECT_FALSE(exists(dir / "pwned"));
}

TEST_F(AccountsTest, StatuslineSettingsRunThisBinaryInHookModeForTheFolder) {
    char exe[4096];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe);
    ASSERT_GT(n, 0);
    // readlink() does not end its result with a null byte, so the length it returned has to bound
    // the string.
    std::string self(exe, static_cast<std::size_t>(n));

    // Puts a quote, spaces and both forms of command substitution into the path, so a mistake in
    // quoting changes the command or leaves a file behind.
    std::string nasty_root = dir / "it's $(touch pwned) `x` dir";
    ScopedEnv e({{"VELKARO_ACCOUNTS_DIR", nasty_root}});
    auto a = accounts::add("claude", "c");
    ASSERT_TRUE(a) << a.error().text();
    std::string folder = nasty_root + "/" + a->id;

    auto doc = accounts::claude_statusline_settings(a->id);
    ASSERT_TRUE(doc) << doc.error().text();
    std::string command =
        "'" + self + "' --account-statusline '" + dir.path() + "/it'\\''s $(touch pwned) `x` dir/" + a->id + "'";
    EXPECT_EQ(*doc, json::Json({{"statusLine", {{"command", command}, {"padding", 0}, {"type", "command"}}}}).dump());
    // The comparison above builds its text with the same JSON code, so it would miss a change in
    // spacing or key order; these two searches fix the raw text.
    EXPECT_NE(doc->find("\"statusLine\":{\"command\":\"'"), std::string::npos) << *doc;
    EXPECT_NE(doc->find("\",\"padding\":0,\"type\":\"command\"}}"), std::string::npos) << *doc;

    // The command line, run by a shell as Claude Code runs it, reaches the
    // hook of the real server with the folder intact.
    std::string prefix = accounts::shell_quote(self);
    // The running binary is this test, so the command must begin with its quoted path. That part
    // is then cut off and the server's path put in its place, leaving the generated arguments
    // untouched.
    ASSERT_EQ(command.rfind(prefix, 0), 0u);
    process::SpawnOptions o;
    o.argv = {"/bin/sh", "-c", accounts::shell_quote(VK_SERVER_BINARY) + command.substr(prefix.size())};
    o.cwd = dir.path();
    // The hook reads its report from standard input: used_percentage 5 going in must appear as
    // used_percent 5.0 in the account folder's usage.json.
    auto r = process::run(std::move(o), {}, "{\"rate_limits\":{\"five_hour\":{\"used_percentage\":5}}}");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_code, 0);
    // The hook has to stay silent on both streams even when it succeeds.
    EXPECT_EQ(r->out, "");
    EXPECT_EQ(r->err, "");
    ASSERT_TRUE(exists(folder + "/usage.json"));
    EXPECT_NE(read_text(folder + "/usage.json").find("\"used_percent\":5.0"), std::string::npos);
    EXPECT_FALSE(exists(dir / "pwned"));

    auto bad = accounts::claude_statusline_settings("../etc");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "アカウント ID が不正です");
    // The account's files are not read: any valid id gets a document.
    EXPECT_TRUE(accounts::claude_statusline_settings(kId));
}

}  // namespace
}  // namespace vk::test
