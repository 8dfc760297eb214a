// The grid pane against the real server in grid mode, on the offscreen
// platform.
//
// The oracle for "the pane shows the server's screen" is the server's own
// full-screen frame: a second WebSocket connection attaches to the same
// session (at the pane's size, so nothing is resized) and takes the full
// frame the server builds from its grid under the grid's lock. The pane's
// model, built from every frame it received in order (mostly changed rows),
// must equal that frame, cell by cell with attributes, cursor and mode;
// after each step of the script the comparison is repeated as the pane's
// frames come in, until they match or the deadline passes.

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QWheelEvent>
#include <QtGui/QWindow>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <algorithm>
#include <memory>
#include <optional>

#include "grid/grid_model.h"
#include "grid/grid_view.h"
#include "l10n/app_localizations.h"
#include "panes/grid_terminal_pane.h"
#include "panes/tests/pane_connection.h"
#include "panes/tests/screen_oracle.h"
#include "panes/tests/search_keys.h"
#include "testing/server_process.h"
#include "wire/frame_decoder.h"
#include "wire/grid_model.h"

namespace vk::panes {
namespace {

using namespace std::chrono_literals;
using test::kDeadlineMs;
using test::ScreenOracle;

// Options for a server whose shell is /bin/sh and which runs in the eager grid mode. What a test
// passes in extra goes after these, as the option and its value in two strings, such as a history
// of 12000 lines.
testing::ServerProcess::Options gridServer(QStringList extra = {}) {
    testing::ServerProcess::Options o;
    o.args = QStringList{QStringLiteral("--shell"), QStringLiteral("/bin/sh"), QStringLiteral("--grid-mode"),
                         QStringLiteral("eager")} +
             extra;
    return o;
}

// Wraps a script for /bin/sh -c, so a pane's command can use loops, variables and redirections.
// Scripts that end in "exec sleep 600" keep the session's program alive while the test looks at
// the screen.
QStringList sh(const QString& script) { return {QStringLiteral("/bin/sh"), QStringLiteral("-c"), script}; }

// Where the pane's screen differs from the server's, or nothing.
std::optional<std::string> difference(const grid::GridModel& pane, const wire::GridModel& server) {
    // The size is settled first because the loop below indexes the pane's rows by the server's row
    // numbers.
    if (pane.columns() != server.columns() || pane.rows() != server.rows())
        return "size " + std::to_string(pane.columns()) + "x" + std::to_string(pane.rows());
    for (std::size_t y = 0; y < server.screen().size(); ++y) {
        const auto& want = server.screen()[y];
        const auto& got = pane.screen()[y];
        // Whole lines are compared, but the message carries just their text, so the two texts may
        // print alike when the lines differ in something else.
        if (got != want) return "line " + std::to_string(y) + ": [" + got.text() + "] want [" + want.text() + "]";
    }
    if (pane.cursorColumn() != server.cursor_column() || pane.cursorLine() != server.cursor_line() ||
        pane.cursorVisible() != server.cursor_visible())
        return "cursor " + std::to_string(pane.cursorColumn()) + "," + std::to_string(pane.cursorLine());
    if (pane.mode() != server.mode()) return "mode";
    return std::nullopt;
}

// The screen as one string, a newline after each row. A needle that starts with a newline
// therefore matches at the start of a row, from the second row on, which tells a program's output
// from the same word inside a typed command.
std::string screenText(const grid::GridModel& m) {
    std::string out;
    for (const auto& line : m.screen()) out += line.text() + "\n";
    return out;
}

class GridPane : public ::testing::Test {
protected:
    // The tests compare status texts with their English wording.
    void SetUp() override { l10n::rememberLanguage(l10n::Language::En); }

    // Shows a pane on a new connection to the server. The session ids are recorded from before the
    // pane is shown, so the first one is not missed. The handler writes to the fixture, which
    // outlives a pane held in a test's body.
    std::unique_ptr<GridTerminalPane> makePane(testing::ServerProcess& server, QStringList cmd,
                                               std::optional<QString> sessionId = std::nullopt, bool active = true) {
        GridTerminalPane::Config c;
        c.connection = test::serverAt(server.address(), server.token());
        c.look.fontFamily = QStringLiteral("DejaVu Sans Mono");
        c.cmd = std::move(cmd);
        c.sessionId = std::move(sessionId);
        c.isActive = active;
        auto pane = std::make_unique<GridTerminalPane>(std::move(c));
        QObject::connect(pane.get(), &TerminalPaneBase::sessionChanged, pane.get(),
                         [this](const QString& id) { sessionIds.append(id); });
        pane->resize(820, 520);
        pane->show();
        return pane;
    }
    bool waitScreen(const GridTerminalPane& pane, const std::string& needle) {
        // Waiting runs the event loop, which is how the pane's frames get in between two looks at
        // its model. The result is false once the deadline has passed without the text.
        return QTest::qWaitFor([&] { return screenText(pane.model()).find(needle) != std::string::npos; }, kDeadlineMs);
    }
    // The pane's model comes to equal the server's screen.
    void expectServersScreen(ScreenOracle& oracle, const GridTerminalPane& pane) {
        std::optional<std::string> diff = std::string("no screen");
        const bool same = QTest::qWaitFor(
            [&] {
                // Both screens are read anew on each try, as either may still be changing. The
                // session id is dereferenced, so the pane must have its session by now: callers
                // first wait for some output.
                const auto server = oracle.screen(*pane.sessionId(), pane.model().columns(), pane.model().rows());
                diff = server ? difference(pane.model(), *server) : std::string("no screen");
                return !diff;
            },
            kDeadlineMs);
        // When the wait fails, its last try has left a difference in diff, so there is a reason to
        // print.
        EXPECT_TRUE(same) << *diff << "\n" << screenText(pane.model());
    }
    void type(GridTerminalPane& pane, const QString& text) {
        // Sends one click per character, by its Latin-1 code, so the text must keep to Latin-1.
        // Keys such as Return and Escape are sent by the tests themselves.
        for (const QChar c : text) QTest::keyClick(pane.view(), c.toLatin1());
    }

    QStringList sessionIds;
};

TEST_F(GridPane, VimDrawsTheSameScreenInThePaneAsInTheServer) {
    testing::ServerProcess server(gridServer());
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (int i = 1; i <= 60; ++i) file.write(QByteArray("line ") + QByteArray::number(i) + " of the notes\n");
    file.close();
    // "-u NONE" keeps the user's own Vim settings out and "-N" turns Vi compatibility off, so the
    // keys below mean the same on any machine.
    auto pane = makePane(server, {QStringLiteral("vim"), QStringLiteral("-u"), QStringLiteral("NONE"),
                                  QStringLiteral("-N"), QStringLiteral("-c"), QStringLiteral("syntax on|set number"),
                                  file.fileName()});
    ASSERT_TRUE(waitScreen(*pane, "line 1 of the notes"));
    EXPECT_EQ(pane->connectionState(), net::ConnState::Attached);
    ASSERT_EQ(sessionIds.size(), 1);
    ScreenOracle oracle(server);
    expectServersScreen(oracle, *pane);

    // Moving, scrolling by pages, inserting text, a status line message.
    QTest::keyClick(pane->view(), Qt::Key_PageDown);
    ASSERT_TRUE(waitScreen(*pane, "line 40 of"));
    expectServersScreen(oracle, *pane);
    // G goes to the last line, o opens a new one below it and starts inserting, and the rest is
    // the text.
    type(*pane, QStringLiteral("Gohello from the grid"));
    QTest::keyClick(pane->view(), Qt::Key_Escape);
    ASSERT_TRUE(waitScreen(*pane, "hello from the grid"));
    expectServersScreen(oracle, *pane);
    type(*pane, QStringLiteral("gg"));
    ASSERT_TRUE(waitScreen(*pane, "  1 line 1 of"));
    expectServersScreen(oracle, *pane);
    type(*pane, QStringLiteral(":echo 'done'"));
    QTest::keyClick(pane->view(), Qt::Key_Return);
    ASSERT_TRUE(waitScreen(*pane, "done"));
    expectServersScreen(oracle, *pane);
    // The exclamation mark drops the inserted line. A plain :q would be refused with the change
    // unsaved, and the program would not exit.
    type(*pane, QStringLiteral(":q!"));
    QTest::keyClick(pane->view(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->statusText().startsWith(QLatin1String("Process exited")); },
                                kDeadlineMs));
    EXPECT_EQ(pane->statusText(), QStringLiteral("Process exited (code 0)"));
}

TEST_F(GridPane, ScrollingBackThroughTenThousandLinesReachesTheFirst) {
    // The history must hold more than the 10,000 lines printed, or the first of them would be gone
    // before the view gets there.
    testing::ServerProcess server(gridServer({QStringLiteral("--grid-history-lines"), QStringLiteral("12000")}));
    auto pane = makePane(server, sh(QStringLiteral("seq 1 10000; exec sleep 600")));
    ASSERT_TRUE(waitScreen(*pane, "10000"));
    grid::GridView* view = pane->view();
    // The number printed on a line, cut at the first blank: "9001   " gives "9001". It is empty
    // for a line the model does not hold yet and for a blank one.
    const auto lineAt = [&](std::int32_t n) -> std::string {
        const grid::GridLine* line = pane->model().line(n);
        if (!line) return {};
        const std::string t = line->text();
        return t.substr(0, t.find(' '));
    };
    // The bound just stops a loop that would not end: even five rows a step would cover 10,000
    // lines in 2,000 steps. The usual way out is the break below.
    for (int step = 0; step < 2000; ++step) {
        const std::int32_t before = view->topLine();
        view->scrollLines(view->visibleRows());
        // The view moves once it knows how far the history goes, and shows
        // a line once it has it.
        const auto atOldest = [&] {
            // Lines are numbered from the top of the screen, with the history below zero, so a
            // history of 9,975 lines starts at -9975. Until its length is known, the view does not
            // count as being at the oldest line.
            const auto lines = pane->model().historyLines();
            return lines && view->topLine() == -*lines;
        };
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (view->topLine() != before || atOldest()) && !lineAt(view->topLine()).empty(); },
            kDeadlineMs))
            << "no line at " << view->topLine();
        // Every line shown is the one the program printed there.
        const std::int64_t number = std::stoll(lineAt(view->topLine()));
        ASSERT_EQ(lineAt(view->topLine() + 1), std::to_string(number + 1));
        // The wait lets an unmoved view through only at the oldest line, so there is nothing
        // further back to scroll to.
        if (view->topLine() == before) break;
    }
    EXPECT_EQ(lineAt(view->topLine()), "1");
    EXPECT_EQ(view->topLine(), -*pane->model().historyLines());
}

TEST_F(GridPane, SearchFindsAWordFiveThousandLinesBackAndShowsIt) {
    testing::ServerProcess server(gridServer({QStringLiteral("--grid-history-lines"), QStringLiteral("12000")}));
    auto pane = makePane(server, sh(QStringLiteral(
        "awk 'BEGIN { for (i = 1; i <= 10000; i++) if (i == 5000) print \"the needle is here\"; else print \"line \" i }';"
        " exec sleep 600")));
    ASSERT_TRUE(waitScreen(*pane, "line 10000"));
    QTest::keyClick(pane->view(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(pane->searchOpen());
    // Opening the search has moved the focus to its field, so the keys go to the focused widget
    // and not to the view.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("needle"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->matches().size() == 1; }, kDeadlineMs));
    grid::GridView* view = pane->view();
    // Scrolled to, fetched and highlighted. (The search bar took rows from
    // the view: the session's size follows, and the search with it.)
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const grid::GridPainter p = view->painter();
            return pane->matches().size() == 1 && p.highlights.size() == 1 &&
                   pane->model().rows() == view->visibleRows();
        },
        kDeadlineMs));
    const grid::GridMatch hit = pane->matches().front();
    // 10,001 lines (the cursor's is empty), the last of them on the screen:
    // line 5,000 of the output is 5,002 lines above the screen's bottom.
    EXPECT_GE(hit.line, -5002);
    EXPECT_LE(hit.line, -5002 + view->visibleRows() + 2);
    EXPECT_EQ(hit.start, 4);
    EXPECT_EQ(pane->currentMatch(), 0);
    // The match lies between the view's top and bottom rows, so the search has scrolled to it.
    // Both sides use the same line numbers.
    EXPECT_LE(view->topLine(), hit.line);
    EXPECT_GT(view->topLine() + view->visibleRows(), hit.line);
    EXPECT_EQ(pane->model().line(hit.line)->text().substr(0, 18), "the needle is here");
    const grid::GridPainter p = view->painter();
    ASSERT_EQ(p.highlights.size(), 1u);
    EXPECT_EQ(p.currentHighlight, 0);
    // The columns run from 4, after "the ", to 10, one past the six letters of the word.
    EXPECT_EQ(p.highlights[0], (grid::GridHighlight{hit.line, 4, 10}));
}

TEST_F(GridPane, EscapeInTheSearchFieldClosesTheBar) {
    testing::ServerProcess server(gridServer());
    auto pane = makePane(server, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->connectionState() == net::ConnState::Attached; }, kDeadlineMs));
    // The helper gets a way to wait for text on this pane's screen. A wait that fails is reported
    // here with the whole screen, and the result is handed back.
    test::expectEscapeInTheSearchFieldClosesTheBar(*pane, [&](const std::string& text) {
        const bool shown = waitScreen(*pane, text);
        EXPECT_TRUE(shown) << screenText(pane->model());
        return shown;
    });
}

TEST_F(GridPane, KeysPasteCopyAndTheShortcuts) {
    testing::ServerProcess server(gridServer());
    // With no command given the session runs the shell, which the typed lines below rely on.
    auto pane = makePane(server, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->connectionState() == net::ConnState::Attached; }, kDeadlineMs));
    // The shell works out the sum, so "hi42" can come only from the output: the echoed command
    // reads "hi$((40+2))".
    type(*pane, QStringLiteral("echo hi$((40+2))"));
    QTest::keyClick(pane->view(), Qt::Key_Return);
    ASSERT_TRUE(waitScreen(*pane, "\nhi42"));
    // Plain Ctrl+C reaches the program.
    type(*pane, QStringLiteral("echo sleep$((1+1)); sleep 600"));
    QTest::keyClick(pane->view(), Qt::Key_Return);
    // Once "sleep2" is out, the shell is running the line, so Ctrl+C interrupts a command and not
    // a line still being typed.
    ASSERT_TRUE(waitScreen(*pane, "\nsleep2"));
    QTest::keyClick(pane->view(), Qt::Key_C, Qt::ControlModifier);
    // The interrupt flushes what was typed after it: the next line waits
    // for the shell's new prompt.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The terminal echoes the interrupt as "^C", and the new prompt is there when the row
            // after it starts with something other than a blank. If "^C" is on the last row,
            // nothing follows its newline and the wait goes on.
            const std::string t = screenText(pane->model());
            const auto at = t.find("^C");
            const auto next = at == std::string::npos ? at : t.find('\n', at);
            return next != std::string::npos && next + 1 < t.size() && t[next + 1] != ' ';
        },
        kDeadlineMs))
        << screenText(pane->model());
    type(*pane, QStringLiteral("echo after"));
    QTest::keyClick(pane->view(), Qt::Key_Return);
    ASSERT_TRUE(waitScreen(*pane, "\nafter"));
    // Pasted controls are removed: the escape sequence does not run.
    QGuiApplication::clipboard()->setText(QStringLiteral("echo pas\x1b[2Jted\x07"));
    QTest::keyClick(pane->view(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(pane->view(), Qt::Key_Return);
    ASSERT_TRUE(waitScreen(*pane, "\npas[2Jted"));
    // Select all and copy: through the server, and a notice of the count.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(pane->view(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(pane->view(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::clipboard()->text().contains(QLatin1String("hi42")); },
                                kDeadlineMs));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QLatin1String("after")));
}

TEST_F(GridPane, AReaderScrolledBackSeesStillTextWhileOutputArrivesAndCopiesWhatIsHighlighted) {
    testing::ServerProcess server(gridServer());
    // Numbers to read back in, then output that goes on once the test says.
    QTemporaryDir dir;
    // The script polls for this file, so the endless output starts when the test creates it and
    // not before.
    const QString go = dir.filePath(QStringLiteral("go"));
    auto pane = makePane(server, sh(QStringLiteral("seq 1 300; while [ ! -e '%1' ]; do sleep 0.05; done;"
                                                   " i=1000; while :; do echo out $i; i=$((i+1)); sleep 0.02; done")
                                        .arg(go)));
    ASSERT_TRUE(waitScreen(*pane, "\n300"));
    grid::GridView* view = pane->view();
    // The rows as the view shows them now, read from the model by the view's top line. A row that
    // has not been fetched reads "(none)".
    const auto shown = [&] {
        std::vector<std::string> rows;
        for (int i = 0; i < view->visibleRows(); ++i) {
            const grid::GridLine* line = pane->model().line(view->topLine() + i);
            rows.push_back(line ? line->text() : std::string("(none)"));
        }
        return rows;
    };
    // Scrolled back into the numbers, with the wheel.
    QWheelEvent wheel(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120 * 40), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &wheel);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto rows = shown();
            // The view must be wholly inside the history: with 25 rows its top is at -26 or
            // further back, its last row at -2 or further. All rows must also be there, or one
            // fetched later would look like text that moved.
            return view->topLine() < -view->visibleRows() &&
                   std::none_of(rows.begin(), rows.end(), [](const std::string& r) { return r == "(none)"; });
        },
        kDeadlineMs));
    const std::vector<std::string> seen = shown();

    // A drag over rows 2 and 3, through the window.
    QWindow* window = pane->window()->windowHandle();
    // The window position of a cell: two pixels into its column and halfway down its row, so that
    // rounding does not land in a neighbour.
    const auto at = [&](int column, int row) {
        return view
            ->mapTo(pane->window(),
                    QPointF(column * view->metrics().cellWidth + 2, (row + 0.5) * view->metrics().cellHeight))
            .toPoint();
    };
    // From the start of row 2 to column 5 of row 3, which takes in all of row 2 and the first six
    // cells of row 3.
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at(0, 2));
    QTest::mouseMove(window, at(5, 3));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at(5, 3));
    ASSERT_TRUE(view->selectionStart());

    // Output goes on: twenty lines, each its own frame.
    QFile(go).open(QIODevice::WriteOnly);
    // This looks at the model's screen, where the new output lands, and not at the rows the
    // scrolled view shows.
    ASSERT_TRUE(waitScreen(*pane, "out 1020"));
    // New output pushes lines further back: after twenty more, line -60 has become -80. The same
    // rows show only if the view's top line has moved with them.
    EXPECT_EQ(shown(), seen);

    QGuiApplication::clipboard()->clear();
    QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([] { return !QGuiApplication::clipboard()->text().isEmpty(); }, kDeadlineMs));
    // For a text of blanks alone, find_last_not_of gives npos, and adding one makes it 0, so the
    // whole text is erased.
    const auto trimmed = [](std::string t) { return t.erase(t.find_last_not_of(' ') + 1); };
    // The copy drops the blanks that fill up a row and joins the rows with a newline, so rows of
    // numbers give something like "150\n151".
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              trimmed(seen[2]) + "\n" + trimmed(seen[3].substr(0, 6)));
}

TEST_F(GridPane, StartsOnlyWhenActiveAndRecreatesALostSession) {
    testing::ServerProcess server(gridServer());
    auto pane = makePane(server, sh(QStringLiteral("echo made anew; exec sleep 600")),
                         QStringLiteral("00000000-0000-4000-8000-000000000000"), false);
    // A width other than 80 shows that the pane has been laid out, so a missing start is not for
    // want of a size.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->model().columns() != 80; }, kDeadlineMs));
    // Gives a start queued by the layout its chance to run before the test checks that there was
    // none.
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane->started());
    EXPECT_EQ(pane->connectionState(), net::ConnState::Disconnected);

    pane->setActive(true);
    ASSERT_TRUE(waitScreen(*pane, "made anew"));
    EXPECT_EQ(pane->statusText(), QStringLiteral("The server restarted. Recreating the session"));
    // Just one id is announced, that of the new session; the lost one is not.
    ASSERT_EQ(sessionIds.size(), 1);
    EXPECT_NE(sessionIds.front(), QStringLiteral("00000000-0000-4000-8000-000000000000"));
    EXPECT_EQ(pane->sessionId(), sessionIds.front());
}

TEST_F(GridPane, AServerWithoutTheGridIsReportedAndItsOutputIsNotDrawn) {
    testing::ServerProcess::Options o;
    // The arguments are written out because gridServer would turn the grid mode on.
    o.args = {QStringLiteral("--shell"), QStringLiteral("/bin/sh"), QStringLiteral("--grid-mode"), QStringLiteral("off")};
    testing::ServerProcess server(o);
    auto pane = makePane(server, sh(QStringLiteral("printf 'raw output'; exec sleep 600")));
    // The pane still reaches the attached state, so it is the status text that tells of the
    // missing grid.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->connectionState() == net::ConnState::Attached; }, kDeadlineMs));
    EXPECT_EQ(pane->statusText(), QStringLiteral("This server does not support the grid mode"));
    EXPECT_EQ(screenText(pane->model()).find("raw"), std::string::npos);
}

}  // namespace
}  // namespace vk::panes
