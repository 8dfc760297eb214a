/*
 * Checks HomeSessions from two sides: some tests hand it a list through take() and read the
 * look-ups, others let it send requests to a fake HTTP server and wait for what comes back. The
 * server's answers sit in a map that is read when a request arrives, so a test sets the answer
 * first, makes the call, and waits for the request to arrive before it changes the answer again.
 * Lists that a poll delivers are collected from the polled signal, and their order shows which
 * answers were accepted. The poll interval is far longer than a wait may last, so the requests
 * counted are the ones a test caused.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include <nlohmann/json.hpp>

#include "net/server_connection.h"
#include "screens/home/home_requests.h"
#include "screens/home/home_sessions.h"
#include "testing/fake_http_server.h"

namespace vk::screens {
namespace {

// An upper limit and not a delay: qWaitFor returns as soon as its condition holds, so a passing
// test rarely comes near it.
constexpr int kWaitMs = 30000;
using Json = nlohmann::ordered_json;

// The defaults let a case spell out just the field it is about; two sessions built with the same
// arguments hold the same values.
net::SessionInfo info(const char* id, const char* name, const char* agent = "shell", const char* status = "running") {
    net::SessionInfo s;
    s.id = QString::fromLatin1(id);
    s.name = QString::fromLatin1(name);
    s.agent = QString::fromLatin1(agent);
    s.status = QString::fromLatin1(status);
    return s;
}

// The members depend on each other in the order they are declared: the connection needs the
// server's address, the requests need the connection, and the sessions need the requests.
// Destruction runs the other way round, so reordering them would leave references to objects
// already gone.
class Sessions : public ::testing::Test {
protected:
    // The handler looks the answer up at each request, so a later change to the map takes effect
    // without setting the handler again.
    Sessions() {
        http.respondWith([this](const testing::FakeHttpServer::Request& r) -> testing::FakeHttpServer::Response {
            // The key is method and path with the query cut off: "GET /workspaces?project=p1" is
            // looked up as "GET /workspaces". A path without an entry gets a 404.
            const QString path = QString::fromUtf8(r.method + ' ' + r.target).section('?', 0, 0);
            if (auto it = answers.find(path); it != answers.end()) return it->second;
            return {404, "not found"};
        });
    }
    static testing::FakeHttpServer::Response json(const Json& j) { return {200, QByteArray::fromStdString(j.dump())}; }

    testing::FakeHttpServer http;
    std::map<QString, testing::FakeHttpServer::Response> answers;
    net::ServerConnection connection{http.baseUrl(), QStringLiteral("secret-token")};
    HomeRequests requests{connection};
    // One entry for each polled signal, so its size tells how many lists were accepted and
    // polled[n][0] is the first session of the n-th.
    QList<QList<net::SessionInfo>> polled;
    // 3600000 against the 30000 of kWaitMs: no timed poll falls into a wait, which keeps the exact
    // request counts below valid.
    HomeSessions sessions{requests, 3600000};
    // Declared last because the initializer needs the sessions object to exist. The connection has
    // no context object and ends with its sender, which is destroyed before the list the lambda
    // appends to.
    QMetaObject::Connection listening = QObject::connect(
        &sessions, &HomeSessions::polled, [this](const QList<net::SessionInfo>& list) { polled.append(list); });
};

// The window redraws after a list only when the agent or name of a session
// its panes show changed, however long the list and whatever else changed.
TEST_F(Sessions, AListChangesTheWindowOnlyWhereItShowsSessions) {
    const QList<net::SessionInfo> first = {info("a", "alpha"), info("b", ""), info("c", "gamma")};
    EXPECT_FALSE(sessions.watch({"a", "b"}));  // nothing listed yet
    // The watched ids were set before any list came, so this first list is what gives them a name
    // and counts as a change.
    EXPECT_TRUE(sessions.take(first));
    EXPECT_EQ(sessions.nameOf(QStringLiteral("a")), QStringLiteral("alpha"));

    struct Case {
        const char* what;
        QList<net::SessionInfo> list;
        bool changes;
    };
    const Case cases[] = {
        {"the same list", first, false},
        {"an unshown session renamed", {info("a", "alpha"), info("b", ""), info("c", "other")}, false},
        {"an unshown session added", {info("a", "alpha"), info("b", ""), info("c", "gamma"), info("d", "")}, false},
        {"a shown session exited", {info("a", "alpha", "shell", "exited"), info("b", ""), info("c", "gamma")}, false},
        {"a shown session named", {info("a", "alpha"), info("b", "beta"), info("c", "gamma")}, true},
        {"a shown session's agent", {info("a", "alpha", "codex"), info("b", ""), info("c", "gamma")}, true},
        {"a shown session gone", {info("a", "alpha"), info("c", "gamma")}, true},
    };
    for (const Case& c : cases) {
        // Goes back to the same starting list, so that each case is compared with it and not with
        // the case before. The result is ignored because it depends on that previous case.
        sessions.take(first);
        EXPECT_EQ(sessions.take(c.list), c.changes) << c.what;
        // The list is replaced even when take() reports no change: after the unshown session is
        // added it holds 4 entries, though nothing is to be redrawn.
        EXPECT_EQ(sessions.list().size(), c.list.size()) << c.what;
    }

    // Showing another session looks it up in the list held.
    sessions.take(first);
    // Watching the same ids again is no change; swapping b for c is one, since c already has a
    // name in the list held.
    EXPECT_FALSE(sessions.watch({"a", "b"}));
    EXPECT_TRUE(sessions.watch({"a", "c"}));
    EXPECT_EQ(sessions.nameOf(QStringLiteral("c")), QStringLiteral("gamma"));
    EXPECT_FALSE(sessions.watch({"a", "c", "unlisted"}));  // nothing to show for it yet
}

TEST_F(Sessions, LookUpsAnswerForShownAndUnshownSessions) {
    sessions.watch({"s-1"});
    // s-1 is watched and s-2 is not, so the checks below cover both the shown and the unshown path
    // through the same list.
    sessions.take({info("s-1", "build", "codex", "exited"), info("s-2", "", "claude")});
    EXPECT_EQ(sessions.agentOf(QStringLiteral("s-1")), QStringLiteral("codex"));  // shown
    EXPECT_EQ(sessions.agentOf(QStringLiteral("s-2")), QStringLiteral("claude"));
    EXPECT_EQ(sessions.agentOf(std::nullopt), std::nullopt);
    // An id missing from the list answers like no id at all, with no agent.
    EXPECT_EQ(sessions.agentOf(QStringLiteral("gone")), std::nullopt);
    EXPECT_FALSE(sessions.isRunning(QStringLiteral("s-1")));
    EXPECT_TRUE(sessions.isRunning(QStringLiteral("s-2")));
    EXPECT_TRUE(sessions.isRunning(QStringLiteral("gone")));  // unknown: the close dialog warns
    EXPECT_EQ(sessions.label(QStringLiteral("s-1")), QStringLiteral("build"));
    // A session with an empty name still gets a label that is not blank.
    EXPECT_EQ(sessions.label(QStringLiteral("s-2")), QStringLiteral("s"));
    EXPECT_EQ(sessions.nameOf(QStringLiteral("s-2")), QString());  // not shown
}

TEST_F(Sessions, APollThatFailsKeepsTheListAndAnOlderAnswerIsDropped) {
    // The server numbers requests from 0 in order of arrival: 0 is this poll, 1 the failing one, 2
    // "old", 3 "new" and 4 "last". The release() calls below use these numbers.
    answers["GET /sessions"] = json(Json::array({{{"id", "a"}, {"name", "alpha"}, {"status", "running"}}}));
    sessions.startPolling();
    ASSERT_TRUE(QTest::qWaitFor([&] { return polled.size() == 1; }, kWaitMs));
    EXPECT_EQ(polled[0][0].name, QStringLiteral("alpha"));

    answers["GET /sessions"] = {500, "broken"};
    sessions.refresh();
    // The failing poll emits nothing to wait for, so the wait is on the request's arrival.
    // Changing the answer sooner could give this request the next one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return http.requests().size() == 2; }, kWaitMs));
    // Held answers: the newer arrives first, and the older one after it is dropped.
    answers["GET /sessions"] = {200, R"([{"id":"old"}])", "application/json", false, true};
    sessions.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return http.requests().size() == 3; }, kWaitMs));
    answers["GET /sessions"] = {200, R"([{"id":"new"}])", "application/json", false, true};
    sessions.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return http.requests().size() == 4; }, kWaitMs));
    // Request 3 goes out before request 2, which reverses the order in which they were asked.
    ASSERT_TRUE(http.release(3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return polled.size() == 2; }, kWaitMs));
    ASSERT_TRUE(http.release(2));
    // One more poll: its answer comes after the older one's.
    answers["GET /sessions"] = json(Json::array({{{"id", "last"}}}));
    sessions.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return polled.size() == 3; }, kWaitMs));
    // If the older answer had been taken, polled would read new, old, last, and the check on entry
    // 2 would fail.
    EXPECT_EQ(polled[1][0].id, QStringLiteral("new"));
    EXPECT_EQ(polled[2][0].id, QStringLiteral("last"));
}

TEST_F(Sessions, AProjectNamesTheAccountANewSessionStartsUnder) {
    EXPECT_TRUE(HomeSessions::runsUnderAccount(QStringLiteral("claude")));
    EXPECT_FALSE(HomeSessions::runsUnderAccount(QStringLiteral("bash")));
    using Outcome = HomeSessions::Account::Outcome;
    // The two accounts have different providers, so naming a2 for claude tests an account that
    // exists but does not fit.
    const Json accounts = Json::array({{{"id", "a1"}, {"provider", "claude"}, {"label", "work"}},
                                       {{"id", "a2"}, {"provider", "codex"}, {"label", "home"}}});
    struct Case {
        const char* what;
        Json projectAccounts;  // null: the project is not listed
        int accountsStatus;
        Outcome want;
        const char* wantId;
    };
    const Case cases[] = {
        {"named and known", {{"claude", "a1"}}, 200, Outcome::Named, "a1"},
        {"none named for the program", {{"codex", "a2"}}, 200, Outcome::Ask, ""},
        {"named but gone", {{"claude", "gone"}}, 200, Outcome::Failed, ""},
        {"named, of another provider", {{"claude", "a2"}}, 200, Outcome::Failed, ""},
        {"the accounts cannot be read", {{"claude", "a1"}}, 500, Outcome::Failed, ""},
        {"the project is not listed", nullptr, 200, Outcome::Failed, ""},
    };
    for (const Case& c : cases) {
        Json projects = Json::array();
        // For the null case the list stays empty, so p1 is not found although the request itself
        // succeeds.
        if (!c.projectAccounts.is_null())
            projects.push_back({{"id", "p1"}, {"name", "alpha"}, {"path", "/w"}, {"accounts", c.projectAccounts}});
        answers["GET /projects"] = json(projects);
        // Just the account list fails here; the projects are still readable, so the failure comes
        // from the second look-up.
        answers["GET /accounts"] =
            c.accountsStatus == 200 ? json(accounts) : testing::FakeHttpServer::Response{500, ""};
        // Fresh for each case, so that an outcome left from the previous one cannot end the wait.
        std::optional<HomeSessions::Account> got;
        sessions.projectAccount(QStringLiteral("p1"), QStringLiteral("claude"),
                                [&](const HomeSessions::Account& a) { got = a; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, kWaitMs)) << c.what;
        EXPECT_EQ(got->outcome, c.want) << c.what;
        // In every case but Named the id must be empty, so a caller cannot pick up an account from
        // a failed or open answer.
        EXPECT_EQ(got->id, QString::fromLatin1(c.wantId)) << c.what;
        if (c.want == Outcome::Named) {
            EXPECT_EQ(got->label, QStringLiteral("work"));
        }
    }
    // Now the project list itself fails, while the account list from the last case is still
    // readable.
    answers["GET /projects"] = {500, ""};
    std::optional<HomeSessions::Account> got;
    sessions.projectAccount(QStringLiteral("p1"), QStringLiteral("claude"),
                            [&](const HomeSessions::Account& a) { got = a; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, kWaitMs));
    EXPECT_EQ(got->outcome, Outcome::Failed);
}

TEST_F(Sessions, StoppingGoesOnPastAFailureInOrder) {
    answers["DELETE /sessions/a"] = {200, "killed"};
    answers["DELETE /sessions/b"] = {500, R"({"error":"broken"})"};
    answers["DELETE /sessions/c"] = {404, "gone"};  // already gone counts as stopped
    QStringList failures;
    sessions.stop({"a", "b", "c"}, [&](const QString& error) { failures.append(error); });
    // Three requests show that the 500 for b did not keep c from being sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return http.requests().size() == 3; }, kWaitMs));
    QStringList targets;
    for (const auto& r : http.requests()) targets.append(QString::fromUtf8(r.method + ' ' + r.target));
    EXPECT_EQ(targets, (QStringList{"DELETE /sessions/a", "DELETE /sessions/b", "DELETE /sessions/c"}));
    // The server can have logged all requests before the client has handled the failure, so this
    // needs a wait of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failures.isEmpty(); }, kWaitMs));
    EXPECT_EQ(failures.size(), 1);
}

// Clients still waiting go with the requests object: their answers never
// reach what asked for them.
TEST_F(Sessions, AnAnswerNeverOutlivesItsRequests) {
    answers["GET /sessions"] = {200, "[]", "application/json", false, true};
    {
        // Declared before the sessions that refer to it, and so destroyed after them at the end of
        // the block, with request 0 still unanswered.
        HomeRequests gone{connection};
        HomeSessions held{gone, 3600000};
        QObject::connect(&held, &HomeSessions::polled,
                         [this](const QList<net::SessionInfo>& list) { polled.append(list); });
        held.refresh();
        // The request must have reached the server before the block ends, or there would be no
        // held answer to release afterwards.
        ASSERT_TRUE(QTest::qWaitFor([&] { return http.requests().size() == 1; }, kWaitMs));
    }
    http.release(0);  // to a client that is gone
    answers["GET /sessions"] = json(Json::array());
    // The fixture's own sessions poll on the same connection, which gives the test an event to
    // wait for. The single entry in polled is theirs.
    sessions.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return polled.size() == 1; }, kWaitMs));
    EXPECT_EQ(http.requests().size(), 2);
}

}  // namespace
}  // namespace vk::screens
