/*
 * Holds the table of programs a session can run and answers questions about it. The other
 * functions derive their results from the rows, so a new agent needs a row and no further code
 * here. A row without a base command stands for the login shell, which yields no command and an
 * empty program name.
 */
#include "platform/agent_choices.h"

#include "l10n/app_localizations.h"

namespace vk::platform {

std::optional<QStringList> AgentChoice::command(bool skipApprovals) const {
    if (!baseCommand) return std::nullopt;
    QStringList words = *baseCommand;
    if (skipApprovals && approvalSkipFlag) words << *approvalSkipFlag;
    return words;
}

QString AgentChoice::hint(const l10n::AppLocalizations& l10n) const {
    return baseCommand ? baseCommand->join(QLatin1Char(' ')) : l10n.loginShell();
}

QString AgentChoice::program() const { return baseCommand ? baseCommand->value(0) : QString(); }

const QList<AgentChoice>& agentChoices() {
    // Built on the first call and kept until the program ends, so pointers from agentOfProgram
    // stay valid. Values are matched to the struct's fields by position.
    static const QList<AgentChoice> choices = {
        {QStringLiteral("Shell"), std::nullopt, AgentGlyph::Terminal, std::nullopt, QString(), false, false},
        {QStringLiteral("Claude Code"), QStringList{QStringLiteral("claude")}, AgentGlyph::Sparkles,
         QStringLiteral("--dangerously-skip-permissions"), QStringLiteral("claudecode"), true, true},
        {QStringLiteral("Codex"), QStringList{QStringLiteral("codex")}, AgentGlyph::Code,
         QStringLiteral("--dangerously-bypass-approvals-and-sandbox"), QStringLiteral("codex"), true, true},
        {QStringLiteral("Gemini CLI"), QStringList{QStringLiteral("gemini")}, AgentGlyph::Sparkles,
         QStringLiteral("--yolo"), QStringLiteral("gemini"), true, false},
    };
    return choices;
}

const AgentChoice* agentOfProgram(const QString& program) {
    // The shell's program() is empty too, so without this check an empty name would find the Shell
    // row.
    if (program.isEmpty()) return nullptr;
    for (const AgentChoice& choice : agentChoices())
        if (choice.program() == program) return &choice;
    return nullptr;
}

const QStringList& accountProviders() {
    static const QStringList providers = [] {
        QStringList out;
        for (const AgentChoice& choice : agentChoices())
            if (choice.accounts) out << choice.program();
        return out;
    }();
    return providers;
}

}  // namespace vk::platform
