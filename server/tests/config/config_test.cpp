/*
 * Checks how command-line options, environment variables and defaults combine into a Config, and
 * what comes back when they do not. The parsing tests send arguments and a map of variables
 * through one helper, then take the expected side of the returned variant: a Config, or a
 * ParseExit with a status and text for each output stream. The last test skips parsing and asks a
 * hand-built Config for its token.
 */
#include <gtest/gtest.h>

#include <map>

#include "config/config.h"

namespace vk {
namespace {

// The lookup reads the given map instead of the process environment, so variables set on the
// machine cannot change a result. A missing name gives nullopt, which stays distinct from a
// variable set to an empty string.
std::variant<Config, ParseExit> parse(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    return parse_config(args, [env](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    });
}

TEST(Config, DefaultsWithoutOptionsOrVariables) {
    auto c = std::get<Config>(parse({}));
    EXPECT_EQ(c.bind, "127.0.0.1:8787");
    EXPECT_FALSE(c.token);
    EXPECT_FALSE(c.no_restore);
    EXPECT_FALSE(c.shell);
    EXPECT_EQ(c.max_sessions, 32u);
    EXPECT_EQ(c.scrollback_bytes, 262144u);
    EXPECT_EQ(c.grid_mode, GridMode::Lazy);
    EXPECT_EQ(c.grid_history_lines, 2000u);
    EXPECT_EQ(c.grid_memory_budget, 134217728u);
}

TEST(Config, OptionsWinOverVariablesWhichWinOverDefaults) {
    // The history option's 7 beats the variable's 9, and also shows that the equals form and a
    // leading plus are accepted. Mode and budget have no option here, so their variables replace
    // the defaults.
    auto c = std::get<Config>(parse({"--token", "opt", "--grid-history-lines=+7"},
                                    {{"VELKARO_TOKEN", "env"}, {"VELKARO_GRID_MODE", "eager"},
                                     {"VELKARO_GRID_HISTORY_LINES", "9"}, {"VELKARO_GRID_MEMORY_BUDGET", "1"}}));
    EXPECT_EQ(c.token, "opt");
    EXPECT_EQ(c.grid_mode, GridMode::Eager);
    EXPECT_EQ(c.grid_history_lines, 7u);
    EXPECT_EQ(c.grid_memory_budget, 1u);
}

TEST(Config, AcceptedValues) {
    auto c = std::get<Config>(parse({"--max-sessions", "0", "--shell", "", "--no-restore", "--grid-mode", "off",
                                     "--scrollback-bytes", "18446744073709551615", "--bind", " odd text "}));
    EXPECT_EQ(c.max_sessions, 0u);
    // An empty value still counts as given: an unset shell would not compare equal to an empty
    // string.
    EXPECT_EQ(c.shell, "");
    EXPECT_TRUE(c.no_restore);
    EXPECT_EQ(c.grid_mode, GridMode::Off);
    EXPECT_EQ(c.scrollback_bytes, UINT64_MAX);
    EXPECT_EQ(c.bind, " odd text ");
}

TEST(Config, RejectedCommandLinesExitWithStatus2) {
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string mentions;
    };
    // 18446744073709551616 is one above the largest 64-bit value, so it must be refused rather
    // than wrap to 0. Bad variables are reported in terms of the matching option.
    const Case cases[] = {
        {{"--max-sessions", "-1"}, {}, "--max-sessions"},
        {{"--max-sessions", "1.5"}, {}, "--max-sessions"},
        {{"--max-sessions", ""}, {}, "--max-sessions"},
        {{"--scrollback-bytes", " 5"}, {}, "--scrollback-bytes"},
        {{"--scrollback-bytes", "18446744073709551616"}, {}, "--scrollback-bytes"},
        {{"--grid-mode", "Lazy"}, {}, "possible values: off, lazy, eager"},
        {{}, {{"VELKARO_GRID_MODE", "LAZY"}}, "--grid-mode"},
        {{}, {{"VELKARO_GRID_HISTORY_LINES", "x"}}, "--grid-history-lines"},
        {{}, {{"VELKARO_GRID_MEMORY_BUDGET", "-3"}}, "--grid-memory-budget"},
        {{"--bind"}, {}, "--bind"},
        {{"--token", "a", "--token", "b"}, {}, "--token"},
        {{"--no-restore=yes"}, {}, "--no-restore"},
        {{"--account-statusline", "/tmp"}, {}, "--account-statusline"},
        {{"-b"}, {}, "-b"},
        {{"positional"}, {}, "positional"},
    };
    for (const auto& c : cases) {
        auto r = parse(c.args, c.env);
        ASSERT_TRUE(std::holds_alternative<ParseExit>(r)) << c.mentions;
        const auto& e = std::get<ParseExit>(r);
        EXPECT_EQ(e.status, 2) << c.mentions;
        EXPECT_NE(e.err.find(c.mentions), std::string::npos) << e.err;
        EXPECT_NE(e.err.find("Usage:"), std::string::npos) << e.err;
        EXPECT_TRUE(e.out.empty());
    }
}

TEST(Config, HelpGoesToStandardOutputWithStatus0) {
    auto short_help = std::get<ParseExit>(parse({"-h"}));
    auto long_help = std::get<ParseExit>(parse({"--max-sessions", "3", "--help"}));
    EXPECT_EQ(short_help.status, 0);
    EXPECT_EQ(long_help.status, 0);
    EXPECT_NE(short_help.out.find("高速なエージェント開発環境のサーバー"), std::string::npos);
    EXPECT_NE(short_help.out.find("VELKARO_GRID_MODE"), std::string::npos);
    EXPECT_EQ(short_help.out.find("既定では立て直す"), std::string::npos);
    EXPECT_NE(long_help.out.find("既定では立て直す"), std::string::npos);
    EXPECT_NE(long_help.out.find("off   \u2014 端末を一切作らない"), std::string::npos);
    EXPECT_EQ(long_help.out.find("--account-statusline"), std::string::npos);
}

TEST(Config, ResolvedTokenIsTwoVersion4UuidsWhenNoneIsConfigured) {
    Config c;
    // An empty token counts as none configured, so one is generated.
    c.token = "";
    auto t = c.resolved_token();
    ASSERT_TRUE(t.generated);
    ASSERT_EQ(t.text.size(), 64u);
    for (char ch : t.text) EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'));
    // Each half is a UUID of 32 hex digits without hyphens. Digit 12 holds the version and digit
    // 16 the variant, so the checks fall on positions 12, 16, 44 and 48.
    for (std::size_t half : {0u, 32u}) {
        EXPECT_EQ(t.text[half + 12], '4');
        EXPECT_NE(std::string("89ab").find(t.text[half + 16]), std::string::npos);
    }
    // A second call generates a different token, so a caller that needs one stable value must keep
    // the first result.
    EXPECT_NE(c.resolved_token().text, t.text);
    c.token = "fixed";
    EXPECT_FALSE(c.resolved_token().generated);
    EXPECT_EQ(c.resolved_token().text, "fixed");
}

}  // namespace
}  // namespace vk
