/*
 * Checks the table of agent choices: its order and icons, the command built with and without the
 * approval-skip flag, the hints per language, and the lookup from a program name back to its row.
 * Rows are fetched by label through one helper, while the lookup test goes through agentOfProgram,
 * so the two ways in are covered separately. The table-driven tests name the current row in their
 * failure messages.
 */
#include <gtest/gtest.h>

#include "l10n/app_localizations.h"
#include "platform/agent_choices.h"

namespace vk::platform {
namespace {

using l10n::AppLocalizations;

// Throws on an unknown label, so a renamed row fails the test with that label and no caller needs
// a null check.
const AgentChoice& choice(const char* label) {
    for (const AgentChoice& c : agentChoices())
        if (c.label == QLatin1String(label)) return c;
    throw std::invalid_argument(label);
}

TEST(AgentChoices, TheTableInItsOrder) {
    QStringList labels;
    for (const AgentChoice& c : agentChoices()) labels << c.label;
    EXPECT_EQ(labels, (QStringList{"Shell", "Claude Code", "Codex", "Gemini CLI"}));
    EXPECT_EQ(choice("Shell").icon, AgentGlyph::Terminal);
    EXPECT_EQ(choice("Codex").icon, AgentGlyph::Code);
}

TEST(AgentChoices, TheApprovalSkipFlagIsAddedOnlyWhenAsked) {
    struct Case {
        const char* label;
        bool skip;
        // nullopt means the choice has no command of its own, which differs from an empty list.
        std::optional<QStringList> command;
    };
    const Case cases[] = {
        {"Shell", false, std::nullopt},
        {"Shell", true, std::nullopt},
        {"Claude Code", false, QStringList{"claude"}},
        {"Claude Code", true, QStringList{"claude", "--dangerously-skip-permissions"}},
        {"Codex", false, QStringList{"codex"}},
        {"Codex", true, QStringList{"codex", "--dangerously-bypass-approvals-and-sandbox"}},
        {"Gemini CLI", false, QStringList{"gemini"}},
        {"Gemini CLI", true, QStringList{"gemini", "--yolo"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + (c.skip ? " skipping" : " asking"));
        EXPECT_EQ(choice(c.label).command(c.skip), c.command);
    }
}

TEST(AgentChoices, HintsAndProgramNames) {
    EXPECT_EQ(choice("Shell").hint(AppLocalizations::ja()), QStringLiteral("ログインシェル"));
    EXPECT_EQ(choice("Shell").hint(AppLocalizations::en()), QStringLiteral("Login shell"));
    EXPECT_EQ(choice("Claude Code").hint(AppLocalizations::ja()), QStringLiteral("claude"));
    EXPECT_EQ(choice("Shell").program(), QString());
    EXPECT_EQ(choice("Gemini CLI").program(), QStringLiteral("gemini"));
}

TEST(AgentChoices, AProgramNamesItsAgentWithItsLogoAccountsAndChat) {
    struct Case {
        const char* program;
        const char* label;  // nullptr: no agent
        const char* logo;
        bool accounts;
        bool chat;
    };
    // The lookup is exact and case-sensitive. The empty string finds nothing, although the Shell
    // row's program() is empty too.
    const Case cases[] = {
        {"claude", "Claude Code", "claudecode", true, true},
        {"codex", "Codex", "codex", true, true},
        {"gemini", "Gemini CLI", "gemini", true, false},
        {"", nullptr, "", false, false},
        {"bash", nullptr, "", false, false},
        {"Claude", nullptr, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const AgentChoice* agent = agentOfProgram(QString::fromLatin1(c.program));
        if (!c.label) {
            EXPECT_EQ(agent, nullptr);
            continue;
        }
        // Stops the test here on null, since the lines below dereference agent.
        ASSERT_NE(agent, nullptr);
        EXPECT_EQ(agent->label, QString::fromLatin1(c.label));
        EXPECT_EQ(agent->logo, QString::fromLatin1(c.logo));
        EXPECT_EQ(agent->accounts, c.accounts);
        EXPECT_EQ(agent->chat, c.chat);
    }
    // The providers are the programs whose accounts flag is true above, in the same order.
    EXPECT_EQ(accountProviders(), (QStringList{"claude", "codex", "gemini"}));
}

}  // namespace
}  // namespace vk::platform
