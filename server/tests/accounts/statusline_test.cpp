/*
 * Checks how a Claude status line document turns into the usage figures of an account. One test
 * calls the parser directly; the others hand the document to the recorder as an open file and read
 * usage.json back from the account folder. The recorder needs an account.json for the provider
 * claude there, which SetUp writes. Two times are kept: updated_at_ms belongs to the windows,
 * seen_at_ms to the last document recorded, and they part when a document brings no figures.
 */
#include "accounts/statusline.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "base/time.h"
#include "support/temp_dir.h"

namespace vk::test {
namespace {

using accounts::UsageWindow;
using Windows = std::vector<UsageWindow>;

TEST(StatuslineDocument, KeepsOnlyWindowsWithAShareBetweenZeroAndHundred) {
    auto five = [](const std::string& body) { return "{\"rate_limits\":{\"five_hour\":" + body + "}}"; };
    struct Case {
        std::string doc;
        Windows windows;
    };
    // The bounds are inclusive: 0 and 100 stay, -1 and 100.5 drop the window. A reset time that is
    // negative, fractional, a string or too large for an integer (1e30) is left out while the
    // window stays. five_hour becomes 5 * 60 = 300 minutes and seven_day 7 * 24 * 60 = 10080, in
    // that order whatever the order in the text; other names are ignored.
    const Case cases[] = {
        {five("{\"used_percentage\":100,\"resets_at\":1700000000}"), {{"claude", 100, 300, 1700000000}}},
        {five("{\"used_percentage\":37}"), {{"claude", 37.0, 300, std::nullopt}}},
        {five("{\"used_percentage\":0,\"resets_at\":0}"), {{"claude", 0, 300, 0}}},
        {five("{\"used_percentage\":12.25,\"resets_at\":1.5}"), {{"claude", 12.25, 300, std::nullopt}}},
        {five("{\"used_percentage\":1,\"resets_at\":-5}"), {{"claude", 1, 300, std::nullopt}}},
        {five("{\"used_percentage\":1,\"resets_at\":\"7\"}"), {{"claude", 1, 300, std::nullopt}}},
        {five("{\"used_percentage\":1,\"resets_at\":1e30}"), {{"claude", 1, 300, std::nullopt}}},
        {five("{\"used_percentage\":100.5}"), {}},
        {five("{\"used_percentage\":-1}"), {}},
        {five("{\"used_percentage\":\"37\"}"), {}},
        {five("{\"used_percentage\":null}"), {}},
        {five("{}"), {}},
        {five("[]"), {}},
        {"{\"rate_limits\":[]}", {}},
        {"{\"model\":{\"id\":\"x\"}}", {}},
        {"[1,2]", {}},
        {"{\"rate_limits\":{\"seven_day\":{\"used_percentage\":80,\"resets_at\":2},"
         "\"five_hour\":{\"used_percentage\":20,\"resets_at\":1},\"other\":{\"used_percentage\":1}}}",
         {{"claude", 20, 300, 1}, {"claude", 80, 10080, 2}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(accounts::parse_claude_statusline(json::Json::parse(c.doc)), c.windows) << c.doc;
    }
}

class StatuslineHook : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder);
        account("claude");
    }
    void account(const std::string& provider) {
        write_text(folder + "/account.json", "{\"id\":\"0f8fad5b-d9cb-469f-a165-70867728950e\",\"provider\":\"" +
                                                 provider + "\",\"label\":\"l\"}");
    }
    // A regular file stands in for standard input: it ends after its last byte, so no writer
    // thread is needed. It lies beside the account folder, not in it, and so does not show up in
    // folder_files().
    Status run(const std::string& input) {
        std::string in = dir / "stdin";
        write_text(in, input);
        int fd = ::open(in.c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        Status s = accounts::record_claude_statusline(folder, fd);
        ::close(fd);
        return s;
    }
    std::vector<std::string> folder_files() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted before they are
        // compared.
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string usage_file() const { return read_text(folder + "/usage.json"); }

    TempDir dir;
    // Built from dir, which must therefore stay declared above it.
    std::string folder = dir / "acct";
};

TEST_F(StatuslineHook, RecordsTheWindowsWithTheTimeTheyWereSeen) {
    auto before = now_ms();
    // The document ends in two newlines and carries a key of no interest; neither may make it
    // fail. Other text after the value does, as a later test shows.
    ASSERT_TRUE(
        run("{\"rate_limits\":{\"five_hour\":{\"used_percentage\":37,\"resets_at\":1700000000},"
            "\"seven_day\":{\"used_percentage\":5.5}},\"cwd\":\"/x\"}\n\n"));
    auto after = now_ms();
    auto u = accounts::parse_usage(usage_file());
    ASSERT_TRUE(u) << usage_file();
    EXPECT_EQ(u->status, "ok");
    EXPECT_GE(u->updated_at_ms, before);
    EXPECT_LE(u->updated_at_ms, after);
    EXPECT_EQ(u->windows, (Windows{{"claude", 37, 300, 1700000000}, {"claude", 5.5, 10080, std::nullopt}}));
    auto written = json::Json::parse(usage_file());
    // With fresh figures both times are the same. Once seen_at_ms is taken out, the file must
    // match what the usage object writes by itself, so it is the one extra key.
    EXPECT_EQ(written["seen_at_ms"], u->updated_at_ms);
    written.erase("seen_at_ms");
    EXPECT_EQ(written.dump(), u->to_json().dump());
    // No temporary file may be left beside the two.
    EXPECT_EQ(folder_files(), (std::vector<std::string>{"account.json", "usage.json"}));
}

// Claude Code runs its status line as it starts, with no rate limits yet: the
// figures the account had stay, at their own time, so that they still age.
TEST_F(StatuslineHook, ADocumentWithoutFiguresKeepsTheWindowsTheFileHad) {
    // An updated_at_ms of 1000 is one second after the epoch, so these windows count as stale at
    // any present time.
    const std::string windows =
        "{\"status\":\"ok\",\"updated_at_ms\":1000,\"windows\":["
        "{\"bucket\":\"claude\",\"used_percent\":37.0,\"window_minutes\":300,"
        "\"resets_at\":1700000000}]}";
    struct Case {
        const char* what;
        std::optional<std::string> old;  // the file before; nothing: no file
        bool kept;
    };
    // The second text is made by cutting the closing brace off the first and adding seen_at_ms
    // before a new one. The last three have no windows to keep; a broken old file is then
    // replaced, not reported as an error.
    const Case cases[] = {
        {"windows", windows, true},
        {"windows seen before", windows.substr(0, windows.size() - 1) + ",\"seen_at_ms\":2000}", true},
        {"no windows", "{\"status\":\"unavailable\",\"updated_at_ms\":1000,\"windows\":[]}", false},
        {"a broken file", "{\"status\":", false},
        {"no file", std::nullopt, false},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(folder + "/usage.json");
        if (c.old) write_text(folder + "/usage.json", *c.old);
        auto before = now_ms();
        // The window is named but its share is null, which counts as no figures, just like a
        // document without rate limits.
        ASSERT_TRUE(run("{\"session_id\":\"s\",\"rate_limits\":{\"five_hour\":{\"used_percentage\":null}}}")) << c.what;
        auto after = now_ms();
        auto u = accounts::parse_usage(usage_file());
        ASSERT_TRUE(u) << c.what << ": " << usage_file();
        auto seen = json::Json::parse(usage_file())["seen_at_ms"];
        ASSERT_TRUE(seen.is_number_unsigned()) << c.what;
        EXPECT_GE(seen.get<std::uint64_t>(), before) << c.what;
        EXPECT_LE(seen.get<std::uint64_t>(), after) << c.what;
        if (c.kept) {
            // Both kept cases are held against the same text: the windows stay at time 1000 while
            // seen_at_ms has moved to now. Stamping them with the present time would make old
            // figures look fresh.
            EXPECT_EQ(*u, *accounts::parse_usage(windows)) << c.what;
            EXPECT_EQ(accounts::judge_claude_usage(*u, after).status, "stale") << c.what << ": it ages as before";
        } else {
            EXPECT_EQ(u->status, "unavailable") << c.what;
            EXPECT_TRUE(u->windows.empty()) << c.what;
            // With nothing kept, the "unavailable" result is itself new, so both times are those
            // of this run.
            EXPECT_EQ(u->updated_at_ms, seen.get<std::uint64_t>()) << c.what;
        }
    }
}

TEST_F(StatuslineHook, TakesADocumentOfExactlyTheLimit) {
    std::string doc = "{\"rate_limits\":{\"five_hour\":{\"used_percentage\":1}}}";
    // The document is 51 bytes, so 131021 spaces bring it to the limit of 131072. Trailing spaces
    // keep it valid JSON, so its size is all that is tested.
    std::string padded = doc + std::string(accounts::kMaxStatuslineBytes - doc.size(), ' ');
    ASSERT_EQ(padded.size(), 131072u);
    ASSERT_TRUE(run(padded));
    EXPECT_EQ(accounts::parse_usage(usage_file())->status, "ok");
}

TEST_F(StatuslineHook, FailuresLeaveTheOldFiguresAlone) {
    const std::string old = "{\"status\":\"ok\",\"updated_at_ms\":1,\"windows\":[]}";
    const std::string good = "{\"rate_limits\":{\"five_hour\":{\"used_percentage\":1}}}";
    struct Case {
        const char* what;
        std::string provider;  // empty: no account.json
        std::string input;
        std::string error_has;
    };
    // The padded document has 131073 bytes, one too many. The 100000 brackets are below the size
    // limit, so it is the parser's depth limit that must stop them before they use up the stack.
    // An empty error_has accepts any message.
    const Case cases[] = {
        {"empty input", "claude", "", "EOF"},
        {"not JSON", "claude", "rate_limits", ""},
        {"something after the value", "claude", good + " {}", ""},
        {"one byte over the limit", "claude", good + std::string(accounts::kMaxStatuslineBytes + 1 - good.size(), ' '),
         "入力が大きすぎます"},
        {"far over the limit", "claude", std::string(1u << 20, '['), "入力が大きすぎます"},
        {"deeply nested", "claude", std::string(100000, '['), "recursion"},
        {"a Codex account", "codex", good, "サービスが一致しません"},
        {"a Gemini CLI account", "gemini", good, "サービスが一致しません"},
        {"no account record", "", good, "account.json"},
        {"a broken record", "{", good, ""},
    };
    for (const auto& c : cases) {
        // The whole folder goes, because SetUp has put an account.json there that the case without
        // a record must not find.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        write_text(folder + "/usage.json", old);
        // A lone brace is a marker of this table: it asks for a record that is broken JSON instead
        // of one with that provider.
        if (c.provider == "{")
            write_text(folder + "/account.json", "{");
        else if (!c.provider.empty())
            account(c.provider);
        Status s = run(c.input);
        ASSERT_FALSE(s) << c.what;
        EXPECT_NE(s.error().text().find(c.error_has), std::string::npos) << c.what << ": " << s.error().text();
        EXPECT_EQ(usage_file(), old) << c.what;
        auto files = folder_files();
        // A failed run must also clean up after itself: no file with "tmp" in its name may remain.
        EXPECT_EQ(std::count_if(files.begin(), files.end(),
                                [](const std::string& f) { return f.find("tmp") != std::string::npos; }),
                  0)
            << c.what;
    }
}

}  // namespace
}  // namespace vk::test
