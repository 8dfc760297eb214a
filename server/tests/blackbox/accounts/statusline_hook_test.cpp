/*
 * Runs the server program in its status line mode, with a document on standard input, and checks
 * the usage.json in the account's folder. make_account lays an account down by hand, as no server
 * is running here. hook runs the program to its end and holds it to silence and exit code 0
 * whether or not the input was any good, so the outcome has to be read from the file.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/json.h"
#include "base/time.h"
#include "support/server_process.h"

namespace vk::test {
namespace {

class StatuslineHookMode : public ::testing::Test {
protected:
    std::string make_account(const std::string& provider) {
        std::string folder = dir / ("acct-" + provider);
        std::filesystem::create_directories(folder);
        write_text(folder + "/account.json",
                   R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","provider":")" + provider + R"(","label":"l"})");
        return folder;
    }
    // Runs the hook and checks that it is silent and always ends with 0.
    void hook(const std::vector<std::string>& args, const std::string& input, const std::string& what) {
        auto r = run_server_to_exit(args, {}, input);
        EXPECT_EQ(r.status, 0) << what;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_EQ(r.err, "") << what;
    }

    TempDir dir;
};

TEST_F(StatuslineHookMode, WritesTheUsageFileFromTheStatusLineDocument) {
    std::string folder = make_account("claude");
    auto before = now_ms();
    // Arguments after the folder are ignored, even one that looks like an option. The reset time
    // 1.5 is no whole number and becomes null, while its window is kept.
    hook({"--account-statusline", folder, "ignored", "--bogus"},
         R"({"session_id":"s","rate_limits":{"five_hour":{"used_percentage":37,"resets_at":1800000000},
             "seven_day":{"used_percentage":81.5,"resets_at":1.5}}})",
         "document");
    auto after = now_ms();
    json::Json u = json::Json::parse(read_text(folder + "/usage.json"));
    EXPECT_EQ(u["status"], "ok");
    EXPECT_GE(u["updated_at_ms"].get<std::uint64_t>(), before);
    EXPECT_LE(u["updated_at_ms"].get<std::uint64_t>(), after);
    EXPECT_EQ(u["seen_at_ms"], u["updated_at_ms"]);
    const json::Json figures = u;
    // The times differ from run to run, so they are taken out before the exact text is compared;
    // figures keeps them for the next step.
    u.erase("updated_at_ms");
    u.erase("seen_at_ms");
    EXPECT_EQ(
        u.dump(),
        R"({"status":"ok","windows":[{"bucket":"claude","used_percent":37.0,"window_minutes":300,"resets_at":1800000000},)"
        R"({"bucket":"claude","used_percent":81.5,"window_minutes":10080,"resets_at":null}]})");

    // A document without figures (Claude Code starting) keeps them, at their time.
    hook({"--account-statusline", folder}, R"({"model":{"id":"x"}})", "no figures");
    // seen_at_ms may move on, or stay if both runs fall in one millisecond, while updated_at_ms
    // must still be that of the figures.
    json::Json kept = json::Json::parse(read_text(folder + "/usage.json"));
    EXPECT_GE(kept["seen_at_ms"].get<std::uint64_t>(), figures["seen_at_ms"].get<std::uint64_t>());
    kept.erase("seen_at_ms");
    json::Json had = figures;
    had.erase("seen_at_ms");
    EXPECT_EQ(kept, had);

    // A relative folder counts from the working folder.
    std::filesystem::path rel = std::filesystem::relative(folder, "/");
    // Steps up beyond the root stay at the root, so the exact depth of the working folder does not
    // matter as long as there are enough of them.
    hook({"--account-statusline", "../../../../../../../../../../" + rel.string()},
         R"({"rate_limits":{"five_hour":{"used_percentage":1}}})", "relative folder");
    EXPECT_EQ(json::Json::parse(read_text(folder + "/usage.json"))["status"], "ok");
}

TEST_F(StatuslineHookMode, BadInputChangesNothingAndStaysSilent) {
    const std::string old = R"({"status":"ok","updated_at_ms":1,"windows":[]})";
    const std::string good = R"({"rate_limits":{"five_hour":{"used_percentage":1}}})";
    std::string claude = make_account("claude");
    struct Case {
        const char* what;
        std::string folder, input;
    };
    // Spaces after a JSON document do no harm in themselves, so at 131073 bytes it is the length
    // alone that gets the input refused.
    const Case cases[] = {
        {"empty input", claude, ""},
        {"not JSON", claude, "{\"rate_limits\":"},
        {"two documents", claude, good + good},
        {"one byte too many", claude, good + std::string(131073 - good.size(), ' ')},
        {"a Codex account", make_account("codex"), good},
        {"a Gemini CLI account", make_account("gemini"), good},
        {"no account there", dir / "nothing", good},
    };
    for (const auto& c : cases) {
        // For the case without an account this makes the folder, so what is missing there is
        // account.json.
        std::filesystem::create_directories(c.folder);
        write_text(c.folder + "/usage.json", old);
        hook({"--account-statusline", c.folder}, c.input, c.what);
        EXPECT_EQ(read_text(c.folder + "/usage.json"), old) << c.what;
        // Counting the files catches a temporary left behind: account.json and usage.json are
        // expected, or usage.json alone where there is no account.
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(c.folder)) ++files;
        EXPECT_EQ(files, c.folder == dir / "nothing" ? 1u : 2u) << c.what;
    }

    hook({"--account-statusline", claude}, good + std::string(131072 - good.size(), '\n'), "exactly the limit");
    EXPECT_EQ(json::Json::parse(read_text(claude + "/usage.json"))["status"], "ok");

    // There is no file to look at here: the checks inside hook are the whole test.
    hook({"--account-statusline"}, good, "no folder");
}

}  // namespace
}  // namespace vk::test
