/*
 * Runs a real board page against an in-process HTTP server and checks what the user would see and
 * what the board reports outward. A test sets the fields of Server, builds the board with make(),
 * and then waits for the harness to record loads, notifications, opened sessions or settings
 * pages. Server and board share one thread, so nothing moves on unless the test runs the event
 * loop through qWaitFor or a helper built on it. Much of the care goes into order: which reply was
 * asked for first, which is read first, and which must be dropped.
 */
#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <nlohmann/json.hpp>

#include "net/reply_reader.h"
#include "screens/board/dashboard_view.h"
#include "screens/board/stop_session_dialog.h"
#include "screens/board/tests/board_test_support.h"
#include "testing/fake_http_server.h"
#include "testing/held_reply_reader.h"
#include "widgets/elided_label.h"

namespace vk::screens {
namespace {

using namespace test;
using net::AgentActivity;
using testing::FakeHttpServer;
using State = SessionListPage::State;
using Card = DashboardView::Card;
using Response = FakeHttpServer::Response;

QByteArray listBody(const QList<net::SessionInfo>& sessions) {
    // Starting from an explicit array makes an empty list come out as [] and not as null. Only the
    // six fields below travel, so a pid set on a session would not reach the board.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const net::SessionInfo& s : sessions)
        array.push_back({{"id", s.id.toStdString()},
                         {"name", s.name.toStdString()},
                         {"command", s.command.toStdString()},
                         {"status", s.status.toStdString()},
                         {"idle_ms", s.idleMs},
                         {"agent", s.agent.toStdString()}});
    return QByteArray::fromStdString(array.dump());
}

config::AppConfig configFor(const QString& address, const QString& token = QStringLiteral("secret-token")) {
    config::AppConfig c;
    c.serverUrl = address;
    c.token = token;
    return c;
}

// A fake server whose list the test sets, answering DELETE with deleteStatus.
struct Server {
    Server() {
        // The handler reads the fields at each request, so a test changes the next answer just by
        // assigning them. The checks go in order: a DELETE is answered even while lists hang, and
        // hanging wins over listStatus.
        http.respondWith([this](const FakeHttpServer::Request& r) {
            if (r.method == "DELETE") return Response{deleteStatus, "killed"};
            // The request is counted but gets no answer until a test gives one with answerHung.
            if (hangLists) return Response{200, {}, "application/json", true};
            if (listStatus != 200) return Response{listStatus, "no"};
            // readyBody wins over sessions whenever it is filled, so a test that sets it must
            // build it again after changing the sessions.
            return Response{listStatus, readyBody.isEmpty() ? listBody(sessions) : readyBody};
        });
    }
    QList<QByteArray> targets() const {
        QList<QByteArray> out;
        for (const auto& r : http.requests()) out << r.method + ' ' + r.target;
        return out;
    }
    // Counts every GET that has arrived, answered or not. A higher count therefore means the board
    // has asked, not that it has taken the list.
    qsizetype lists() const {
        qsizetype n = 0;
        for (const auto& r : http.requests()) n += r.method == "GET";
        return n;
    }

    FakeHttpServer http;
    QList<net::SessionInfo> sessions;
    int listStatus = 200;
    int deleteStatus = 200;
    bool hangLists = false;
    // The list's body made before it is asked for: this server answers on
    // the client's own thread, and a long list made while the call waits
    // would count against the call's time limit.
    QByteArray readyBody;
};

class Board : public ::testing::Test {
protected:
    // The default interval is an hour (3600000 ms), so no timed poll slips in between the requests
    // a test makes and counts. Tests about polling pass a few tens of milliseconds instead.
    SessionListPage* make(int pollMs = 3600000, bool withProjects = true) {
        return h.make(configFor(server.http.baseUrl()), pollMs, withProjects);
    }
    DashboardView::Column* column(AgentActivity a) { return h.board->dashboard()->column(a); }
    // Gives only the sessions that have a card at the moment. A long column makes cards just for
    // the part in view, so use count() for the full number.
    QStringList names(AgentActivity a) {
        QStringList out;
        for (Card* c : column(a)->cards()) out << c->name();
        return out;
    }
    // Looks in all three columns by the shown name, such as "name-a", not by the id "a". Gives
    // null when no such card is made.
    Card* card(const QString& name) {
        for (auto a : {AgentActivity::Working, AgentActivity::Idle, AgentActivity::Exited})
            for (Card* c : column(a)->cards())
                if (c->name() == name) return c;
        return nullptr;
    }
    QToolButton* button(const char* name) { return h.board->findChild<QToolButton*>(QLatin1String(name)); }
    // Reload and wait for its answer to be taken.
    void reload() {
        // Both counts are taken before the click, so an earlier list cannot pass for this one's
        // answer. The first wait sees the request arrive, the second sees the list taken or the
        // board failed. A board that has already failed ends the second wait at once. An ASSERT
        // that fails here leaves only this helper, and the calling test goes on.
        const qsizetype before = h.loads.size();
        const qsizetype asked = server.lists();
        button("reload")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.lists() > asked; }, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return h.loads.size() > before || h.board->state() == State::Failed; },
                                    kWaitMs));
    }
    StopSessionDialog* dialog() {
        StopSessionDialog* d = nullptr;
        // The dialog may open on a later turn, hence the wait. EXPECT is used because ASSERT
        // cannot stand in a function that returns a value; on a timeout the result is null.
        EXPECT_TRUE(QTest::qWaitFor([&] { return (d = dynamic_cast<StopSessionDialog*>(
                                                   h.board->findChild<QDialog*>("stopSessionDialog"))) != nullptr; }, kWaitMs));
        return d;
    }

    // Members are destroyed in reverse order, so the server goes before the harness that holds the
    // board.
    BoardHarness h;
    Server server;
};

TEST_F(Board, ShowsLoadingThenTheSessionsByActivityInTheServersOrder) {
    // The two running sessions sit on either side of the limit: quiet for 2999 ms still counts as
    // working, and 3000 ms is idle and reads "quiet for 3s". Names a and d also show that a column
    // keeps the order of the list.
    server.sessions = {running("a", 2999), running("b", 3000), exited("c"), working("d", "shell")};
    make();
    EXPECT_EQ(h.board->state(), State::Loading);
    ASSERT_TRUE(h.waitForLoads(1));
    EXPECT_EQ(h.board->state(), State::Board);
    EXPECT_EQ(server.http.last().header("authorization"), QByteArray("Bearer secret-token"));
    EXPECT_EQ(server.http.last().target, QByteArray("/sessions"));

    EXPECT_EQ(names(AgentActivity::Working), (QStringList{"name-a", "name-d"}));
    EXPECT_EQ(names(AgentActivity::Idle), QStringList{"name-b"});
    EXPECT_EQ(names(AgentActivity::Exited), QStringList{"name-c"});
    EXPECT_EQ(card("name-a")->detail(), QStringLiteral("claude · Producing output"));
    EXPECT_EQ(card("name-b")->detail(), QStringLiteral("claude · quiet for 3s"));
    EXPECT_EQ(card("name-c")->detail(), QStringLiteral("claude --go"));
    EXPECT_EQ(column(AgentActivity::Working)->count(), 2);
    for (auto a : {AgentActivity::Working, AgentActivity::Idle, AgentActivity::Exited})
        EXPECT_FALSE(column(a)->showsNone());

    // Exited cards can only be opened or named.
    EXPECT_NE(card("name-a")->closeButton(), nullptr);
    EXPECT_EQ(card("name-c")->closeButton(), nullptr);
    EXPECT_EQ(card("name-a")->menuLabels(), (QStringList{"Open", "Copy name", "Stop session"}));
    EXPECT_EQ(card("name-c")->menuLabels(), (QStringList{"Open", "Copy name"}));
    // The harness records the whole list as one load, whatever columns its sessions went to.
    EXPECT_EQ(h.loads.value(0).size(), 4);
}

TEST_F(Board, HeaderColumnsAndEmptyColumnsSpeakBothLanguages) {
    struct Case {
        l10n::Language language;
        QStringList texts;  // title, tooltips, column titles, hints, "None"
    };
    // The eleven texts stand in the order in which got is filled below: title, three tooltips,
    // three column titles, three hints and the text of an empty column.
    const Case cases[] = {
        {l10n::Language::En,
         {"Board", "Go to projects", "Reload", "Settings", "Working", "Idle", "Exited", "Output is still flowing",
          "May be waiting for input", "Safe to clear", "None"}},
        {l10n::Language::Ja,
         {"ボード", "プロジェクトへ", "再読み込み", "設定", "作業中", "待機", "終了", "出力が続いています",
          "入力待ちかもしれません", "片付けてよいもの", "なし"}},
    };
    // With a single working session the idle column stays empty, which is what brings out its
    // "None".
    server.sessions = {working("a")};
    for (const Case& c : cases) {
        // The scope must open before make(), so that the board is built in this language. It ends
        // with each pass, which leaves the last board open in Japanese while the language is
        // English again.
        LanguageScope language(c.language);
        make();
        ASSERT_TRUE(h.waitForState(State::Board));
        QStringList got{h.board->findChild<QLabel*>(QStringLiteral("boardTitle"))->text(),
                        button("goToProjects")->toolTip(),
                        button("reload")->toolTip(), button("settings")->toolTip()};
        for (auto a : {AgentActivity::Working, AgentActivity::Idle, AgentActivity::Exited}) got << column(a)->title();
        for (auto a : {AgentActivity::Working, AgentActivity::Idle, AgentActivity::Exited}) got << column(a)->hint();
        EXPECT_TRUE(column(AgentActivity::Idle)->showsNone());
        got << dynamic_cast<widgets::ElidedLabel*>(
                   column(AgentActivity::Idle)->findChild<QWidget*>(QStringLiteral("none")))
                   ->text();
        EXPECT_EQ(got, c.texts);
    }
    // A language chosen later reaches the open board (made in Japanese).
    QEvent change(QEvent::LanguageChange);
    // sendEvent delivers before it returns, so the new texts can be checked without waiting.
    QCoreApplication::sendEvent(h.board.get(), &change);
    EXPECT_EQ(column(AgentActivity::Working)->title(), QStringLiteral("Working"));
    EXPECT_EQ(button("reload")->toolTip(), QStringLiteral("Reload"));
    EXPECT_EQ(card("name-a")->detail(), QStringLiteral("claude · Producing output"));
}

TEST_F(Board, TheFolderButtonIsThereOnlyWithTheProjectsCallback) {
    make(3600000, false);
    EXPECT_EQ(button("goToProjects"), nullptr);
    make();
    button("goToProjects")->click();
    EXPECT_EQ(h.projects, 1);
}

TEST_F(Board, EmptyAndFailedStatesShowTheirTexts) {
    struct Case {
        int status;
        QByteArray body;
        State state;
        const char* text;
    };
    // A 200 alone is not enough: [] is an empty board, while {} parses as JSON but is no list and
    // fails. The empty state has no error, which value_or turns into the empty text of the first
    // case.
    const Case cases[] = {
        {200, "[]", State::Empty, ""},
        {401, "", State::Failed, "Authentication failed. Check the token."},
        {500, "", State::Failed, "The server returned 500"},
        {200, "{}", State::Failed, "Unexpected response format"},
    };
    for (const Case& c : cases) {
        // This puts a fixed answer in place of the Server's handler, so sessions and listStatus
        // play no part from here on.
        server.http.respond(c.status, c.body);
        make();
        ASSERT_TRUE(h.waitForState(c.state)) << c.status;
        EXPECT_EQ(h.board->error().value_or(QString()), QString::fromUtf8(c.text));
        if (c.state == State::Failed) {
            EXPECT_EQ(h.board->findChild<QLabel*>(QStringLiteral("errorText"))->text(), QString::fromUtf8(c.text));
        }
    }
    {
        LanguageScope ja(l10n::Language::Ja);
        server.http.respond(401, "");
        make();
        ASSERT_TRUE(h.waitForState(State::Failed));
        EXPECT_EQ(*h.board->error(), QStringLiteral("認証に失敗しました。トークンを確認してください。"));
        EXPECT_EQ(h.board->findChild<QPushButton*>(QStringLiteral("openConnectionSettings"))->text(),
                  QStringLiteral("接続設定を開く"));
    }
    // Nobody listens: the transport's own text.
    quint16 closed;
    {
        // The server lives only for this block. Its port was really in use a moment ago and has no
        // listener once the block ends, so the connection fails without a guessed port number.
        FakeHttpServer gone;
        closed = gone.port();
    }
    h.make(configFor(QStringLiteral("127.0.0.1:%1").arg(closed)));
    ASSERT_TRUE(h.waitForState(State::Failed));
    EXPECT_FALSE(h.board->error()->isEmpty());

    // The error view leads into the connection settings.
    h.board->findChild<QPushButton*>(QStringLiteral("openConnectionSettings"))->click();
    ASSERT_EQ(h.settingsPages.size(), 1);
    EXPECT_FALSE(h.settingsPages[0]->isFirstRun());
}

TEST_F(Board, FailedPollsKeepTheColumnsAndOnlyReloadShowsTheError) {
    server.sessions = {working("a")};
    make(30);
    ASSERT_TRUE(h.waitForState(State::Board));
    server.listStatus = 503;
    const qsizetype asked = server.lists();
    // A request is counted when it arrives, before the board has its answer. Waiting for three
    // gives the board time to take the failures of the earlier ones.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.lists() >= asked + 3; }, kWaitMs));
    EXPECT_EQ(h.board->state(), State::Board);
    EXPECT_EQ(names(AgentActivity::Working), QStringList{"name-a"});

    // With the timer out of the way, the next failed list is the one the click asked for, the kind
    // that may replace the columns with the error.
    h.board->overridePollInterval(3600000);
    button("reload")->click();
    ASSERT_TRUE(h.waitForState(State::Failed));
    EXPECT_EQ(*h.board->error(), QStringLiteral("The server returned 503"));

    // Any list that comes back leaves the error view, a poll's too.
    server.listStatus = 200;
    // Nothing is clicked this time: the short interval brings the list, so it is a poll that
    // clears the error.
    h.board->overridePollInterval(30);
    ASSERT_TRUE(h.waitForState(State::Board));
    EXPECT_FALSE(h.board->error());
}

TEST_F(Board, RaisesTheNotificationsOfEachChangeOnceInTheLanguageOfTheMoment) {
    server.sessions = {working("a"), working("b", "shell"), idle("c")};
    make();
    ASSERT_TRUE(h.waitForLoads(1));
    // A repeat of the first list puts an unchanged load before the real change; the count of three
    // below would show any note it raised.
    reload();
    // Three changes in one list: a and b go from working to idle, and c from idle to exited.
    server.sessions = {idle("a"), idle("b", "shell"), exited("c")};
    reload();
    ASSERT_TRUE(h.waitForNotes(3));
    reload();  // the same list again
    {
        LanguageScope ja(l10n::Language::Ja);
        // Only a changes, from idle to exited. c has left the list, which raises nothing, so the
        // total goes from three to four.
        server.sessions = {exited("a"), idle("b", "shell")};
        reload();
        ASSERT_TRUE(h.waitForNotes(4));
    }
    // The newest record's switches apply at once.
    config::AppConfig quiet = configFor(server.http.baseUrl());
    quiet.notifyOnIdle = false;
    quiet.notifyOnExit = false;
    h.board->setConfig(quiet);
    // b goes from idle to working and then to exited, a change that would raise a note if the exit
    // switch were still on.
    server.sessions = {working("b", "shell")};
    reload();
    server.sessions = {exited("b", "shell")};
    reload();

    // The fake service shows on the next turn: one more, and nothing else came.
    nextTurn();
    QStringList shown;
    for (const auto& n : h.notes->shown) shown << n.title + QStringLiteral(" | ") + n.body;
    // Notes are compared in the order shown. One without a body ends right after the bar, and only
    // the last is in Japanese, the language in force when its list came.
    EXPECT_EQ(shown, (QStringList{"name-a is now idle | claude may be waiting for input", "name-b is now idle | ",
                                  "name-c has exited | ", "name-a が終了しました | "}));
}

TEST_F(Board, AnOlderPollAnsweringAfterANewerOneIsDropped) {
    server.sessions = {working("a")};
    make();
    ASSERT_TRUE(h.waitForLoads(1));
    // The next poll hangs; the one after it tells that a went idle.
    server.hangLists = true;
    button("reload")->click();
    // The hung request must have arrived before the server's fields change, or it would be
    // answered with the newer list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.lists() == 2; }, kWaitMs));
    server.hangLists = false;
    server.sessions = {idle("a")};
    reload();
    ASSERT_TRUE(h.waitForNotes(1));
    // Two loads so far: the first list and the newer one. The hung request has added none.
    ASSERT_EQ(h.loads.size(), 2);

    // The hung poll now answers with the older list: dropped, so a is not
    // put back to working, and its next idle raises nothing twice.
    ASSERT_TRUE(server.http.answerHung(1, Response{200, listBody({working("a")})}));
    // Had the old list been taken, a would be working again and this idle list would raise a
    // second note.
    reload();
    nextTurn();
    EXPECT_EQ(h.loads.size(), 3);
    // The first load rightly says working, so the check begins with the second.
    for (const auto& load : h.loads.mid(1)) EXPECT_EQ(load.value(0).activity(), AgentActivity::Idle);
    EXPECT_EQ(h.notes->shown.size(), 1);
    EXPECT_EQ(names(AgentActivity::Idle), QStringList{"name-a"});
}

// Waits for an exact number of replies being read. Tests use it to be sure a reply has reached the
// reader before they let the next one go.
bool waitForReads(int n) {
    return QTest::qWaitFor([n] { return net::readsUnderWay() == n; }, kWaitMs);
}

TEST_F(Board, AnOlderListWhoseReadingEndsAfterANewerOnesIsDropped) {
    server.sessions = {working("a")};
    make();
    ASSERT_TRUE(h.waitForLoads(1));
    // Two more polls, held by the server: the older says a still works,
    // the newer that it went idle.
    QList<QList<net::SessionInfo>> answers{{working("a")}, {idle("a")}};
    // Answers are handed out in order of arrival, the older state first. There are just two, so no
    // third request may come; the hour between polls sees to that.
    server.http.respondWith([&](const FakeHttpServer::Request&) {
        Response r{200, listBody(answers.takeFirst())};
        // The answer is fixed now but kept back until release() names the request, which lets the
        // test choose the order of arrival.
        r.hold = true;
        return r;
    });
    button("reload")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.lists() == 2; }, kWaitMs));
    button("reload")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.lists() == 3; }, kWaitMs));
    // The newer reply comes in first, so the older one is read after it.
    testing::HeldReplyReader held;
    // Request 2, the newer, goes first. Waiting until its reading has begun before request 1 is
    // let go fixes the order of the two readings.
    ASSERT_TRUE(server.http.release(2));
    ASSERT_TRUE(waitForReads(1));
    ASSERT_TRUE(server.http.release(1));
    ASSERT_TRUE(waitForReads(2));
    held.release();
    ASSERT_TRUE(waitForReads(0));
    ASSERT_TRUE(h.waitForNotes(1));
    nextTurn();
    // The first list and the newer one make two loads; the older one was read to its end but not
    // taken.
    ASSERT_EQ(h.loads.size(), 2);
    EXPECT_EQ(h.loads[1].value(0).activity(), AgentActivity::Idle);
    EXPECT_EQ(names(AgentActivity::Idle), QStringList{"name-a"});
    EXPECT_TRUE(names(AgentActivity::Working).isEmpty());
    EXPECT_EQ(h.notes->shown.size(), 1);
}

TEST_F(Board, AListStillBeingReadWhenTheBoardGoesOrMovesToAnotherServerIsDropped) {
    server.sessions = {working("old")};
    {
        SCOPED_TRACE("the board closes");
        // The holder must exist before make(), or the first list could be read before the board is
        // closed.
        testing::HeldReplyReader held;
        make();
        ASSERT_TRUE(waitForReads(1));
        // The board goes while its list is still being read, so the reading ends with nobody to
        // give it to.
        h.board.reset();
        held.release();
        ASSERT_TRUE(waitForReads(0));
        // A result still queued for the board would be delivered on this turn, so the check comes
        // after it.
        nextTurn();
        EXPECT_TRUE(h.loads.isEmpty());
    }
    {
        SCOPED_TRACE("the address changes");
        Server second;
        second.sessions = {working("new")};
        testing::HeldReplyReader held;
        make();
        ASSERT_TRUE(waitForReads(1));
        // The first load still owed goes to the new address; its reply is
        // read after the old one's.
        const config::AppConfig moved = configFor(second.http.baseUrl());
        h.board->setConfig(moved);
        // The board and the connection are told separately: setConfig gives the board its new
        // record, and reconnect points the connection it uses at the new address and token.
        net::reconnect(h.connection, moved.httpBase(), moved.token, &h.connections);
        ASSERT_TRUE(waitForReads(2));
        held.release();
        ASSERT_TRUE(waitForReads(0));
        nextTurn();
        // Two replies were read but only one load is recorded, that of the new address.
        ASSERT_EQ(h.loads.size(), 1);
        EXPECT_EQ(h.loads[0].value(0).id, QStringLiteral("new"));
        EXPECT_EQ(names(AgentActivity::Working), QStringList{"name-new"});
    }
}

TEST_F(Board, StoppingAsksFirstThenDeletesAndReloadsAnd404CountsAsDone) {
    server.sessions = {working("a"), working("b")};
    make();
    ASSERT_TRUE(h.waitForState(State::Board));

    // Cancel, then the dialog's own dismissal: nothing is sent.
    card("name-a")->closeButton()->click();
    StopSessionDialog* d = dialog();
    EXPECT_EQ(d->title(), QStringLiteral("Stop session"));
    EXPECT_EQ(d->body(), QStringLiteral("Stop the process for “name-a”?\nWork that is running will be lost."));
    EXPECT_EQ(d->cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(d->stopButton()->text(), QStringLiteral("Stop"));
    d->cancelButton()->click();
    card("name-a")->closeButton()->click();
    dialog()->reject();
    nextTurn();
    // Checked after a turn of the event loop, so a DELETE sent late by either way of closing the
    // dialog would be seen too.
    for (const QByteArray& t : server.targets()) EXPECT_FALSE(t.startsWith("DELETE"));

    // Stop: DELETE, then a reload; a 404 shows no snack bar.
    server.deleteStatus = 404;
    // The server's list loses a before the stop is confirmed, so the reload that follows shows b
    // alone.
    server.sessions = {working("b")};
    card("name-a")->closeButton()->click();
    const qsizetype loadsBefore = h.loads.size();
    dialog()->stopButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.loads.size() > loadsBefore; }, kWaitMs));
    const QList<QByteArray> targets = server.targets();
    ASSERT_GE(targets.size(), 2);
    // The last two requests must be the DELETE and then the GET. In the other order the reload
    // could still list the stopped session.
    EXPECT_EQ(targets[targets.size() - 2], QByteArray("DELETE /sessions/a"));
    EXPECT_EQ(targets.last(), QByteArray("GET /sessions"));
    EXPECT_EQ(h.board->snackText(), QString());
    EXPECT_EQ(names(AgentActivity::Working), QStringList{"name-b"});
}

TEST_F(Board, AFailedStopShowsItsTextAndStillReloads) {
    LanguageScope ja(l10n::Language::Ja);
    server.sessions = {working("a")};
    make();
    ASSERT_TRUE(h.waitForState(State::Board));
    // Unlike the 404 above, a 500 counts as a failure, and its number appears in the snack bar's
    // text. The reload follows all the same.
    server.deleteStatus = 500;
    card("name-a")->closeButton()->click();
    StopSessionDialog* d = dialog();
    EXPECT_EQ(d->title(), QStringLiteral("セッションを終了"));
    EXPECT_EQ(d->body(), QStringLiteral("「name-a」のプロセスを終了します。\n実行中の作業は失われます。"));
    EXPECT_EQ(d->cancelButton()->text(), QStringLiteral("キャンセル"));
    EXPECT_EQ(d->stopButton()->text(), QStringLiteral("終了"));
    const qsizetype loadsBefore = h.loads.size();
    d->stopButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.loads.size() > loadsBefore; }, kWaitMs));
    EXPECT_EQ(h.board->snackText(), QStringLiteral("終了に失敗しました (500)"));
    EXPECT_EQ(server.targets().last(), QByteArray("GET /sessions"));
}

TEST_F(Board, ADialogAnsweredAfterTheBoardHasGoneStopsNothing) {
    server.sessions = {working("a")};
    make();
    ASSERT_TRUE(h.waitForState(State::Board));
    card("name-a")->closeButton()->click();
    // A QPointer turns null when its object is destroyed, so the dialog can still be asked about
    // after the board. The dialog is a child of the board and goes with it.
    QPointer<StopSessionDialog> d = dialog();
    h.board.reset();
    EXPECT_TRUE(d.isNull());
    nextTurn();
    for (const QByteArray& t : server.targets()) EXPECT_FALSE(t.startsWith("DELETE"));
}

TEST_F(Board, CardsOpenTheirSessionCopyTheNameAndShowTheSelection) {
    server.sessions = {working("a"), exited("b")};
    make();
    ASSERT_TRUE(h.waitForState(State::Board));
    QTest::mouseClick(card("name-b"), Qt::LeftButton);
    // The click reports the id "b", not the shown name, and an exited session opens like any
    // other.
    EXPECT_EQ(h.opened, QStringList{"b"});

    h.board->setActiveSessionId(QStringLiteral("a"));
    EXPECT_TRUE(card("name-a")->isSelected());
    EXPECT_FALSE(card("name-b")->isSelected());

    // The context menu acts on the session it was opened for.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), card("name-a")->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(card("name-a"), &event);
    QMenu* menu = nullptr;
    // The menu appears on a later turn, so the wait looks for it under the card and also asks that
    // it be visible, since its entries can only be clicked then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (menu = card("name-a")->findChild<QMenu*>()) && menu->isVisible(); },
                                kWaitMs));
    // The entries of a running session are Open, Copy name and Stop session, so index 1 copies the
    // name.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions()[1]).center());
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::clipboard()->text() == QStringLiteral("name-a"); },
                                kWaitMs));
}

TEST_F(Board, TheNewSessionMenuCreatesWithTheChoicesCommandAndTheTargetsFolder) {
    config::AppConfig c = configFor(server.http.baseUrl());
    // This one setting shows up twice below: the button reports that approvals are skipped, and
    // the created command carries the extra flag.
    c.yoloAgents = true;
    h.make(c);
    // The last argument names the chosen target. p:2 stands second in the list, so a folder of
    // /projects/two shows that the choice counts and not the first entry.
    h.board->setTargets({{QStringLiteral("p:1"), QStringLiteral("one"), QStringLiteral("/projects/one")},
                         {QStringLiteral("p:2"), QStringLiteral("two"), QStringLiteral("/projects/two")}},
                        QStringLiteral("p:2"));
    auto* button = dynamic_cast<widgets::NewSessionButton*>(h.board->findChild<QToolButton*>("newSession"));
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->skipApprovals());
    button->showMenu();
    QWidget* codex = nullptr;
    // The row exists only once the menu is open, so one wait covers both and keeps the row for the
    // click.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return button->openMenu() && (codex = button->openMenu()->findChild<QWidget*>("agentRow:Codex")); },
        kWaitMs));
    QTest::mouseClick(codex, Qt::LeftButton, {}, codex->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.created.size() == 1; }, kWaitMs));
    EXPECT_EQ(h.created[0].cmd,
              (QStringList{QStringLiteral("codex"), QStringLiteral("--dangerously-bypass-approvals-and-sandbox")}));
    EXPECT_EQ(h.created[0].name, QStringLiteral("Codex"));
    EXPECT_EQ(h.created[0].cwd, QStringLiteral("/projects/two"));
}

TEST_F(Board, ALongColumnMakesOnlyTheCardsInViewAndScrollsThroughAllItsSessions) {
    for (int i = 0; i < 10000; ++i) server.sessions << working(QByteArray::number(i).constData());
    server.readyBody = listBody(server.sessions);
    make();
    // Reading and sorting ten thousand sessions takes its time in a sanitizer
    // build on a busy machine; the limit only ends a hung test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.board->state() == State::Board; }, 6 * kWaitMs));
    DashboardView::Column* working = column(AgentActivity::Working);
    EXPECT_EQ(working->count(), 10000);
    const qsizetype inView = working->cards().size();
    // cards() must hold some cards but far fewer than count(), which tells the full ten thousand.
    EXPECT_GT(inView, 0);
    EXPECT_LT(inView, 40);  // a 600-pixel board fits a dozen or so
    qsizetype made = 0;
    // This search goes through every widget under the board, not just the cards a column admits
    // to, so cards made and left lying about would be counted. Three columns of fewer than 40 stay
    // under 120.
    for (QWidget* w : h.board->findChildren<QWidget*>()) made += dynamic_cast<Card*>(w) != nullptr;
    EXPECT_LT(made, 3 * 40);
    EXPECT_EQ(working->cards().first()->name(), QStringLiteral("name-0"));

    // The wheel scrolls through the cards in view; the scroll bar reaches the last.
    QWidget* viewport = working->cards().first()->parentWidget();
    // The turn is 10 notches of 120 downwards. It is sent to the parent of the cards, the widget
    // that a wheel over the list reaches.
    QWheelEvent wheel(QPointF(20, 20), viewport->mapToGlobal(QPointF(20, 20)), {}, QPoint(0, -120 * 10), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    ASSERT_TRUE(QTest::qWaitFor([&] { return working->scrollBar()->value() > 0; }, kWaitMs));
    EXPECT_NE(working->cards().first()->name(), QStringLiteral("name-0"));
    working->scrollBar()->setValue(working->scrollBar()->maximum());
    // The cards in view change after the bar moves, so the wait looks at the last card's name and
    // not at the bar.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return working->cards().last()->name() == QStringLiteral("name-9999"); }, kWaitMs));
    EXPECT_LT(working->cards().size(), 40);

    // A click on a card scrolled to opens that session.
    Card* last = working->cards().last();
    ASSERT_TRUE(QTest::qWaitFor([&] { return last->isVisible(); }, kWaitMs));
    QTest::mouseClick(last, Qt::LeftButton, {}, QPoint(8, last->height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.opened.size() == 1; }, kWaitMs));
    EXPECT_EQ(h.opened[0], QStringLiteral("9999"));
}

TEST_F(Board, ANarrowPaneShowsOneWholeColumnAtATimeAndAWideOneAllThree) {
    server.sessions = {working("a"), idle("b"), exited("c")};
    make();
    ASSERT_TRUE(h.waitForState(State::Board));
    DashboardView* board = h.board->dashboard();
    QScrollBar* bar = board->horizontalScrollBar();
    QWidget* view = board->viewport();
    const AgentActivity order[] = {AgentActivity::Working, AgentActivity::Idle, AgentActivity::Exited};
    // The columns that show whole in the pane; any other must be out of it
    // altogether, never a sliver beside the one in view.
    auto whole = [&] {
        QList<AgentActivity> out;
        for (AgentActivity a : order) {
            const QRect r(column(a)->mapTo(view, QPoint(0, 0)), column(a)->size());
            // A column partly in view makes the whole result empty. That matches none of the
            // expected lists, so a wait goes on until the columns have settled.
            if (view->rect().contains(r))
                out << a;
            else if (view->rect().intersects(r))
                return QList<AgentActivity>{};
        }
        return out;
    };
    auto hintCut = [&](AgentActivity a) {
        // The hint is cut when the label shows less than its full text. If no label carries the
        // hint, the answer is true as well, so a lost hint fails the test instead of passing
        // unseen.
        for (QWidget* w : column(a)->findChildren<QWidget*>())
            if (const auto* label = dynamic_cast<const widgets::ElidedLabel*>(w);
                label && label->text() == column(a)->hint())
                return label->shownText() != label->text();
        return true;
    };

    // The home window's left pane at its default width, and one with room
    // for two columns.
    struct Case {
        int width;
        qsizetype shown;
    };
    for (const auto& [width, shown] : {Case{240, 1}, Case{500, 2}}) {
        // Gives the columns expected in view from a starting place: from(1) is Idle at width 240,
        // and Idle and Exited at 500. shown is copied by name because a structured binding cannot
        // be captured directly before C++20.
        auto from = [&, shown = shown](int first) {
            return QList<AgentActivity>(order + first, order + first + shown);
        };
        h.board->resize(width, 500);
        ASSERT_TRUE(QTest::qWaitFor([&] { return board->width() == width && whole() == from(0); }, kWaitMs))
            << width << ": the first column at " << column(AgentActivity::Working)->mapTo(view, QPoint(0, 0)).x()
            << ", " << column(AgentActivity::Working)->width() << " wide";
        EXPECT_EQ(board->shownColumns(), shown);
        for (AgentActivity a : order) {
            // The columns in view share the width, less 2 pixels, with one more allowed for
            // rounding: at least 237 pixels at width 240, and at least 248 each at 500.
            EXPECT_GE(column(a)->width(), (width - 2) / shown - 1) << width;
            EXPECT_FALSE(hintCut(a)) << column(a)->hint().toStdString() << " at " << width;
        }
        // A sideways wheel step moves one column on, and back.
        for (const auto& [dx, first] : {std::pair{-120, 1}, std::pair{120, 0}}) {
            QWheelEvent wheel(QPointF(20, 20), view->mapToGlobal(QPointF(20, 20)), {}, QPoint(dx, 0), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view, &wheel);
            ASSERT_TRUE(QTest::qWaitFor([&] { return whole() == from(first); }, kWaitMs)) << width;
        }
        // A click on the bar's groove near its end moves a column, not a
        // part of one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, kWaitMs));
        // The click lands 20 pixels from the right end, yet the view may move on by one column
        // only and not jump to the end.
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 20, bar->height() / 2));
        ASSERT_TRUE(QTest::qWaitFor([&] { return whole() == from(1); }, kWaitMs)) << width << " at " << bar->value();
        // Dragged to somewhere in between, it settles on a column.
        const QPoint handle(int(double(bar->value()) / (bar->maximum() + bar->pageStep()) * bar->width()) + 8,
                            bar->height() / 2);
        // The press lands 8 pixels inside the handle, whose left edge is worked out from the bar's
        // value. A drag of a fifth of the width, 48 pixels at 240, is about 0.6 of a column, so
        // the bar is let go between two.
        QTest::mousePress(bar, Qt::LeftButton, {}, handle);
        QTest::mouseMove(bar, handle - QPoint(width / 5, 0));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, handle - QPoint(width / 5, 0));
        // Which column it settles on is left open; it only has to show the full number of whole
        // columns.
        ASSERT_TRUE(QTest::qWaitFor([&] { return whole().size() == shown; }, kWaitMs))
            << width << " at " << bar->value();
        // A click near the left end brings the first column back, whichever one the drag ended on.
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(20, bar->height() / 2));
        ASSERT_TRUE(QTest::qWaitFor([&] { return whole() == from(0); }, kWaitMs)) << width;
    }

    // A wider pane than the three need: they share it, without scrolling.
    h.board->resize(1200, 500);
    // A maximum of 0 means there is nothing left to scroll, and all three columns must be whole at
    // the same time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() == 0 && whole().size() == 3; }, kWaitMs));
    EXPECT_EQ(board->shownColumns(), 3);
    EXPECT_GT(column(AgentActivity::Working)->width(), DashboardView::kMinWidth / 3);
    EXPECT_FALSE(hintCut(AgentActivity::Idle));
}

TEST_F(Board, ANewAddressIsPickedUpByTheNextPollAndItsFirstListIsSilent) {
    server.sessions = {working("a")};
    make(40);
    ASSERT_TRUE(h.waitForLoads(1));
    Server second;
    second.sessions = {idle("a")};  // the same id on another server
    // A poll of the old client still out when the address changes is dropped.
    server.hangLists = true;
    const qsizetype asked = server.lists();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.lists() > asked; }, kWaitMs));
    const config::AppConfig moved = configFor(second.http.baseUrl(), QStringLiteral("other-token"));
    h.board->setConfig(moved);
    net::reconnect(h.connection, moved.httpBase(), moved.token, &h.connections);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.lists() >= 3; }, kWaitMs));
    // Polls already on their way when the address changed may still arrive;
    // after that the old server hears nothing more.
    const qsizetype onOld = server.lists();
    // Three more polls reach the new server while the old one's count stays the same, which shows
    // that polling has really moved over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.lists() >= 6; }, kWaitMs));
    EXPECT_EQ(server.lists(), onOld);
    EXPECT_EQ(second.http.last().header("authorization"), QByteArray("Bearer other-token"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.loads.last().value(0).activity() == AgentActivity::Idle; }, kWaitMs));
    nextTurn();
    // The old server had a working and the new one has it idle. Compared with each other the two
    // lists would raise a note, so the silence shows that the new address starts afresh.
    EXPECT_TRUE(h.notes->shown.isEmpty());
}

TEST_F(Board, SettingsSavedFromTheBoardReachTheRootAndTheVeryNextLoad) {
    server.sessions = {working("a")};
    make();
    ASSERT_TRUE(h.waitForLoads(1));
    Server second;
    second.sessions = {working("z")};
    button("settings")->click();
    ASSERT_EQ(h.settingsPages.size(), 1);
    SettingsPage* page = h.settingsPages[0];
    // The space before the address and the one after the token must be gone from the saved record,
    // which is compared below with the bare values.
    page->findChild<QLineEdit*>(QStringLiteral("serverField"))->setText(QStringLiteral(" ") + second.http.baseUrl());
    page->findChild<QLineEdit*>(QStringLiteral("tokenField"))->setText(QStringLiteral("new-token "));
    EXPECT_EQ(second.lists(), 0);  // typing changes nothing outside the screen
    page->findChild<QPushButton*>(QStringLiteral("save"))->click();
    // With an hour between polls, a list asked of the new server this soon comes from the saving
    // itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.lists() >= 1; }, kWaitMs));
    EXPECT_EQ(second.http.last().header("authorization"), QByteArray("Bearer new-token"));
    ASSERT_EQ(h.rootRecords.size(), 1);
    EXPECT_EQ(h.rootRecords[0].serverUrl, second.http.baseUrl());
    EXPECT_EQ(h.rootRecords[0].token, QStringLiteral("new-token"));
    // last() needs a list that is not empty, so that is checked first. The id z exists only on the
    // second server.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.loads.isEmpty() && h.loads.last().value(0).id == "z"; }, kWaitMs));
    // The saved address must be in the stored preferences too, not only in the record handed to
    // the root.
    EXPECT_EQ(h.prefs->value(QStringLiteral("server_url")).toString(), second.http.baseUrl());
}

}  // namespace
}  // namespace vk::screens
