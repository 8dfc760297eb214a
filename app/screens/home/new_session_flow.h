#pragma once

#include <optional>

#include <QtCore/QStringList>

#include "platform/agent_choices.h"
#include "screens/home/home_state.h"

class QWidget;

namespace vk::screens {

class HomeRequests;
class HomeSessions;

// How a new session comes to be: from an agent picked (in the empty pane or
// the tab bar's menu), through the account it runs under, to a new tab with
// one pane that starts it. An agent that runs under an account starts under
// the one its project names, or the one the user picks when the project
// names none; never under another. An answer that arrives after the user
// went to another workspace starts nothing. The folders offered are the
// workspaces of the selected project (of the first project without one).
class NewSessionFlow {
public:
    // window: the parent of the account picker, gone with the window.
    NewSessionFlow(HomeState& state, HomeRequests& requests, HomeSessions& sessions, QWidget* window);

    // With the skip setting of the settings, in the workspace's folder.
    void fromChoice(const platform::AgentChoice& choice);
    // cwd: the folder picked, else the workspace's.
    void from(const platform::AgentChoice& choice, std::optional<QString> cwd, bool skipApprovals);
    // Opens the tab now (cwd: else the workspace's folder).
    void at(const std::optional<QStringList>& cmd, const std::optional<QString>& name,
            const std::optional<QString>& cwd, const std::optional<QString>& accountId = std::nullopt);

    // Asks for the folders offered anew; only the newest answer is taken.
    void loadTargets();

private:
    void pickAccount(const platform::AgentChoice& choice, const std::optional<QStringList>& cmd,
                     const std::optional<QString>& cwd, const QString& provider, const QString& workspaceKey);
    void startAt(const std::optional<QStringList>& cmd, const QString& name, const std::optional<QString>& cwd,
                 const std::optional<QString>& accountId, const QString& workspaceKey);

    HomeState& state_;
    HomeRequests& requests_;
    HomeSessions& sessions_;
    QWidget* window_;
    quint64 targetsAsked_ = 0;
};

}  // namespace vk::screens
