/*
 * Keeps the last session list it was given and answers questions about it. Polling only emits a
 * list; the stored one changes in take(), so whoever receives polled() decides whether to hand it
 * back. Both take() and watch() recompute the small table of watched sessions and report whether
 * it differs, which tells the caller to redraw.
 */
#include "screens/home/home_sessions.h"

#include <QtCore/QSet>
#include <QtCore/QTimer>

#include "net/account_api.h"
#include "net/project_api.h"
#include "net/session_api.h"
#include "platform/agent_choices.h"
#include "screens/home/home_requests.h"

namespace vk::screens {

HomeSessions::HomeSessions(HomeRequests& requests, int pollIntervalMs, QObject* parent)
    : QObject(parent), requests_(requests), timer_(new QTimer(this)) {
    timer_->setInterval(pollIntervalMs);
    connect(timer_, &QTimer::timeout, this, [this] { refresh(); });
}

void HomeSessions::startPolling() {
    refresh();
    timer_->start();
}

void HomeSessions::refresh() {
    // Numbers requests in sending order. If polls 1 and 2 are out and 2 answers first,
    // pollApplied_ becomes 2 and answer 1 is dropped. A failed answer leaves pollApplied_ alone.
    const quint64 number = ++pollsSent_;
    requests_.sessions().list([this, number](const net::ApiResult<QList<net::SessionInfo>>& result) {
        // An older answer never replaces a newer one.
        if (!result.ok() || number < pollApplied_) return;
        pollApplied_ = number;
        emit polled(result.value());
    });
}

bool HomeSessions::take(const QList<net::SessionInfo>& list) {
    list_ = list;
    // Needs the new list_ in place, since lookUp() reads it.
    QHash<QString, Shown> shown = lookUp(watched_);
    if (shown == shown_) return false;
    shown_ = std::move(shown);
    return true;
}

bool HomeSessions::watch(const QStringList& ids) {
    // The same ids in another order get past this test, but give an equal table and so still
    // return false.
    if (ids == watched_) return false;
    watched_ = ids;
    QHash<QString, Shown> shown = lookUp(watched_);
    if (shown == shown_) return false;
    shown_ = std::move(shown);
    return true;
}

QHash<QString, HomeSessions::Shown> HomeSessions::lookUp(const QStringList& ids) const {
    QHash<QString, Shown> shown;
    if (ids.isEmpty()) return shown;
    const QSet<QString> wanted(ids.begin(), ids.end());
    // With a repeated id the first entry counts, as in find().
    for (const net::SessionInfo& s : list_)
        if (wanted.contains(s.id) && !shown.contains(s.id)) shown.insert(s.id, {s.agent, s.name});
    return shown;
}

const net::SessionInfo* HomeSessions::find(const QString& sessionId) const {
    for (const net::SessionInfo& s : list_)
        if (s.id == sessionId) return &s;
    return nullptr;
}

std::optional<QString> HomeSessions::agentOf(const std::optional<QString>& sessionId) const {
    if (!sessionId) return std::nullopt;
    if (auto it = shown_.constFind(*sessionId); it != shown_.constEnd()) return it->agent;
    // A watched id absent from shown_ is not in the list either, because the table is recomputed
    // whenever the list or the ids change; this saves a scan.
    if (watched_.contains(*sessionId)) return std::nullopt;
    const net::SessionInfo* s = find(*sessionId);
    return s ? std::optional(s->agent) : std::nullopt;
}

bool HomeSessions::isRunning(const QString& sessionId) const {
    const net::SessionInfo* s = find(sessionId);
    return !s || s->isRunning();
}

QString HomeSessions::label(const QString& sessionId) const {
    const net::SessionInfo* s = find(sessionId);
    if (s && !s->name.isEmpty()) return s->name;
    // "ab12-cd34" gives "ab12"; an id without a dash is shown whole.
    return sessionId.section(QLatin1Char('-'), 0, 0);
}

QString HomeSessions::nameOf(const QString& sessionId) const { return shown_.value(sessionId).name; }

bool HomeSessions::runsUnderAccount(const QString& program) {
    const platform::AgentChoice* choice = platform::agentOfProgram(program);
    return choice && choice->accounts;
}

void HomeSessions::projectAccount(const QString& projectId, const QString& program, std::function<void(Account)> done) {
    requests_.projects().listProjects([=, this](const net::ApiResult<QList<net::Project>>& listed) {
        // An empty Account carries the default outcome, Failed.
        if (!listed.ok()) return done({});
        const net::Project* project = nullptr;
        for (const net::Project& p : listed.value())
            if (p.id == projectId) project = &p;
        if (!project) return done({});
        if (!project->accounts.contains(program)) return done({Account::Outcome::Ask, {}, {}});
        const QString accountId = project->accounts.value(program);
        // Runs after the outer callback has returned, so accountId, program and done are captured
        // by value.
        requests_.accounts().list([=, this](const net::ApiResult<QList<net::AgentAccount>>& known) {
            if (!known.ok()) return done({});
            for (const net::AgentAccount& a : known.value())
                if (a.id == accountId && a.provider == program) return done({Account::Outcome::Named, a.id, a.label});
            done({});
        });
    });
}

void HomeSessions::stop(QStringList ids, std::function<void(const QString&)> failed) {
    if (ids.isEmpty()) return;
    const QString id = ids.takeFirst();
    requests_.sessions().kill(id, [this, ids, failed](const net::ApiStatus& status) {
        if (!status.ok()) failed(status.error().message());
        // The next kill goes out only once this one is answered, whether it succeeded or not. Each
        // round passes on a list one id shorter, and the empty list ends the chain.
        stop(ids, failed);
    });
}

}  // namespace vk::screens
