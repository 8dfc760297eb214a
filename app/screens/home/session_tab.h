#pragma once

#include <memory>
#include <optional>

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "net/records.h"

namespace vk::l10n {
class AppLocalizations;
}

namespace vk::screens {

// One pane of a session tab: the server session it shows, or what it starts
// when it has none yet. Panes and tabs are shared objects: the home window's
// callbacks and its navigation history hold them by identity.
struct TabPane {
    std::optional<QString> accountId;  // the account the pane creates its session under
    std::optional<QString> sessionId;  // none until the pane's terminal has created its session
    std::optional<QStringList> cmd;    // none: the server's default shell
    std::optional<QString> name;       // shown, and the name of a session the pane creates
    std::optional<QString> cwd;
    bool chat = false;    // show the session as a chat instead of a terminal
    bool closed = false;  // its tab or pane was closed before the session was known

    TabPane();

    // The name; else "New" before there is a session; else the session id up
    // to its first "-".
    QString label(const l10n::AppLocalizations& l10n) const;
    // What the pane's view is kept under: the session id, or "pending-<n>"
    // (n unique to this pane) while there is none.
    QString key() const;

private:
    quint64 serial_;
};

using PanePtr = std::shared_ptr<TabPane>;

enum class SplitAxis {
    Horizontal,  // side by side
    Vertical,    // one above the other
};

// A tab of a workspace: one or two panes, or one file.
struct SessionTab {
    std::optional<QString> filePath;               // a file tab: the file shown
    std::optional<net::FileContent> fileContent;   // read when the tab was opened; none after a restore
    std::optional<QString> fileSessionId;          // the session a relative path belongs to
    std::optional<QString> fileRoot;               // the folder the path was listed under
    QList<PanePtr> panes;                          // empty for a file tab
    int activePane = 0;
    SplitAxis splitAxis = SplitAxis::Horizontal;

    static std::shared_ptr<SessionTab> session(PanePtr pane);
    static std::shared_ptr<SessionTab> file(const QString& path, const std::optional<QString>& root,
                                            const std::optional<QString>& sessionId);

    bool isFile() const { return filePath.has_value(); }
    // The pane at activePane clamped into the panes; null without panes.
    PanePtr active() const;
    int activeIndex() const;
    // The active pane's session of a session tab, else none.
    std::optional<QString> activeSessionId() const;
    // A file tab: the path after its last "/"; else the active pane's label.
    QString label(const l10n::AppLocalizations& l10n) const;
    // Only with fewer than two panes: a new empty pane along axis, made active.
    void split(SplitAxis axis);
    // Only with more than one pane.
    void closePane(int index);
    int indexOf(const TabPane* pane) const;
};

using TabPtr = std::shared_ptr<SessionTab>;

}  // namespace vk::screens
