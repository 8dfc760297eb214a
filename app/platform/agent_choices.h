#pragma once

#include <optional>

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace vk::l10n {
class AppLocalizations;
}

namespace vk::platform {

// The glyph of a choice where it has no logo of its own.
enum class AgentGlyph { Terminal, Sparkles, Code };

// One program a new session can run.
struct AgentChoice {
    QString label;
    std::optional<QStringList> baseCommand;  // none: the user's login shell on the server
    AgentGlyph icon;
    // The flag that starts the agent with its approvals skipped.
    std::optional<QString> approvalSkipFlag;

    // The command to run: with skipApprovals, the base command and the flag
    // (when the choice has both); otherwise the base command as it is.
    std::optional<QStringList> command(bool skipApprovals) const;
    // Shown beside the choice in the new-session menu: the command's words,
    // or the login-shell text.
    QString hint(const l10n::AppLocalizations& l10n) const;
    // The command's first word ("claude"), empty for the shell: what names
    // its logo.
    QString program() const;
};

// Shell, Claude Code, Codex, Gemini CLI, in this order.
const QList<AgentChoice>& agentChoices();

}  // namespace vk::platform
