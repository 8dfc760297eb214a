#pragma once

#include <functional>
#include <optional>

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QToolButton>

#include "platform/agent_choices.h"

class QAction;
class QMenu;

namespace vk::widgets {

class AgentRow;
class ApprovalToggleRow;
class MenuHeader;

// A place a new session may start in (a workspace).
struct SessionTarget {
    QString id;
    QString name;
    QString path;
};

// The "+" button that opens the new-session menu: its header with the
// working folder, a location submenu when there is more than one target, the
// approval-skip toggle, and one entry per agent choice. Choosing a target or
// flipping the toggle leaves the menu open; choosing an agent closes it and
// calls the creation callback, whose caller makes the command with
// AgentChoice::command. Pressing the button again closes the menu.
class NewSessionButton : public QToolButton {
public:
    using Create = std::function<void(const platform::AgentChoice& choice, const std::optional<QString>& cwd,
                                      bool skipApprovals)>;

    // glyphSize: 15, 16 or 20.
    explicit NewSessionButton(Create onCreate, int glyphSize = 16, QWidget* parent = nullptr);
    ~NewSessionButton() override;

    void setFallbackCwd(const std::optional<QString>& cwd) { fallbackCwd_ = cwd; }
    void setTargets(const QList<SessionTarget>& targets) { targets_ = targets; }
    void setSelectedTargetId(const std::optional<QString>& id) { selectedId_ = id; }
    // Where the toggle starts: the yolo_agents setting (off unless the user
    // turned it on). Once the user flips the toggle, its state is kept for
    // this button; the setting itself is never changed here.
    void setInitialSkipApprovals(bool skip);

    // The current target: the user's choice in the menu, else the selected
    // id, else the first target; none without targets.
    std::optional<SessionTarget> currentTarget() const;
    // The current target's path, else the fall-back folder.
    std::optional<QString> workingDirectory() const;
    bool skipApprovals() const { return skip_; }

    // The menu while it is open, else nullptr.
    QMenu* openMenu() const;
    void showMenu();

private:
    void buildMenu();
    void refresh();
    void chooseTarget(const QString& id);
    void toggleSkip();
    void create(const platform::AgentChoice& choice);

    Create onCreate_;
    int glyphSize_;
    std::optional<QString> fallbackCwd_;
    QList<SessionTarget> targets_;
    std::optional<QString> selectedId_;
    std::optional<QString> chosenId_;
    bool skip_ = false;
    bool skipToggled_ = false;

    QPointer<QMenu> menu_;
    MenuHeader* header_ = nullptr;
    QMenu* locationMenu_ = nullptr;
    QList<QAction*> targetActions_;
    ApprovalToggleRow* toggleRow_ = nullptr;
    QList<AgentRow*> agentRows_;
};

}  // namespace vk::widgets
