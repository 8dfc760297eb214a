#pragma once

#include <optional>

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace vk::l10n {
class AppLocalizations;
}

// Whether a pane may show its session as a chat, and what the tab bar's
// terminal/chat switch says about it.
namespace vk::screens {

// The session's agent when the server named one, else the program of the
// pane's command (its first word after the last "/"): "claude" or "codex".
bool paneSupportsChat(const QString& agent, const std::optional<QStringList>& cmd);

// Why a pane set to chat still shows its terminal; none when it can chat.
std::optional<QString> chatUnavailableReason(const l10n::AppLocalizations& l10n, bool connected, bool supported);

struct ChatSwitchState {
    bool enabled = false;
    QString tooltip;
    friend bool operator==(const ChatSwitchState&, const ChatSwitchState&) = default;
};

// sessionTab: an active tab that is not a file tab; chat: its active pane is
// set to chat; connected: that pane has a session; supported: and it can chat.
ChatSwitchState chatSwitch(const l10n::AppLocalizations& l10n, bool sessionTab, bool chat, bool connected,
                           bool supported);

}  // namespace vk::screens
