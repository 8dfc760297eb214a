/*
 * Runs a real ProjectTree widget in a shown window against a fake HTTP server, and checks both
 * what the tree displays and which requests it sends. A test builds a Fixture, adjusts its canned
 * routes, then calls make(), which creates the tree and so starts the loading. A route set to
 * hang() keeps its request open until answerHung() replies, which lets a test look at the state
 * between question and answer. Results arrive through the event loop, so the tests poll with
 * QTest::qWaitFor instead of checking straight after an action that needs the server.
 */
#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "screens/projects/add_project_dialog.h"
#include "screens/projects/project_accounts_panel.h"
#include "screens/projects/project_tree.h"
#include "screens/projects/row_list.h"
#include "screens/projects/tests/screens_test_support.h"
#include "widgets/activity.h"
#include "widgets/elided_label.h"
#include "widgets/glyphs.h"
#include "widgets/shown_text.h"
#include "widgets/tests/look_change.h"

namespace vk::screens {
namespace {

using namespace test;
using net::AgentActivity;

// The project id, a colon and the directory path. The same string is the key of the workspace's
// row and the id of the workspace handed to onSelect.
const QString kAlphaRoot = "pa:/src/alpha";
const QString kAlphaFeat = "pa:/src/alpha/feat";
const QString kBetaRoot = "pb:/src/beta";

// Alpha's listing: a root with three sessions of which one works, a worktree with one idle
// session, and two found worktrees. The found ones make the row "found-pa" appear, and stay out of
// the row list until that header is clicked.
Json alphaWorkspaces() {
    return Json::array({workspaceJson("pa", "alpha", "alpha", "main", false, {"idle", "working", "idle"}),
                        workspaceJson("pa", "alpha", "feat", "feat", false, {"idle"}),
                        workspaceJson("pa", "alpha", "found1", std::nullopt, true),
                        workspaceJson("pa", "alpha", "found2", "f2", true)});
}

// Beta has exactly one found entry, which gives the singular form of the header text, where
// alpha's two give the plural.
Json betaWorkspaces() {
    return Json::array({workspaceJson("pb", "beta", "beta"), workspaceJson("pb", "beta", "docs"),
                        workspaceJson("pb", "beta", "notes", std::nullopt, true)});
}

// Declaration order matters: the routes and the connection are built from the server, so it comes
// first. Destruction runs backwards, so the window, and with it the tree it owns, goes while the
// connection and the server still exist.
struct Fixture {
    FakeHttpServer server;
    Routes routes{server};
    net::ServerConnection connection{server.baseUrl(), kToken};
    QWidget window;
    // Owned by the window as its child. It is null until make() runs, and the helpers below
    // dereference it without a check, so they may only be called after that.
    ProjectTree* tree = nullptr;
    // What onSelect delivered, in order. The two counters after it do the same for the callbacks
    // without arguments, so a test can tell "not called" from "called twice".
    QList<net::Workspace> selected;
    int projectsChanged = 0;
    int expansionChanged = 0;

    Fixture() {
        // Alpha and gamma are git repositories; the false marks beta as a plain directory, for
        // which the tree offers subdirectories instead of worktrees.
        routes.set("GET", "/projects", Json::array({projectJson("pa", "alpha"), projectJson("pb", "beta", false),
                                                    projectJson("pc", "gamma")}));
        routes.set("GET", "/workspaces?project=pa", alphaWorkspaces());
        routes.set("GET", "/workspaces?project=pb", betaWorkspaces());
        // Gamma's root is on the branch main, like alpha's. The search test relies on this to show
        // that lists not yet loaded give no hits.
        routes.set("GET", "/workspaces?project=pc", Json::array({workspaceJson("pc", "gamma", "gamma", "main")}));
        window.resize(320, 640);
        // A layout constructed with a widget as parent installs itself on it, so the pointer need
        // not be kept and window.layout() finds it below.
        new QVBoxLayout(&window);
        // Without margins the tree gets the full 640 pixels of height, which the test counting the
        // rows in view builds on.
        window.layout()->setContentsMargins(0, 0, 0, 0);
    }

    // Creates and shows the tree; routes that the first load should meet must be set before. The
    // default refresh interval is ten minutes, longer than a test takes, so that exact request
    // counts are not disturbed by the timer. Tests about refreshing pass a short one.
    ProjectTree* make(QStringList expanded = {}, std::optional<QString> selectedId = std::nullopt,
                      int refreshMs = 600000) {
        ProjectTree::Options o;
        o.connection = &connection;
        o.selectedWorkspaceId = std::move(selectedId);
        // The callbacks capture the fixture by pointer, so the fixture must outlive the tree's use
        // of them and must not be moved.
        o.onSelect = [this](const net::Workspace& w) { selected << w; };
        o.onProjectsChanged = [this] { ++projectsChanged; };
        o.initiallyExpanded = std::move(expanded);
        o.onExpansionChanged = [this] { ++expansionChanged; };
        o.refreshIntervalMs = refreshMs;
        tree = new ProjectTree(std::move(o), &window);
        window.layout()->addWidget(tree);
        window.show();
        // Visibility checks and clicks need a window that is really on screen. EXPECT is used
        // since gtest's ASSERT macros return without a value and so do not compile in a function
        // that returns one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return tree;
    }

    // Null when no widget exists for the key. That covers unknown keys and folded rows, but also
    // rows scrolled out of view; use keys() to ask what the tree contains.
    RowView* row(const QString& key) const { return shownRow(tree, key); }
    // The predicate stores the row it finds in r, so a timeout simply leaves null. Callers have to
    // check the result before using it.
    RowView* waitRow(const QString& key) const {
        RowView* r = nullptr;
        (void)QTest::qWaitFor([&] { return (r = row(key)) != nullptr; }, kWaitMs);
        return r;
    }
    bool waitGone(const QString& key) const {
        return QTest::qWaitFor([&] { return row(key) == nullptr; }, kWaitMs);
    }
    // Reads the tree's list of rows, not its widgets, so rows outside the visible part are
    // included.
    QStringList keys() const {
        QStringList out;
        for (const TreeRow& r : tree->rows()) out << r.key;
        return out;
    }
    QStringList projectOrder() const {
        QStringList out;
        for (const net::Project& p : tree->projects()) out << p.id;
        return out;
    }
    // Finds a descendant by object name. A null parent gives null, so a missing row passed in
    // straight from row() ends as a null result here and not as a crash inside findChild.
    template <typename W>
    W* in(QWidget* parent, const char* name) const {
        return parent ? parent->findChild<W*>(QString::fromLatin1(name)) : nullptr;
    }
    // A hidden label counts as no toast: its old text may still be set after it was hidden, and
    // must not satisfy a later waitToast().
    QString toast() const {
        auto* label = tree->findChild<QLabel*>(QStringLiteral("toast"));
        return label && label->isVisible() ? label->text() : QString();
    }
    bool waitToast(const QString& text) const {
        return QTest::qWaitFor([&] { return toast() == text; }, kWaitMs);
    }
    // Paths are matched without their query, so count("GET", "/workspaces") adds up the listings
    // of different projects. To look at one project, the tests use indexOfLast with the query
    // included.
    qsizetype count(const QByteArray& method, const QByteArray& path) const { return routes.made(method, path).size(); }
    // Waits for at least n requests, since a timer may add more between two polls. To show that
    // nothing further was sent, compare count() exactly afterwards.
    bool waitCount(const QByteArray& method, const QByteArray& path, qsizetype n) const {
        return QTest::qWaitFor([&] { return count(method, path) >= n; }, kWaitMs);
    }
    // A closed menu can linger as a child of the tree until its deletion runs. Waiting until none
    // is left keeps the search at the end from returning the previous menu.
    QMenu* contextMenu(RowView* r) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !tree->findChild<QMenu*>(); }, kWaitMs));
        QContextMenuEvent e(QContextMenuEvent::Mouse, r->rect().center(), r->mapToGlobal(r->rect().center()));
        // sendEvent delivers synchronously, so the event may live on the stack.
        QApplication::sendEvent(r, &e);
        return waitForChild<QMenu>(tree, QString());
    }
    // The index is zero-based and refers to the order that labels() returns. Triggering an action
    // from code does not hide the menu, so it is closed by hand; the next contextMenu() waits for
    // it to go.
    static void choose(QMenu* menu, int index) {
        menu->actions()[index]->trigger();
        menu->close();
    }
    static QStringList labels(QMenu* menu) {
        QStringList out;
        for (QAction* a : menu->actions()) out << a->text();
        return out;
    }
    // Presses on the row, drags it to the height y of the row list and
    // drops it there.
    void drag(const QString& key, int y) {
        RowView* r = row(key);
        ASSERT_TRUE(r);
        // The row's parent is the list whose coordinates y is given in. The cast fails, and the
        // test with it, if rows are ever put into another container.
        auto* list = dynamic_cast<RowList*>(r->parentWidget());
        ASSERT_TRUE(list);
        const QPoint start = r->rect().center();
        // The events go to the row, so the target is translated from list to row coordinates. For
        // a row whose top is at 140, y = 116 becomes -24, a point above the row itself.
        const QPoint target = r->mapFrom(list, QPoint(r->width() / 2, y));
        sendMouse(r, QEvent::MouseButtonPress, start, Qt::LeftButton);
        // A first step of 12 pixels towards the target, more than Qt's default drag distance of
        // 10, turns the press into a drag before the pointer jumps to its destination.
        sendMouse(r, QEvent::MouseMove, start + QPoint(0, y > r->mapTo(list, start).y() ? 12 : -12), Qt::LeftButton);
        sendMouse(r, QEvent::MouseMove, target, Qt::LeftButton);
        // Once the left button is up no button is held, hence NoButton here where the moves before
        // it carry LeftButton.
        sendMouse(r, QEvent::MouseButtonRelease, target, Qt::NoButton);
    }
    // In the coordinates of the row list, the same ones drag() takes for y, so f.top("pb") + 4 is
    // a point just inside beta's row. The row must exist as a widget.
    int top(const QString& key) const { return row(key)->geometry().top(); }
};

// The project list is held back first, so that the loading state can be seen for certain and not
// only when the server happens to be slow.
TEST(ProjectTree, ShowsProgressWhileTheFirstListLoadsThenTheEmptyState) {
    for (auto language : {l10n::Language::Ja, l10n::Language::En}) {
        // Set before the fixture is built, so that the tree creates its texts in this language
        // from the beginning.
        LanguageScope scope(language);
        const bool ja = language == l10n::Language::Ja;
        Fixture f;
        f.routes.set("GET", "/projects", hang());
        f.make();
        EXPECT_TRUE(f.in<QWidget>(f.tree, "loadingState")->isVisible());
        EXPECT_TRUE(f.tree->loading());

        ASSERT_TRUE(f.waitCount("GET", "/projects", 1));
        // An empty array is a successful answer: it must lead to the empty state, without a reason
        // for a failure in it.
        ASSERT_TRUE(f.server.answerHung(f.routes.indexOfLast("GET", "/projects"), {200, "[]"}));
        QWidget* empty = f.in<QWidget>(f.tree, "emptyState");
        ASSERT_TRUE(QTest::qWaitFor([&] { return empty->isVisible(); }, kWaitMs));
        QStringList texts;
        // Hidden and blank labels are left out, so the comparison covers just what a user can
        // read, and an additional visible text would fail it.
        for (QLabel* l : empty->findChildren<QLabel*>())
            if (l->isVisible() && !l->text().isEmpty()) texts << l->text();
        EXPECT_EQ(texts, ja ? QStringList({"プロジェクトがありません", "リポジトリのディレクトリを登録してください"})
                            : QStringList({"No projects", "Register a repository directory to start"}));
        auto* add = f.in<QPushButton>(empty, "emptyAdd");
        EXPECT_EQ(add->text(), ja ? "追加" : "Add");
        click(add);
        EXPECT_TRUE(waitForChild<AddProjectDialog>(f.tree, "addProjectDialog"));
    }
}

// With no projects to show, a failure of the first list has to appear where the user is looking.
// The server's body is passed through unchanged, both to the label and to error().
TEST(ProjectTree, AFailedFirstListShowsItsReasonInTheEmptyState) {
    Fixture f;
    f.routes.set("GET", "/projects", text(401, "unauthorized"));
    f.make();
    auto* reason = f.in<QLabel>(f.tree, "emptyError");
    ASSERT_TRUE(QTest::qWaitFor([&] { return reason->isVisible(); }, kWaitMs));
    EXPECT_EQ(reason->text(), "unauthorized");
    EXPECT_EQ(f.tree->error(), QString("unauthorized"));
    // One request only: the failure is not answered with an immediate retry.
    EXPECT_EQ(f.count("GET", "/projects"), 1);
    EXPECT_EQ(f.routes.made("GET", "/projects")[0].header("authorization"), "Bearer " + kToken.toUtf8());
}

// An expanded project whose workspaces are unknown gets a placeholder row, keyed "loading-" plus
// the project id, which the real rows replace.
TEST(ProjectTree, AnOpenProjectShowsALoadingRowUntilItsWorkspacesArrive) {
    for (auto language : {l10n::Language::Ja, l10n::Language::En}) {
        LanguageScope scope(language);
        Fixture f;
        f.routes.set("GET", "/workspaces?project=pa", hang());
        // "gone" is a saved expansion of a project the server no longer has.
        f.make({"pa", "gone"});
        RowView* loading = f.waitRow("loading-pa");
        ASSERT_TRUE(loading);
        EXPECT_EQ(loading->findChild<QLabel*>()->text(), language == l10n::Language::Ja ? "読み込み中…" : "Loading…");
        // Only the expanded project has a placeholder; the closed ones show nothing below their
        // own row.
        EXPECT_EQ(f.keys(), (QStringList{"pa", "loading-pa", "pb", "pc"}));
        // The unknown id stays in the expansion, although it has no row and, as checked below,
        // causes no request. Whoever saves this list does not lose the entry.
        EXPECT_EQ(f.tree->expandedProjects(), (QStringList{"pa", "gone"}));

        ASSERT_TRUE(f.waitCount("GET", "/workspaces", 1));
        ASSERT_TRUE(f.server.answerHung(f.routes.indexOfLast("GET", "/workspaces?project=pa"), {200, bytes(alphaWorkspaces())}));
        ASSERT_TRUE(f.waitRow(kAlphaRoot));
        // The four workspaces become two rows and one header, as the two found worktrees stay
        // folded behind "found-pa".
        EXPECT_EQ(f.keys(), (QStringList{"pa", kAlphaRoot, kAlphaFeat, "found-pa", "pb", "pc"}));
        EXPECT_EQ(f.routes.indexOfLast("GET", "/workspaces?project=gone"), -1);
        EXPECT_FALSE(f.in<QLabel>(f.tree, "errorStrip")->isVisible());
    }
}

// Covers three rules of the timer: a listing still under way blocks the next one for that project,
// an answered one allows it again, and closing the project ends the asking.
TEST(ProjectTree, TheOpenProjectsRefreshOnTheTimerNeverTwiceAtATime) {
    Fixture f;
    f.routes.set("GET", "/workspaces?project=pa", hang());
    f.make({"pa"}, std::nullopt, /*refreshMs=*/20);
    auto* timer = f.in<QTimer>(f.tree, "refreshTimer");
    ASSERT_TRUE(timer);
    ASSERT_TRUE(f.waitCount("GET", "/workspaces", 1));

    // While the first listing hangs, the ticks ask nothing more.
    QSignalSpy ticks(timer, &QTimer::timeout);
    // Five ticks after the first request went out. Were the rule missing, each of them would have
    // been free to add a listing, and the count below would exceed one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.count() >= 5; }, kWaitMs));
    EXPECT_EQ(f.count("GET", "/workspaces"), 1);

    // Once it is back, each tick lists the open project again.
    f.routes.set("GET", "/workspaces?project=pa", alphaWorkspaces());
    // The route changed above serves requests still to come; the one already held needs its own
    // answer, with the same content.
    ASSERT_TRUE(f.server.answerHung(f.routes.indexOfLast("GET", "/workspaces?project=pa"), {200, bytes(alphaWorkspaces())}));
    // Four in total means the held listing and at least three from later ticks.
    ASSERT_TRUE(f.waitCount("GET", "/workspaces", 4));
    EXPECT_EQ(f.routes.indexOfLast("GET", "/workspaces?project=pb"), -1);  // closed projects are not asked

    // A session starting in a workspace shows at the next tick.
    Json busier = alphaWorkspaces();
    // Index 1 is the workspace feat. Its single idle session is doubled and the copy set to
    // working, so the count label, which a lone session does not have, must appear as "×2".
    busier[1]["sessions"] = Json::array({busier[1]["sessions"][0], busier[1]["sessions"][0]});
    busier[1]["sessions"][1]["activity"] = "working";
    f.routes.set("GET", "/workspaces?project=pa", busier);
    // Row and label are looked up again in each poll, because a refresh may replace the widgets
    // between two of them.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            RowView* feat = f.row(kAlphaFeat);
            auto* n = feat ? feat->findChild<QLabel*>("sessionCount") : nullptr;
            return n && n->text() == "×2";
        },
        kWaitMs));

    // Closed again, it is no longer asked for.
    click(f.row("pa"));
    // Taken right after the closing click. A listing sent just before it may not have been counted
    // yet, which is why one more is allowed below.
    const qsizetype after = f.count("GET", "/workspaces");
    ticks.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.count() >= 5; }, kWaitMs));
    EXPECT_LE(f.count("GET", "/workspaces"), after + 1);  // at most the one already under way
    // By now a straggler has been counted, so from this value on five more ticks must add nothing
    // at all.
    const qsizetype settled = f.count("GET", "/workspaces");
    ticks.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.count() >= 5; }, kWaitMs));
    EXPECT_EQ(f.count("GET", "/workspaces"), settled);
}

// A listing asked before the creation cannot contain the new workspace. The tree has to wait for
// it, discard it as an answer to the creation, and list once more before it reports the change.
TEST(ProjectTree, ACreatedWorkspaceIsListedAfterTheListingThatRanMeanwhile) {
    Fixture f;
    f.routes.set("GET", "/workspaces?project=pa", hang());
    // Used twice: as the server's answer to the creation, and later as the new entry in the
    // listing.
    Json made = workspaceJson("pa", "alpha", "feat2", "feat2");
    f.routes.set("POST", "/workspaces", made);
    f.make({"pa"}, std::nullopt, /*refreshMs=*/20);
    ASSERT_TRUE(f.waitCount("GET", "/workspaces", 1));

    click(f.in<QToolButton>(f.row("pa"), "addWorkspace"));
    auto* dialog = waitForChild<QDialog>(f.tree, "addWorkspaceDialog");
    ASSERT_TRUE(dialog);
    // The blanks around the name are typed on purpose: the body checked below holds "feat2"
    // without them.
    QTest::keyClicks(f.in<QLineEdit>(dialog, "workspaceName"), "  feat2 ");
    click(f.in<QPushButton>(dialog, "confirm"));
    ASSERT_TRUE(f.waitCount("POST", "/workspaces", 1));
    const auto post = f.routes.made("POST", "/workspaces")[0];
    EXPECT_EQ(bodyOf(post), (Json{{"project_id", "pa"}, {"name", "feat2"}}));
    EXPECT_EQ(post.header("authorization"), "Bearer " + kToken.toUtf8());
    EXPECT_EQ(post.header("content-type"), "application/json");

    // The listing asked before the creation is still out: neither the
    // creation nor the ticks start a second one meanwhile.
    QSignalSpy ticks(f.in<QTimer>(f.tree, "refreshTimer"), &QTimer::timeout);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.count() >= 5; }, kWaitMs));
    EXPECT_EQ(f.count("GET", "/workspaces"), 1);
    // The creation itself has succeeded, but the callback is held back until a listing that can
    // include its result has arrived.
    EXPECT_EQ(f.projectsChanged, 0);

    // Its answer predates the creation, so the tree lists again.
    Json after = alphaWorkspaces();
    after.push_back(made);
    // Must be in place before the held answer is released, since that answer sets off the next
    // listing at once.
    f.routes.set("GET", "/workspaces?project=pa", after);
    ASSERT_TRUE(f.server.answerHung(f.routes.indexOfLast("GET", "/workspaces?project=pa"), {200, bytes(alphaWorkspaces())}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.projectsChanged == 1; }, kWaitMs));
    // At least two, not exactly two: with a refresh every 20 ms a tick may already have asked
    // again.
    EXPECT_GE(f.count("GET", "/workspaces"), 2);
    // Checked without waiting: when onProjectsChanged is called, the new row has to be there
    // already.
    EXPECT_TRUE(f.row("pa:/src/alpha/feat2"));
}

// Checks the two ways a dialog ends without a request, then one request that the server refuses.
TEST(ProjectTree, TheAddWorkspaceDialogSendsOnlyANonBlankName) {
    for (auto language : {l10n::Language::Ja, l10n::Language::En}) {
        LanguageScope scope(language);
        const bool ja = language == l10n::Language::Ja;
        Fixture f;
        // The refusal is Japanese in both passes, which shows that the server's text is not
        // translated or replaced by a text of the tree's own.
        f.routes.set("POST", "/workspaces", text(400, "使えない名前です: .x"));
        f.make({"pa"});
        ASSERT_TRUE(f.waitRow(kAlphaRoot));

        struct Case {
            const char* project;
            const char* typed;
            bool create;
        };
        // A usable name that is cancelled, and a name of blanks that is confirmed. Between them
        // they also cover a git project and a plain directory, whose button and dialog texts
        // differ.
        for (const Case& c : {Case{"pa", "x", false}, Case{"pb", "   ", true}}) {
            RowView* r = f.row(QString::fromLatin1(c.project));
            auto* add = f.in<QToolButton>(r, "addWorkspace");
            const bool git = QString::fromLatin1(c.project) == "pa";
            EXPECT_EQ(add->toolTip(), git ? (ja ? "worktree を作成" : "Create a worktree")
                                          : (ja ? "サブディレクトリを作成" : "Create a subdirectory"));
            click(add);
            auto* dialog = waitForChild<QDialog>(f.tree, "addWorkspaceDialog");
            ASSERT_TRUE(dialog);
            const QString name = git ? "alpha" : "beta";
            EXPECT_EQ(dialog->windowTitle(), ja ? name + " にワークスペースを追加" : "Add a workspace to " + name);
            QStringList texts;
            for (QLabel* l : dialog->findChildren<QLabel*>()) texts << l->text();
            // Compared with a list of one entry, so the explanation has to be the only label in
            // the dialog.
            EXPECT_EQ(texts, QStringList{git ? (ja ? "git worktree を作り、新しいブランチを切ります。"
                                                   : "Creates a git worktree and a new branch.")
                                             : (ja ? "サブディレクトリを作ります。" : "Creates a subdirectory.")});
            auto* field = f.in<QLineEdit>(dialog, "workspaceName");
            EXPECT_EQ(field->placeholderText(), "feature-login");
            EXPECT_EQ(f.in<QPushButton>(dialog, "cancel")->text(), ja ? "中止" : "Cancel");
            EXPECT_EQ(f.in<QPushButton>(dialog, "confirm")->text(), ja ? "作成" : "Create");
            QTest::keyClicks(field, c.typed);
            click(f.in<QPushButton>(dialog, c.create ? "confirm" : "cancel"));
            // The old dialog must be gone before the next pass opens one of the same name, or
            // waitForChild could return the old one.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !f.tree->findChild<QDialog*>("addWorkspaceDialog"); }, kWaitMs));
        }
        EXPECT_EQ(f.count("POST", "/workspaces"), 0);

        // Enter takes the text; the server's refusal is shown as it is.
        click(f.in<QToolButton>(f.row("pa"), "addWorkspace"));
        auto* dialog = waitForChild<QDialog>(f.tree, "addWorkspaceDialog");
        QTest::keyClicks(f.in<QLineEdit>(dialog, "workspaceName"), ".x");
        QTest::keyClick(f.in<QLineEdit>(dialog, "workspaceName"), Qt::Key_Return);
        ASSERT_TRUE(f.waitToast("使えない名前です: .x"));
        // Index 0 is the refused request, as the two dialogs before it sent none.
        EXPECT_EQ(bodyOf(f.routes.made("POST", "/workspaces")[0]), (Json{{"project_id", "pa"}, {"name", ".x"}}));
        // A refused creation has changed nothing, so the callback stays silent.
        EXPECT_EQ(f.projectsChanged, 0);
    }
}

// Three dialogs are open together when their parent tree is deleted, one of them with a name ready
// to be sent. Closing them this way must not count as a confirmation.
TEST(ProjectTree, ATreeDestroyedUnderItsOpenDialogsSendsNothing) {
    Fixture f;
    f.make({"pa"});
    ASSERT_TRUE(f.waitRow(kAlphaFeat));
    click(f.in<QToolButton>(f.row("pa"), "addWorkspace"));
    QTest::keyClicks(waitForChild<QLineEdit>(f.tree, "workspaceName"), "late");
    click(f.in<QToolButton>(f.row(kAlphaFeat), "delete"));
    ASSERT_TRUE(waitForChild<QDialog>(f.tree, "removeWorkspaceDialog"));
    f.tree->addProject();
    ASSERT_TRUE(waitForChild<AddProjectDialog>(f.tree, "addProjectDialog"));
    // Taken once loading is done and the dialogs are open. The refresh interval is the long
    // default, so a later request could only come from the destruction.
    const qsizetype before = f.server.requests().size();
    // The dialogs go with it, without answering into the half-destroyed tree.
    delete f.tree;
    f.tree = nullptr;
    // Gives work that the destruction left in the event queue its turn, so a request sent late
    // would be noticed too.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.server.requests().size(), before);
}

// Goes through the dialog twice, cancelled and then confirmed, and repeats the confirmed way with
// a server that refuses.
TEST(ProjectTree, DeletingAWorkspaceAsksFirstThenSendsItsPath) {
    for (auto language : {l10n::Language::Ja, l10n::Language::En}) {
        LanguageScope scope(language);
        const bool ja = language == l10n::Language::Ja;
        Fixture f;
        // Success without a body: the tree must not depend on content in the answer.
        f.routes.set("DELETE", "/workspaces/worktree", FakeHttpServer::Response{204, ""});
        f.make({"pa"});
        ASSERT_TRUE(f.waitRow(kAlphaFeat));
        // The root cannot be deleted; it carries its tag instead.
        EXPECT_FALSE(f.in<QToolButton>(f.row(kAlphaRoot), "delete"));
        EXPECT_EQ(f.in<QLabel>(f.row(kAlphaRoot), "rootTag")->text(), ja ? "ルート" : "Root");

        for (bool confirm : {false, true}) {
            // Looked up in each pass instead of being kept, as the row's widgets need not survive
            // a reload.
            auto* remove = f.in<QToolButton>(f.row(kAlphaFeat), "delete");
            EXPECT_EQ(remove->toolTip(), ja ? "削除" : "Delete");
            click(remove);
            auto* dialog = waitForChild<QDialog>(f.tree, "removeWorkspaceDialog");
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->windowTitle(), ja ? "ワークスペースを削除" : "Delete workspace");
            EXPECT_EQ(f.in<QLabel>(dialog, "message")->text(),
                      ja ? "feat を削除します。ディスク上のファイルも消えます。" : "Deletes feat. Files on disk are removed too.");
            EXPECT_EQ(f.in<QPushButton>(dialog, "confirm")->text(), ja ? "削除" : "Delete");
            click(f.in<QPushButton>(dialog, confirm ? "confirm" : "cancel"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !f.tree->findChild<QDialog*>("removeWorkspaceDialog"); }, kWaitMs));
            if (!confirm) {
                EXPECT_EQ(f.count("DELETE", "/workspaces/worktree"), 0);
            }
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.projectsChanged == 1; }, kWaitMs));
        const auto removal = f.routes.made("DELETE", "/workspaces/worktree");
        ASSERT_EQ(removal.size(), 1);
        // The row key joins project and path, but the request sends them as separate parameters.
        // The slashes are percent-encoded, so "/src/alpha/feat" travels as
        // "%2Fsrc%2Falpha%2Ffeat".
        EXPECT_EQ(removal[0].target, "/workspaces/worktree?project_id=pa&path=%2Fsrc%2Falpha%2Ffeat");
        EXPECT_EQ(removal[0].header("authorization"), "Bearer " + kToken.toUtf8());
        EXPECT_EQ(f.count("GET", "/workspaces"), 2);  // the first load and the one after the removal

        // A refusal shows the server's text and changes nothing.
        f.routes.set("DELETE", "/workspaces/worktree", text(404, "見つかりません"));
        // The fake server's listing still contains feat after the removal, so its row is there to
        // be deleted a second time.
        click(f.in<QToolButton>(f.row(kAlphaFeat), "delete"));
        click(f.in<QPushButton>(waitForChild<QDialog>(f.tree, "removeWorkspaceDialog"), "confirm"));
        ASSERT_TRUE(f.waitToast("見つかりません"));
        EXPECT_EQ(f.projectsChanged, 1);
        EXPECT_EQ(f.count("GET", "/workspaces"), 2);
    }
}

// A pin is applied locally first and confirmed by a new project list. The tree marks the project
// itself but leaves the sorting to the server.
TEST(ProjectTree, APinShowsAtOnceThenTheServerOrderComesBack) {
    for (auto language : {l10n::Language::Ja, l10n::Language::En}) {
        LanguageScope scope(language);
        const bool ja = language == l10n::Language::Ja;
        Fixture f;
        f.routes.set("POST", "/projects/pb/pin", FakeHttpServer::Response{200, "ok", "text/plain"});
        f.make();
        ASSERT_TRUE(f.waitRow("pb"));
        auto* pin = f.in<QToolButton>(f.row("pb"), "pin");
        EXPECT_EQ(pin->toolTip(), ja ? "先頭に固定" : "Pin to the top");

        // The reload after the pin is held back, so that the local state can be examined before a
        // listing overwrites it.
        f.routes.set("GET", "/projects", hang());
        click(pin);
        // Shown pinned before the server answers, in the same place.
        EXPECT_TRUE(f.tree->projects()[1].pinned);
        // Only the mark has changed: beta stays second until the server sends it first.
        EXPECT_EQ(f.projectOrder(), (QStringList{"pa", "pb", "pc"}));
        EXPECT_EQ(f.in<QToolButton>(f.row("pb"), "pin")->toolTip(), ja ? "ピン留めを外す" : "Unpin");
        ASSERT_TRUE(f.waitCount("POST", "/projects/pb/pin", 1));
        const auto request = f.routes.made("POST", "/projects/pb/pin")[0];
        // The project is named in the path and the wanted state in the body, so nothing needs a
        // query.
        EXPECT_EQ(request.target, "/projects/pb/pin");  // no token in the query
        EXPECT_EQ(request.header("authorization"), "Bearer " + kToken.toUtf8());
        EXPECT_EQ(bodyOf(request), (Json{{"pinned", true}}));

        // Then the listing brings the server's order.
        ASSERT_TRUE(f.waitCount("GET", "/projects", 2));
        // Projects with beta pinned and in front, the order that must now replace pa, pb, pc.
        ASSERT_TRUE(f.server.answerHung(f.routes.indexOfLast("GET", "/projects"),
                            {200, bytes(Json::array({projectJson("pb", "beta", false, true), projectJson("pa", "alpha"),
                                                     projectJson("pc", "gamma")}))}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.projectOrder() == QStringList({"pb", "pa", "pc"}); }, kWaitMs));

        // A refused pin says so and the reload undoes it.
        f.routes.set("GET", "/projects", Json::array({projectJson("pb", "beta", false, true), projectJson("pa", "alpha"),
                                                      projectJson("pc", "gamma")}));
        // Alpha is second by now, so projects()[1] means alpha from here on, not beta as above.
        f.routes.set("POST", "/projects/pa/pin", text(500, "disk full"));
        click(f.in<QToolButton>(f.row("pa"), "pin"));
        EXPECT_TRUE(f.tree->projects()[1].pinned);
        ASSERT_TRUE(f.waitToast(ja ? "ピン留めに失敗しました" : "Could not pin"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f.tree->projects()[1].pinned; }, kWaitMs));
        // The first load, the reload after the accepted pin and the one after the refused pin. A
        // failure reloads as well, since that is what takes the wrong mark away.
        EXPECT_EQ(f.count("GET", "/projects"), 3);
    }
}

// The id "p b/1?" has to become "p%20b%2F1%3F". Left as it is, its slash would split the path and
// its question mark would start a query, so the request would miss the route.
TEST(ProjectTree, APinOfAnIdWithReservedCharactersIsPercentEncoded) {
    Fixture f;
    f.routes.set("GET", "/projects", Json::array({projectJson("p b/1?", "odd")}));
    f.routes.set("POST", "/projects/p%20b%2F1%3F/pin", FakeHttpServer::Response{200, "ok", "text/plain"});
    f.make();
    ASSERT_TRUE(f.waitRow("p b/1?"));
    click(f.in<QToolButton>(f.row("p b/1?"), "pin"));
    ASSERT_TRUE(f.waitCount("POST", "/projects/p%20b%2F1%3F/pin", 1));
    // The reload follows the pin's outcome, so waiting for it makes the check for an absent toast
    // meaningful.
    ASSERT_TRUE(f.waitCount("GET", "/projects", 2));
    EXPECT_TRUE(f.toast().isEmpty());
}

// A drop position counts projects, not rows: alpha's workspaces and its header lie between the
// project rows and must not shift the result.
TEST(ProjectTree, DroppingAProjectSendsTheOrderOfTheDropPosition) {
    Fixture f;
    f.routes.set("POST", "/projects/order", hang());
    f.make({"pa"});
    ASSERT_TRUE(f.waitRow("found-pa"));
    ASSERT_EQ(f.keys(), (QStringList{"pa", kAlphaRoot, kAlphaFeat, "found-pa", "pb", "pc"}));

    // Above the middle of beta's row: the drop position is beta's index, so
    // gamma lands after the project above it, alpha.
    f.drag("pc", f.top("pb") + 4);
    // Beta has index 1 among pa, pb, pc, and the drop is 4 pixels into its 28-pixel row, above the
    // middle. So gamma is inserted at index 1, which gives pa, pc, pb.
    EXPECT_EQ(f.projectOrder(), (QStringList{"pa", "pc", "pb"}));  // shown before the server answers
    ASSERT_TRUE(f.waitCount("POST", "/projects/order", 1));
    auto order = f.routes.made("POST", "/projects/order")[0];
    EXPECT_EQ(order.target, "/projects/order");
    EXPECT_EQ(order.header("authorization"), "Bearer " + kToken.toUtf8());
    // The body carries the complete order, not just the project that moved.
    EXPECT_EQ(bodyOf(order), (Json{{"ids", {"pa", "pc", "pb"}}}));
    ASSERT_TRUE(f.server.answerHung(f.routes.indexOfLast("POST", "/projects/order"), {200, "ok", "text/plain"}));
    ASSERT_TRUE(f.waitCount("GET", "/projects", 2));
    // The fake server kept its old list, so the reload brings gamma back to the end. What the
    // server lists wins over the order shown meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.projectOrder() == QStringList({"pa", "pb", "pc"}); }, kWaitMs));

    // Below the last row it goes last; a refusal says so and reloads.
    f.routes.set("POST", "/projects/order", text(500, "disk full"));
    // Ten pixels under the last row there is no row to insert before, so alpha goes from first to
    // last: pa, pb, pc becomes pb, pc, pa.
    f.drag("pa", f.row("pc")->geometry().bottom() + 10);
    ASSERT_TRUE(f.waitCount("POST", "/projects/order", 2));
    EXPECT_EQ(bodyOf(f.routes.made("POST", "/projects/order")[1]), (Json{{"ids", {"pb", "pc", "pa"}}}));
    // A Japanese text, as this test sets no LanguageScope; the other tests without one expect
    // Japanese as well.
    ASSERT_TRUE(f.waitToast("並べ替えを保存できませんでした"));
    ASSERT_TRUE(f.waitCount("GET", "/projects", 3));

    // A press and release without moving is a click, not a drop.
    click(f.row("pb"));
    // Still the two orders from the drags above. The click has opened beta instead.
    EXPECT_EQ(f.count("POST", "/projects/order"), 2);
    EXPECT_TRUE(f.tree->expandedProjects().contains("pb"));
}

// While a search hides projects, a drag can only rearrange the visible ones. The order sent must
// still name the hidden ones, at the positions they had.
TEST(ProjectTree, ReorderingDuringASearchKeepsTheHiddenProjectsInPlace) {
    LanguageScope scope(l10n::Language::En);
    Fixture f;
    f.routes.set("GET", "/projects", Json::array({projectJson("pa", "alpha"), projectJson("pb", "beta"),
                                                  projectJson("pc", "gamma"), projectJson("pd", "delta")}));
    f.routes.set("POST", "/projects/order", FakeHttpServer::Response{200, "ok", "text/plain"});
    f.make();
    ASSERT_TRUE(f.waitRow("pd"));
    // Matches "beta" and "delta" but neither "alpha" nor "gamma", so a hidden project lies before
    // the hits and another between them.
    QTest::keyClicks(f.in<QLineEdit>(f.tree, "search"), "ta");
    // Hits are opened by the search, and as their workspaces are not loaded yet, each has its
    // loading row.
    ASSERT_EQ(f.keys(), (QStringList{"pb", "loading-pb", "pd", "loading-pd"}));

    f.drag("pd", f.top("pb") + 2);
    ASSERT_TRUE(f.waitCount("POST", "/projects/order", 1));
    // The hits occupy positions 1 and 3 of pa, pb, pc, pd. Their new sequence pd, pb is filled
    // into those two positions, while pa stays at 0 and pc at 2.
    EXPECT_EQ(bodyOf(f.routes.made("POST", "/projects/order")[0]), (Json{{"ids", {"pa", "pd", "pc", "pb"}}}));
    ASSERT_TRUE(f.waitCount("GET", "/projects", 2));
    EXPECT_TRUE(f.toast().isEmpty());
}

// The header's wording is the same English text in both languages, so the expected strings do not
// depend on the scope.
TEST(ProjectTree, TheDiscoveredHeaderFoldsTheFoundWorktreesInBothLanguages) {
    for (auto language : {l10n::Language::Ja, l10n::Language::En}) {
        LanguageScope scope(language);
        Fixture f;
        f.make({"pa", "pb"});
        ASSERT_TRUE(f.waitRow("found-pb"));
        auto headerText = [&](const char* key) {
            return f.in<QLabel>(f.row(QString::fromLatin1(key)), "text")->text();
        };
        EXPECT_EQ(headerText("found-pa"), "Hiding 2 discovered worktrees");
        EXPECT_EQ(headerText("found-pb"), "Hiding 1 discovered worktree");
        EXPECT_FALSE(f.row("pa:/src/alpha/found1"));

        click(f.row("found-pa"));
        ASSERT_TRUE(f.waitRow("pa:/src/alpha/found2"));
        // Only the first six keys are compared; beta is open as well and its rows follow.
        EXPECT_EQ(f.keys().mid(0, 6),
                  (QStringList{"pa", kAlphaRoot, kAlphaFeat, "found-pa", "pa:/src/alpha/found1", "pa:/src/alpha/found2"}));
        // The header keeps its text when unfolded: it states the number found, not whether they
        // are hidden at the moment.
        EXPECT_EQ(headerText("found-pa"), "Hiding 2 discovered worktrees");
        // Found worktrees can be deleted like the others.
        EXPECT_TRUE(f.in<QToolButton>(f.row("pa:/src/alpha/found1"), "delete"));
        click(f.row("found-pa"));
        EXPECT_TRUE(f.waitGone("pa:/src/alpha/found1"));
        // Unfolding found worktrees is separate from opening a project, so there is no changed
        // expansion to report.
        EXPECT_EQ(f.expansionChanged, 0);
    }
}

// A search opens projects only for display. The user's own expansion is kept beside it and comes
// back when the text is cleared, unless a click changed it meanwhile.
TEST(ProjectTree, ASearchOpensTheHitsAndClearingItRestoresTheExpansion) {
    for (auto language : {l10n::Language::Ja, l10n::Language::En}) {
        LanguageScope scope(language);
        Fixture f;
        f.make({"pa"});
        ASSERT_TRUE(f.waitRow(kAlphaFeat));
        auto* search = f.in<QLineEdit>(f.tree, "search");
        EXPECT_EQ(search->placeholderText(), language == l10n::Language::Ja ? "検索" : "Search");
        // An action inside the search field, visible only while there is text to clear.
        auto* clear = search->findChild<QAction*>("clearSearch");
        ASSERT_TRUE(clear);
        EXPECT_FALSE(clear->isVisible());

        // Beta's workspaces get loaded once, then it is closed again.
        click(f.row("pb"));
        ASSERT_TRUE(f.waitRow(kBetaRoot));
        click(f.row("pb"));
        ASSERT_TRUE(f.waitGone(kBetaRoot));
        // One call for opening beta and one for closing it. The rows it loaded are kept, which the
        // search below needs to find them without a new listing.
        EXPECT_EQ(f.expansionChanged, 2);

        // Blanks at the ends and upper case are ignored, so this matches "beta".
        QTest::keyClicks(search, "  BET ");
        EXPECT_TRUE(clear->isVisible());
        // A project hit by name shows its complete contents, including the found worktree that its
        // header would otherwise fold away.
        EXPECT_EQ(f.keys(), (QStringList{"pb", kBetaRoot, "pb:/src/beta/docs", "found-pb", "pb:/src/beta/notes"}));
        // Beta is open on screen, yet not in the saved expansion.
        EXPECT_EQ(f.tree->expandedProjects(), QStringList{"pa"});

        // A workspace matches by its branch, too.
        // gamma's root is on main too, but its list is not loaded.
        search->setText("main");
        // Only alpha's root has this branch among the loaded workspaces, so its siblings and their
        // header are left out.
        EXPECT_EQ(f.keys(), (QStringList{"pa", kAlphaRoot}));

        clear->trigger();
        EXPECT_EQ(search->text(), QString());
        EXPECT_FALSE(clear->isVisible());
        EXPECT_EQ(f.keys(), (QStringList{"pa", kAlphaRoot, kAlphaFeat, "found-pa", "pb", "pc"}));

        // A click during a search changes the expansion; the row stays open.
        search->setText("beta");
        click(f.row("pb"));
        // The two calls from before and one for this click, even though the row looks the same
        // after it.
        EXPECT_EQ(f.expansionChanged, 3);
        // Beta is the only hit and so row 0. The search holds it open whatever the expansion says.
        EXPECT_TRUE(f.tree->rows()[0].open);
        search->clear();
        EXPECT_EQ(f.tree->expandedProjects(), (QStringList{"pa", "pb"}));
        EXPECT_TRUE(f.row(kBetaRoot));
    }
}

TEST(ProjectTree, AWorkspaceRowShowsItsSessionsAndSelectsOnAClick) {
    Fixture f;
    // The selection is given at creation, before the workspace is known, and must apply once its
    // row appears.
    f.make({"pa"}, kAlphaFeat);
    ASSERT_TRUE(f.waitRow(kAlphaFeat));
    EXPECT_TRUE(f.row(kAlphaFeat)->selected());
    EXPECT_FALSE(f.row(kAlphaRoot)->selected());

    // Three sessions, one working: the working icon and "×3".
    auto* rootActivity = f.in<widgets::ActivityIcon>(f.row(kAlphaRoot), "activity");
    ASSERT_TRUE(rootActivity);
    EXPECT_EQ(rootActivity->activity(), AgentActivity::Working);
    EXPECT_EQ(f.in<QLabel>(f.row(kAlphaRoot), "sessionCount")->text(), "×3");
    // One session: the icon alone.
    EXPECT_EQ(f.in<widgets::ActivityIcon>(f.row(kAlphaFeat), "activity")->activity(), AgentActivity::Idle);
    // The label is absent, not just empty, as findChild would also return a hidden one.
    EXPECT_FALSE(f.in<QLabel>(f.row(kAlphaFeat), "sessionCount"));
    EXPECT_EQ(f.in<widgets::ElidedLabel>(f.row(kAlphaFeat), "branch")->text(), "feat");
    // The root's branch is not shown beside its tag.
    EXPECT_FALSE(f.in<widgets::ElidedLabel>(f.row(kAlphaRoot), "branch"));

    click(f.row(kAlphaFeat));
    ASSERT_EQ(f.selected.size(), 1);
    EXPECT_EQ(f.selected[0].id, kAlphaFeat);
    EXPECT_EQ(f.selected[0].branch, QString("feat"));

    QMenu* menu = f.contextMenu(f.row(kAlphaRoot));
    ASSERT_TRUE(menu);
    // The root's menu has no entry for deleting, in line with the missing delete button on its
    // row.
    EXPECT_EQ(Fixture::labels(menu), (QStringList{"開く", "パスをコピー"}));
    Fixture::choose(menu, 1);
    // The plain path is copied, without the "pa:" in front that the row key has.
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::clipboard()->text() == "/src/alpha"; }, kWaitMs));
    // Opened anew, since the earlier menu was closed by choose() and its pointer must not be used
    // again.
    menu = f.contextMenu(f.row(kAlphaRoot));
    Fixture::choose(menu, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.selected.size() == 2; }, kWaitMs));
    // Opening from the menu reports through the same callback as a click, so it is the second
    // entry.
    EXPECT_EQ(f.selected[1].id, kAlphaRoot);

    // Selecting a workspace of a closed project opens that project.
    f.tree->setSelectedWorkspaceId(kBetaRoot);
    EXPECT_EQ(f.tree->expandedProjects(), (QStringList{"pa", "pb"}));
    // The expansion grew through the selection and not through a click on a project, and that is
    // not reported to the callback.
    EXPECT_EQ(f.expansionChanged, 0);
    EXPECT_TRUE(f.waitRow("loading-pb"));
    EXPECT_FALSE(f.row(kAlphaFeat)->selected());
}

// No project is passed as expanded. Beta has to open because of the selected workspace alone, or
// the selection would be out of sight.
TEST(ProjectTree, TheSelectedWorkspacesProjectIsOpenFromTheStart) {
    Fixture f;
    f.make({}, kBetaRoot);
    EXPECT_EQ(f.tree->expandedProjects(), QStringList{"pb"});
    ASSERT_TRUE(f.waitRow(kBetaRoot));
    EXPECT_TRUE(f.row(kBetaRoot)->selected());
}

// The entries depend on the project's state, and the indexes passed to choose() below depend on
// their order. A new entry in the middle shifts both.
TEST(ProjectTree, AProjectsMenuOffersItsActionsInOrder) {
    for (auto language : {l10n::Language::Ja, l10n::Language::En}) {
        LanguageScope scope(language);
        const bool ja = language == l10n::Language::Ja;
        Fixture f;
        // Alpha is pinned and a git repository, beta is neither, so the two menus show both
        // variants of the changing entries.
        f.routes.set("GET", "/projects", Json::array({projectJson("pa", "alpha", true, true), projectJson("pb", "beta", false)}));
        // Needed for the accounts panel opened at the end of the test.
        f.routes.set("GET", "/accounts", Json::array());
        f.make({"pa"});
        ASSERT_TRUE(f.waitRow(kAlphaRoot));

        QMenu* menu = f.contextMenu(f.row("pa"));
        ASSERT_TRUE(menu);
        EXPECT_EQ(Fixture::labels(menu),
                  ja ? QStringList({"折りたたむ", "ピン留めを外す", "worktree を作成", "パスをコピー", "プロジェクトのアカウント"})
                     : QStringList({"Collapse", "Unpin", "Create a worktree", "Copy path", "Project accounts"}));
        // Index 3 is the entry for copying the path.
        Fixture::choose(menu, 3);
        ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::clipboard()->text() == "/src/alpha"; }, kWaitMs));

        menu = f.contextMenu(f.row("pb"));
        EXPECT_EQ(Fixture::labels(menu).mid(0, 3),
                  ja ? QStringList({"展開", "先頭に固定", "サブディレクトリを作成"})
                     : QStringList({"Expand", "Pin to the top", "Create a subdirectory"}));
        Fixture::choose(menu, 0);
        ASSERT_TRUE(f.waitRow(kBetaRoot));
        EXPECT_EQ(f.expansionChanged, 1);

        // The accounts dialog, and a reload once it closes.
        menu = f.contextMenu(f.row("pb"));
        Fixture::choose(menu, 4);
        auto* panel = waitForChild<ProjectAccountsPanel>(f.tree, "projectAccountsPanel");
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->project().id, "pb");
        // Counted while the panel is open, so that the next listing can be put down to its
        // closing.
        const qsizetype lists = f.count("GET", "/projects");
        // The panel is closed only after it reports that its own work is finished.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->busy(); }, kWaitMs));
        panel->reject();
        ASSERT_TRUE(f.waitCount("GET", "/projects", lists + 1));
    }
}

// Adds one project the server accepts and one it refuses; only the first may reload the list.
TEST(ProjectTree, AddingAProjectRegistersTheTrimmedPathAndReloads) {
    Fixture f;
    f.routes.set("POST", "/projects", projectJson("pn", "new"));
    f.make();
    ASSERT_TRUE(f.waitRow("pa"));

    f.tree->addProject();
    auto* dialog = waitForChild<AddProjectDialog>(f.tree, "addProjectDialog");
    ASSERT_TRUE(dialog);
    dialog->findChild<QLineEdit*>("path")->setText("  /src/new  ");
    click(dialog->findChild<QPushButton*>("confirm"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.projectsChanged == 1; }, kWaitMs));
    const auto add = f.routes.made("POST", "/projects");
    ASSERT_EQ(add.size(), 1);
    EXPECT_EQ(bodyOf(add[0]), (Json{{"path", "/src/new"}}));
    EXPECT_EQ(add[0].header("authorization"), "Bearer " + kToken.toUtf8());
    // The first load and the one after the addition, which has been sent by the time the callback
    // runs.
    EXPECT_EQ(f.count("GET", "/projects"), 2);

    f.routes.set("POST", "/projects", text(409, "既に登録されています"));
    f.tree->addProject();
    dialog = waitForChild<AddProjectDialog>(f.tree, "addProjectDialog");
    dialog->findChild<QLineEdit*>("path")->setText("/src/alpha");
    // Enter in the path field has to do the same as the confirm button used above.
    QTest::keyClick(dialog->findChild<QLineEdit*>("path"), Qt::Key_Return);
    ASSERT_TRUE(f.waitToast("既に登録されています"));
    EXPECT_EQ(f.projectsChanged, 1);
    // Still two: the refusal changed nothing on the server, so only its text is shown.
    EXPECT_EQ(f.count("GET", "/projects"), 2);
}

TEST(ProjectTree, AFailedWorkspaceListingStandsOnTheErrorStripUntilTheNextProjectList) {
    Fixture f;
    f.routes.set("GET", "/workspaces?project=pa", text(400, "No such file or directory (os error 2)"));
    f.make({"pa"});
    auto* strip = f.in<QLabel>(f.tree, "errorStrip");
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->isVisible(); }, kWaitMs));
    EXPECT_EQ(strip->text(), "No such file or directory (os error 2)");
    // There are still no workspaces to show, so the placeholder stays beside the error.
    EXPECT_TRUE(f.row("loading-pa"));

    f.routes.set("GET", "/workspaces?project=pa", alphaWorkspaces());
    // Asks for the projects again, and with them for the workspaces of the open project, which now
    // succeed.
    f.tree->reload();
    ASSERT_TRUE(f.waitRow(kAlphaRoot));
    EXPECT_FALSE(strip->isVisible());
}

// The strip says what failed while it still does: once the same listing
// succeeds on the refresh timer, it goes without a new project list.
TEST(ProjectTree, AFailedWorkspaceListingLeavesTheStripOnceItsRefreshSucceeds) {
    Fixture f;
    f.routes.set("GET", "/workspaces?project=pa", text(400, "Connection refused"));
    // The route keeps failing until it is changed below, so the ticks every 200 ms cannot clear
    // the strip too early.
    f.make({"pa"}, std::nullopt, 200);
    auto* strip = f.in<QLabel>(f.tree, "errorStrip");
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->isVisible(); }, kWaitMs));
    const qsizetype lists = f.count("GET", "/projects");

    f.routes.set("GET", "/workspaces?project=pa", alphaWorkspaces());
    ASSERT_TRUE(f.waitRow(kAlphaRoot));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !strip->isVisible(); }, kWaitMs));
    EXPECT_FALSE(f.tree->error().has_value());
    // No project list was fetched in between, so it was the refreshed workspace listing that
    // cleared the error.
    EXPECT_EQ(f.count("GET", "/projects"), lists);
}

// The tree knows thousands of rows but creates widgets only for those in or near the visible part,
// and replaces them on scrolling.
TEST(ProjectTree, AProjectOfThousandsOfWorkspacesMakesOnlyTheRowsInView) {
    Fixture f;
    Json many = Json::array({workspaceJson("pa", "alpha", "alpha", "main")});
    for (int i = 0; i < 3000; ++i) many.push_back(workspaceJson("pa", "alpha", QStringLiteral("w%1").arg(i), "b"));
    f.routes.set("GET", "/workspaces?project=pa", many);
    f.make({"pa"});
    ASSERT_TRUE(f.waitRow(kAlphaRoot));
    // Three projects, alpha's root and its 3000 worktrees make 3004 rows. There is no header, as
    // none of them is a found one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.tree->rows().size() == 3 + 3001; }, kWaitMs));
    auto* list = dynamic_cast<RowList*>(f.row("pa")->parentWidget());
    ASSERT_TRUE(list);
    // A 640-pixel window holds some twenty rows of 28 pixels.
    EXPECT_LT(list->rows().size(), 40);
    // The row is part of the tree's list, yet has no widget while it is out of view.
    EXPECT_EQ(f.row("pa:/src/alpha/w2999"), nullptr);

    // The scroll area reaches the last row, which then selects on a click.
    auto* scroll = f.tree->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    // The scroll range grows only after the layout has run, and jumping earlier would stop short
    // of the end. At 28 pixels a row, the 3004 rows take 84112 pixels; less a view of at most 640
    // that leaves more than the 81200 asked for here.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return scroll->verticalScrollBar()->maximum() > 2900 * RowView::kHeight; }, kWaitMs));
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    RowView* last = f.waitRow("pa:/src/alpha/w2999");
    ASSERT_TRUE(last);
    // The first row has lost its widget, so a RowView pointer must not be kept across scrolling.
    EXPECT_EQ(f.row("pa"), nullptr);
    EXPECT_LT(list->rows().size(), 40);
    ASSERT_TRUE(QTest::qWaitFor([&] { return last->isVisible(); }, kWaitMs));
    click(last);
    ASSERT_EQ(f.selected.size(), 1);
    EXPECT_EQ(f.selected[0].name, QStringLiteral("w2999"));
}

// Names and error texts come from outside the program, and the direction controls in them could
// make a text read differently from what it contains. They have to be gone before display.
TEST(ProjectTree, NamesAndServerTextsShowWithoutCharactersThatReorderThem) {
    Fixture f;
    // U+202E reverses the display of what follows it until U+202C ends that.
    f.routes.set("GET", "/projects", Json::array({projectJson("pa", QString::fromUtf16(u"\u202Eevil.exe\u202C"))}));
    // The same two characters as UTF-8 bytes. The literal is split since a hex escape takes in as
    // many hex digits as follow: joined, the "fa" of "failure" would become part of the escape.
    f.routes.set("GET", "/workspaces?project=pa",
                 text(400,
                      "\xE2\x80\xAE"
                      "failure"
                      "\xE2\x80\xAC"));  // U+202E ... U+202C
    f.make({"pa"});
    RowView* project = f.waitRow("pa");
    ASSERT_TRUE(project);
    EXPECT_EQ(f.in<widgets::ElidedLabel>(project, "name")->text(), QStringLiteral("evil.exe"));
    auto* strip = f.in<QLabel>(f.tree, "errorStrip");
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->isVisible(); }, kWaitMs));
    EXPECT_TRUE(strip->text().contains(QStringLiteral("failure")));
    // Checks the characters one by one, so other direction controls that might be left in the
    // strip are caught as well.
    for (QChar c : strip->text()) EXPECT_FALSE(widgets::isBidiControl(c.unicode())) << int(c.unicode());
}

// The tree is built in dark Japanese, then switched to light English while on screen. Texts and
// icon colours already created must follow without a new tree.
TEST(ProjectTree, ALanguageOrThemeChosenLaterReachesTheTreeOnScreen) {
    LanguageScope scope(l10n::Language::Ja);
    // The theme belongs to the whole process, so the present one is kept to be put back at the
    // end.
    const theme::AppTheme before{widgets::uiTheme()};
    widgets::test::changeLook(l10n::Language::Ja, true);
    Fixture f;
    f.make({"pa"});
    ASSERT_TRUE(f.waitRow(kAlphaFeat));
    RowView* project = f.row("pa");
    ASSERT_TRUE(project);
    auto* search = f.in<QLineEdit>(f.tree, "search");
    EXPECT_EQ(search->placeholderText(), QStringLiteral("検索"));

    // Renders the expected glyph by the same route as the button's icon, through a QIcon at 14
    // pixels. Two images can then be compared pixel by pixel.
    auto glyphImage = [](widgets::Glyph glyph, QRgb color) {
        return QIcon(widgets::glyphPixmap(glyph, 14, QColor::fromRgba(color), 2.0)).pixmap(14, 14).toImage();
    };
    auto iconImage = [](const QIcon& icon) { return icon.pixmap(14, 14).toImage(); };
    // Copied as a value while the dark theme is set, since uiTheme() returns other colours after
    // the change.
    const QRgb darkMuted = widgets::uiTheme().scheme.onSurfaceVariant;
    EXPECT_EQ(iconImage(f.in<QToolButton>(project, "addWorkspace")->icon()),
              glyphImage(widgets::Glyph::Plus, darkMuted));

    widgets::test::changeLook(l10n::Language::En, false);
    const QRgb lightMuted = widgets::uiTheme().scheme.onSurfaceVariant;
    // With equal colours the icon comparisons below would also succeed for icons that were never
    // redrawn.
    ASSERT_NE(lightMuted, darkMuted);
    // The application posts the language change to each window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return search->placeholderText() == QStringLiteral("Search"); }, kWaitMs));
    // The row is looked up again, because the change may have replaced it and the earlier pointer
    // would then be stale.
    project = f.waitRow("pa");
    ASSERT_TRUE(project);
    EXPECT_EQ(f.in<QToolButton>(project, "pin")->toolTip(), QStringLiteral("Pin to the top"));
    EXPECT_EQ(f.in<QToolButton>(project, "addWorkspace")->toolTip(), QStringLiteral("Create a worktree"));
    EXPECT_EQ(iconImage(f.in<QToolButton>(project, "addWorkspace")->icon()),
              glyphImage(widgets::Glyph::Plus, lightMuted));
    // The first action of the field carries the search glyph; the one for clearing is found by its
    // name elsewhere.
    EXPECT_EQ(iconImage(search->actions().first()->icon()), glyphImage(widgets::Glyph::Search, lightMuted));
    EXPECT_EQ(f.in<QToolButton>(f.row(kAlphaFeat), "delete")->toolTip(), QStringLiteral("Delete"));

    // A failed pin's toast comes in the new language.
    f.routes.set("POST", "/projects/pa/pin", text(500, "no"));
    click(f.in<QToolButton>(f.row("pa"), "pin"));
    EXPECT_TRUE(f.waitToast(QStringLiteral("Could not pin")));

    // Restores the widgets' theme and the application's look, so that tests running later in this
    // process do not inherit the light one.
    widgets::setUiTheme(before);
    before.applyTo(*qobject_cast<QApplication*>(QCoreApplication::instance()));
}

}  // namespace
}  // namespace vk::screens
