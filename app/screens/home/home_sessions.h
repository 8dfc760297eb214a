#pragma once

#include <functional>
#include <optional>

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "net/records.h"

class QTimer;

namespace vk::screens {

class HomeRequests;

// The home window's sessions without its widgets: the server's session list
// from the poll (every interval, the last answer to arrive wins unless it is
// older than the one applied) or from the board, what the window looks up in
// it, the account a new session of a project starts under, and stopping
// sessions.
//
// The list can be very long while the window shows a few of its sessions, so
// taking a list costs one pass over it, and the window redraws only when
// what it shows of the list (the agent and name of the sessions its panes
// show) changed.
class HomeSessions : public QObject {
    Q_OBJECT

public:
    // A new session's account, as the project names it.
    struct Account {
        enum class Outcome {
            Named,   // the project names this account, and the server knows it
            Ask,     // the project names none for the program: the user picks
            Failed,  // the projects or accounts could not be read, or the named one is gone
        };
        Outcome outcome = Outcome::Failed;
        QString id;
        QString label;
    };

    HomeSessions(HomeRequests& requests, int pollIntervalMs, QObject* parent = nullptr);

    // One poll now, then one every interval.
    void startPolling();
    void refresh();

    // The newest list; true when what the window shows of it changed.
    bool take(const QList<net::SessionInfo>& list);
    const QList<net::SessionInfo>& list() const { return list_; }
    // The sessions the window shows; true when that changes what it shows.
    bool watch(const QStringList& ids);

    // Look-ups in the list: the session's agent (none without an id or an
    // entry), whether it runs (true without an entry), its label (its name,
    // else its id up to the first "-").
    std::optional<QString> agentOf(const std::optional<QString>& sessionId) const;
    bool isRunning(const QString& sessionId) const;
    QString label(const QString& sessionId) const;
    // The name of a shown session; empty when it has none or is not listed.
    QString nameOf(const QString& sessionId) const;

    // The agent programs whose sessions run under an account of a project.
    static bool runsUnderAccount(const QString& program);
    // The account the project names for the program.
    void projectAccount(const QString& projectId, const QString& program, std::function<void(Account)> done);
    // Stops the sessions one after the other; failed gets each failure's text.
    void stop(QStringList ids, std::function<void(const QString&)> failed);

signals:
    // Each poll's answer that is not older than one already applied.
    void polled(const QList<vk::net::SessionInfo>& list);

private:
    struct Shown {
        QString agent;
        QString name;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    const net::SessionInfo* find(const QString& sessionId) const;
    QHash<QString, Shown> lookUp(const QStringList& ids) const;

    HomeRequests& requests_;
    QTimer* timer_;
    quint64 pollsSent_ = 0;
    quint64 pollApplied_ = 0;
    QList<net::SessionInfo> list_;
    QStringList watched_;
    QHash<QString, Shown> shown_;  // by id, for the watched sessions in the list
};

}  // namespace vk::screens
