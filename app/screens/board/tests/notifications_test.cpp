/*
 * Feeds hand-made session lists to an ActivityMemory and compares the notifications that
 * detectTransitions returns with the expected ones. Most tests hand run() a table of steps. The
 * steps of one table share a memory, so what a list raises depends on the lists before it. Nothing
 * here waits or touches a server: each call returns its result directly, and the last two tests
 * call the memory themselves because they act on it between lists.
 */
#include <gtest/gtest.h>

#include "l10n/app_localizations.h"
#include "screens/board/activity_memory.h"
#include "screens/board/tests/board_test_support.h"

namespace vk::screens {
namespace {

using l10n::AppLocalizations;
using namespace test;
using Sessions = QList<net::SessionInfo>;
using Raised = QList<BoardNotification>;

// Without a body the optional stays empty instead of holding an empty string, so an expected note
// can tell "no body" from a blank one.
BoardNotification note(const char* title, std::optional<const char*> body = std::nullopt) {
    return {QString::fromUtf8(title), body ? std::optional<QString>(QString::fromUtf8(*body)) : std::nullopt};
}

// Each step is one list the board takes, with the switches in force then,
// and what it raises.
struct Step {
    Sessions sessions;
    Raised raised;
    // Both switches default to on, and a step can leave them out. A single trailing false turns
    // off only the idle kind, since onIdle comes first.
    bool onIdle = true;
    bool onExit = true;
};

// One memory lives through all steps, so their order is part of the test. EXPECT lets the later
// steps run after a mismatch, and the index, counted from 0, says which list went wrong.
void run(const std::vector<Step>& steps, const AppLocalizations& l10n = AppLocalizations::en()) {
    ActivityMemory memory;
    int i = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(memory.detectTransitions(s.sessions, s.onIdle, s.onExit, l10n), s.raised) << "step " << i;
        ++i;
    }
}

TEST(BoardNotifications, TheFirstListRaisesNothingWhateverTheActivities) {
    // The first list has nothing before it to compare with, and the second repeats it, so an
    // exited session is not reported merely for being there.
    run({{{working("a"), idle("b"), exited("c")}, {}}, {{working("a"), idle("b"), exited("c")}, {}}});
}

TEST(BoardNotifications, WorkingToIdleNamesTheAgentExceptForTheShell) {
    run({
        {{working("a"), working("s", "shell")}, {}},
        {{idle("a"), idle("s", "shell")},
         {note("name-a is now idle", "claude may be waiting for input"), note("name-s is now idle")}},
        {{idle("a"), idle("s", "shell")}, {}},  // no change, nothing again
    });
    // Each call of run() begins with a fresh memory, so this table needs its own first list before
    // the change.
    run({{{working("a")}, {}}, {{idle("a")}, {note("name-a が待機に入りました", "claude が入力待ちかもしれません")}}},
        AppLocalizations::ja());
}

TEST(BoardNotifications, ExitFromWorkingOrIdleRaisesWithoutBody) {
    // c is exited in both lists and raises nothing; a comes from working and b from idle, and both
    // raise in list order.
    run({
        {{working("a"), idle("b"), exited("c")}, {}},
        {{exited("a"), exited("b"), exited("c")}, {note("name-a has exited"), note("name-b has exited")}},
    });
    run({{{idle("a")}, {}}, {{exited("a")}, {note("name-a が終了しました")}}}, AppLocalizations::ja());
}

TEST(BoardNotifications, EachSwitchSilencesItsOwnKind) {
    run({
        {{working("a"), working("b")}, {}},
        {{idle("a"), exited("b")}, {note("name-b has exited")}, false, true},
    });
    run({
        {{working("a"), working("b")}, {}},
        {{idle("a"), exited("b")}, {note("name-a is now idle", "claude may be waiting for input")}, true, false},
    });
    // A change made while its switch was off is not raised later.
    run({{{working("a")}, {}}, {{idle("a")}, {}, false}, {{idle("a")}, {}}});
}

TEST(BoardNotifications, OtherChangesRaiseNothing) {
    // A silent change is still remembered: b goes from exited to working without a note, and that
    // is why its step to idle in the third list raises one.
    run({
        {{idle("a"), exited("b")}, {}},
        {{working("a"), working("b")}, {}},  // idle to working; exited to anything
        {{idle("a"), idle("b")}, {note("name-a is now idle", "claude may be waiting for input"),
                                  note("name-b is now idle", "claude may be waiting for input")}},
    });
}

TEST(BoardNotifications, ASessionThatVanishesAndReturnsIsNewAgain) {
    // a is absent from the second list and so is forgotten: its idle in the third is a first
    // sight, while b went there from working. In the fourth, a goes from a known idle to exited
    // and raises, and b just disappears without a note.
    run({
        {{working("a"), working("b")}, {}},
        {{working("b")}, {}},
        {{idle("a"), idle("b")}, {note("name-b is now idle", "claude may be waiting for input")}},
        {{exited("a")}, {note("name-a has exited")}},
    });
}

TEST(BoardNotifications, SessionsAreFoundWhereverTheListMovedThem) {
    const BoardNotification idleA = note("name-a is now idle", "claude may be waiting for input");
    const BoardNotification exitC = note("name-c has exited");
    const Sessions before{working("a"), working("b"), working("c")};
    struct Case {
        const char* name;
        Sessions after;
        Raised raised;
    };
    // Sessions are matched by id, not by place, and the notes come in the order of the new list:
    // reversed, exitC stands before idleA. New ids such as n, x and y raise nothing, nor do a and
    // b when they drop out.
    const std::vector<Case> cases{
        {"the same order", {idle("a"), working("b"), exited("c")}, {idleA, exitC}},
        {"reversed", {exited("c"), working("b"), idle("a")}, {exitC, idleA}},
        {"one taken out of the middle", {idle("a"), exited("c")}, {idleA, exitC}},
        {"one put in at the front", {working("n"), idle("a"), working("b"), exited("c")}, {idleA, exitC}},
        {"one put in the middle", {idle("a"), working("n"), working("b"), exited("c")}, {idleA, exitC}},
        {"the last moved first", {exited("c"), idle("a"), working("b")}, {exitC, idleA}},
        {"all new but one", {working("x"), working("y"), exited("c")}, {exitC}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run({{before, {}}, {c.after, c.raised}});
    }
}

// The record is taken by value, so the caller's stays as it was. A changed pid under the same id
// is what marks a restored program in the cases below.
net::SessionInfo withPid(net::SessionInfo s, qint64 pid) {
    s.pid = pid;
    return s;
}

// A program that starts anew (a restart restored its session) or redraws for
// a pane that attached: its first activity, until it is quiet again, is no
// work; the activity after that is.
TEST(BoardNotifications, TheFirstActivityAfterARestoreOrAnAttachIsNoWork) {
    const Raised idleNote{note("name-a is now idle", "claude may be waiting for input")};
    struct Case {
        const char* name;
        bool attach;  // told of an attach after the first list
        std::vector<Step> steps;
    };
    // In the first case the pid goes from 1 to 2 as a starts working, so that activity is excused
    // until the idle list ends it; only the second round of work raises. After an attach, one
    // quiet list keeps the excuse for the next activity, but two quiet lists use it up.
    const Case cases[] = {
        {"restored, then works",
         false,
         {{{withPid(idle("a"), 1)}, {}},
          {{withPid(working("a"), 2)}, {}},
          {{withPid(working("a"), 2)}, {}},
          {{withPid(idle("a"), 2)}, {}},
          {{withPid(working("a"), 2)}, {}},
          {{withPid(idle("a"), 2)}, idleNote}}},
        {"restored while it worked, then exits",
         false,
         {{{withPid(working("a"), 1)}, {}},
          {{withPid(working("a"), 2)}, {}},
          {{withPid(exited("a"), 2)}, {note("name-a has exited")}}}},
        {"attached",
         true,
         {{{idle("a")}, {}}, {{working("a")}, {}}, {{idle("a")}, {}}, {{working("a")}, {}}, {{idle("a")}, idleNote}}},
        // A list asked before the redraw came finds it quiet; the redraw
        // after it is still no work.
        {"attached, quiet first",
         true,
         {{{idle("a")}, {}}, {{idle("a")}, {}}, {{working("a")}, {}}, {{idle("a")}, {}}}},
        // Long quiet after an attach: the next activity is work again.
        {"attached, never redrawn",
         true,
         {{{idle("a")}, {}}, {{idle("a")}, {}}, {{idle("a")}, {}}, {{working("a")}, {}}, {{idle("a")}, idleNote}}},
        {"same process",
         false,
         {{{withPid(idle("a"), 1)}, {}}, {{withPid(working("a"), 1)}, {}}, {{withPid(idle("a"), 1)}, idleNote}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // run() does not fit here, because attached() has to come between the first and second
        // list, once the memory already knows a.
        ActivityMemory memory;
        int i = 0;
        for (const Step& s : c.steps) {
            EXPECT_EQ(memory.detectTransitions(s.sessions, s.onIdle, s.onExit, AppLocalizations::en()), s.raised)
                << "step " << i;
            if (i == 0 && c.attach) memory.attached(QStringLiteral("a"));
            ++i;
        }
    }
}

TEST(BoardNotifications, ClearingForgetsEverySession) {
    ActivityMemory memory;
    memory.detectTransitions({working("a")}, true, true, AppLocalizations::en());
    memory.clear();
    EXPECT_TRUE(memory.isEmpty());
    // From a remembered working, exited would raise a note; after clear() this counts as a first
    // list and stays silent.
    EXPECT_TRUE(memory.detectTransitions({exited("a")}, true, true, AppLocalizations::en()).isEmpty());
}

}  // namespace
}  // namespace vk::screens
