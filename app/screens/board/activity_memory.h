#pragma once

#include <optional>

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

#include "net/records.h"

namespace vk::l10n {
class AppLocalizations;
}

namespace vk::screens {

// One desktop notification the board raises.
struct BoardNotification {
    QString title;
    std::optional<QString> body;

    friend bool operator==(const BoardNotification&, const BoardNotification&) = default;
};

// The memory behind the board's notifications: the activity each listed
// session had at the last list the board took.
class ActivityMemory {
public:
    // Compares the list with the memory and gives, in list order, what to
    // raise: working to idle with notifyOnIdle (a body naming the agent unless
    // it is the shell), a change to exited with notifyOnExit; nothing for a
    // session seen for the first time or any other change. Then remembers the
    // list's activities and forgets every session the list no longer holds.
    QList<BoardNotification> detectTransitions(const QList<net::SessionInfo>& sessions, bool notifyOnIdle,
                                               bool notifyOnExit, const l10n::AppLocalizations& l10n);

    // A pane attached the session: the program redraws for its new
    // window, which is no work of its own, so its first activity from now
    // on does not make it working (no "is now idle" when it ends).
    void attached(const QString& sessionId) { settling_.insert(sessionId, {}); }

    // Every session counts as new again (the next list raises nothing).
    void clear() {
        last_.clear();
        settling_.clear();
    }
    bool isEmpty() const { return last_.isEmpty(); }

private:
    // The list last compared, shared with whoever holds it: the activity
    // of each session is read from its record.
    QList<net::SessionInfo> last_;
    // Sessions attached or started anew (another process: a restart
    // restored them) whose first activity has not ended yet.
    struct Settling {
        bool worked = false;
        // Lists that may still find it quiet before its first activity
        // shows (a list asked before the redraw came).
        int quietLeft = 2;
    };
    QHash<QString, Settling> settling_;
};

}  // namespace vk::screens
