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

// One program a new session can run: the one table every screen that knows
// agents by name reads.
struct AgentChoice {
    QString label;
    std::optional<QStringList> baseCommand;  // none: the user's login shell on the server
    AgentGlyph icon;
    // The flag that starts the agent with its approvals skipped.
    std::optional<QString> approvalSkipFlag;
    // Its logo among the app's assets ("assets/agents/<logo>.svg"), empty for none.
    QString logo;
    // Its sessions run under one of the user's accounts for it.
    bool accounts = false;
    // Its sessions can be shown as a chat.
    bool chat = false;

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
// The agent whose program is `program` ("claude"); none for an empty or
// unknown program.
const AgentChoice* agentOfProgram(const QString& program);
// The programs of the agents with accounts, in the table's order.
const QStringList& accountProviders();

}  // namespace vk::platform
