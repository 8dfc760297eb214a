#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../ws/ws_session.h"

namespace vk::test {
namespace {

// What the server's own locale variables say, among them names the machine
// may not have: a session must still read and edit Japanese as it is typed.
struct LocaleCase {
    const char* what;
    EnvChanges env;
};

EnvChanges locale_env(std::optional<std::string> lc_all, std::optional<std::string> lc_ctype,
                      std::optional<std::string> lang) {
    return {{"LC_ALL", std::move(lc_all)},
            {"LC_CTYPE", std::move(lc_ctype)},
            {"LANG", std::move(lang)},
            // Without the system's readline settings, as on a machine that
            // has none: bash then goes by the locale alone.
            {"INPUTRC", "/dev/null"}};
}

// The text as a line of its own: the command's output, not its echo.
bool shows_line(const std::string& bytes, const std::string& text) {
    const std::string line = text + "\r\n";
    for (auto at = bytes.find(line); at != std::string::npos; at = bytes.find(line, at + 1))
        if (at > 0 && (bytes[at - 1] == '\r' || bytes[at - 1] == '\n')) return true;
    return false;
}

TEST(SessionLocale, JapaneseTypedAtABashPromptComesBackAsTyped) {
    const LocaleCase cases[] = {
        {"no locale at all", locale_env(std::nullopt, std::nullopt, std::nullopt)},
        {"en_US.UTF-8, installed or not", locale_env(std::nullopt, std::nullopt, "en_US.UTF-8")},
        {"a UTF-8 locale that is not installed", locale_env(std::nullopt, std::nullopt, "xx_XX.UTF-8")},
        {"the C locale", locale_env(std::nullopt, std::nullopt, "C")},
        {"C.UTF-8", locale_env(std::nullopt, std::nullopt, "C.UTF-8")},
        {"LC_ALL that is not installed over a usable LANG", locale_env("xx_XX.UTF-8", std::nullopt, "C.UTF-8")},
        {"LC_CTYPE that is not installed", locale_env(std::nullopt, "xx_XX.UTF-8", std::nullopt)},
        {"a usable LC_ALL over a LANG that is not installed", locale_env("C.UTF-8", std::nullopt, "xx_XX.UTF-8")},
    };
    for (const LocaleCase& c : cases) {
        SCOPED_TRACE(c.what);
        ServerProcess::Options o;
        o.args = {"--shell", "/bin/bash"};
        o.env = c.env;
        // Set before each prompt, after the start-up files had their say.
        o.env["PROMPT_COMMAND"] = "PS1='ready> '";
        ServerProcess server(o);
        auto client = open_client(server);
        ASSERT_TRUE(client->send_json(create_msg({})));
        RawStream s;
        ASSERT_TRUE(s.until_attached(*client));
        // The line editor shows its prompt once it reads the terminal key by
        // key: what follows is typed to it.
        std::size_t prompts = 0;
        const auto printed = [&](const std::string& text) {
            return s.until(*client, [&](const RawStream& r) { return shows_line(r.bytes, text); });
        };
        const auto typed = [&](const std::string& keys) {
            ++prompts;
            const bool prompted = s.until(*client, [&](const RawStream& r) {
                std::size_t n = 0;
                for (auto at = r.bytes.find("ready> "); at != std::string::npos; at = r.bytes.find("ready> ", at + 1))
                    ++n;
                return n >= prompts;
            });
            return prompted && client->send_binary(keys);
        };

        // Typed as UTF-8 bytes, echoed by the line editor as typed and
        // printed back by the command.
        ASSERT_TRUE(typed("echo 日本語 x\r")) << s.bytes;
        EXPECT_TRUE(s.until_bytes(*client, "ready> echo 日本語 x\r\n")) << s.bytes;
        EXPECT_TRUE(printed("日本語 x")) << s.bytes;

        // The line editor erases whole characters: two erases take "x" and
        // all of "語".
        ASSERT_TRUE(typed("echo 本語x\x7f\x7f-\r")) << s.bytes;
        EXPECT_TRUE(printed("本-")) << s.bytes;

        // The locale the session runs in exists and is UTF-8.
        ASSERT_TRUE(typed("locale charmap; echo done\r")) << s.bytes;
        EXPECT_TRUE(printed("UTF-8\r\ndone")) << s.bytes;
    }
}

}  // namespace
}  // namespace vk::test
