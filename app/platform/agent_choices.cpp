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
    static const QList<AgentChoice> choices = {
        {QStringLiteral("Shell"), std::nullopt, AgentGlyph::Terminal, std::nullopt},
        {QStringLiteral("Claude Code"), QStringList{QStringLiteral("claude")}, AgentGlyph::Sparkles,
         QStringLiteral("--dangerously-skip-permissions")},
        {QStringLiteral("Codex"), QStringList{QStringLiteral("codex")}, AgentGlyph::Code,
         QStringLiteral("--dangerously-bypass-approvals-and-sandbox")},
        {QStringLiteral("Gemini CLI"), QStringList{QStringLiteral("gemini")}, AgentGlyph::Sparkles,
         QStringLiteral("--yolo")},
    };
    return choices;
}

}  // namespace vk::platform
