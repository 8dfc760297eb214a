#pragma once

#include <functional>
#include <optional>

#include <QtCore/QList>
#include <QtWidgets/QWidget>

#include "net/records.h"
#include "platform/agent_choices.h"

class QGridLayout;
class QLabel;
class QPushButton;

namespace vk::screens {

// The tab area of a workspace without tabs: without a workspace, a note to
// pick one; with one, its name, branch and path and a button per agent
// choice that starts a session in it.
class EmptyPane : public QWidget {
public:
    explicit EmptyPane(std::function<void(const platform::AgentChoice&)> start, QWidget* parent = nullptr);

    void setWorkspace(const std::optional<net::Workspace>& workspace);

    // The buttons in the order of the agent choices (none without a workspace).
    const QList<QPushButton*>& agentButtons() const { return buttons_; }
    QString noteText() const;
    QString nameText() const;
    QString branchText() const;
    QString pathText() const;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void retranslate();
    void restyle();
    void placeButtons();

    std::function<void(const platform::AgentChoice&)> start_;
    std::optional<net::Workspace> workspace_;
    QWidget* none_;
    QLabel* noneIcon_;
    QLabel* noneText_;
    QWidget* some_;
    QLabel* name_;
    QLabel* branch_;
    QLabel* path_;
    QLabel* line_;
    QGridLayout* buttonGrid_;
    QList<QPushButton*> buttons_;
    int buttonColumns_ = 0;
};

// The explorer without a workspace: a folder and a line saying that the
// workspace's files will be listed here.
class NoWorkspaceNote : public QWidget {
public:
    explicit NoWorkspaceNote(QWidget* parent = nullptr);
    QString text() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QLabel* icon_;
    QLabel* text_;
};

}  // namespace vk::screens
