/*
 * Decides from plain values, without touching a widget, whether a pane can chat and what its
 * terminal/chat switch shows. The support test yields one of the flags, the flags yield a reason
 * or none, and a reason takes the place of the switch's usual label.
 */
#include "screens/home/chat_switch.h"

#include "l10n/app_localizations.h"
#include "platform/agent_choices.h"

namespace vk::screens {

bool paneSupportsChat(const QString& agent, const std::optional<QStringList>& cmd) {
    QString name = agent;
    if (name.isEmpty()) {
        if (!cmd || cmd->isEmpty()) return false;
        // "/usr/local/bin/codex" gives "codex"; a word without a slash is taken whole.
        name = cmd->first().section(QLatin1Char('/'), -1);
    }
    const platform::AgentChoice* choice = platform::agentOfProgram(name);
    return choice && choice->chat;
}

std::optional<QString> chatUnavailableReason(const l10n::AppLocalizations& l10n, bool connected, bool supported) {
    // Tested first because syncBars passes supported as false whenever there is no session, which
    // would otherwise read as a session that cannot chat.
    if (!connected)
        return l10n.pick("セッションに繋がってからチャットに切り替わります（いまは端末で表示中）",
                         "You can switch to chat once the session connects (showing the terminal for now)");
    if (supported) return std::nullopt;
    return l10n.pick("このセッションはチャットに未対応です（シェルなど）。＋ の Codex / Claude Code "
                     "で作ったセッションはチャットにできます",
                     "This session cannot use chat (a shell, for example). Sessions started from ＋ with Codex / "
                     "Claude Code can.");
}

ChatSwitchState chatSwitch(const l10n::AppLocalizations& l10n, bool sessionTab, bool chat, bool connected,
                           bool supported) {
    if (!sessionTab)
        return {false, l10n.pick("セッションのタブを開くと切り替えられます", "Open a session tab to switch")};
    // A reason changes only the tooltip; the switch stays enabled.
    if (auto reason = chatUnavailableReason(l10n, connected, supported)) return {true, *reason};
    return {true, chat ? l10n.pick("端末で見る", "View in the terminal") : l10n.pick("チャットで見る", "View in chat")};
}

}  // namespace vk::screens
