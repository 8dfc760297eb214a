// The raw pane and the grid pane side by side: both against the real server
// running the same program, drawn into one picture of their window and
// compared pixel by pixel; and the cells both lay out when the machine has a
// proportional CJK family installed beside its monospace font.

#include <gtest/gtest.h>

#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidget>

#include <cmath>
#include <memory>
#include <string>

#include "grid/grid_model.h"
#include "grid/grid_view.h"
#include "l10n/app_localizations.h"
#include "panes/build_terminal_pane.h"
#include "panes/grid_terminal_pane.h"
#include "panes/pane_header.h"
#include "panes/pane_session.h"
#include "panes/terminal_pane.h"
#include "panes/terminal_search_bar.h"
#include "panes/tests/pane_connection.h"
#include "panes/tests/raw_screen_text.h"
#include "panes/tests/screen_oracle.h"
#include "terminal/core/terminal.h"
#include "terminal/view/terminal_view.h"
#include "testing/server_process.h"
#include "theme/fonts.h"
#include "wire/terminal_modes.h"

namespace vk::panes {
namespace {

using test::kDeadlineMs;

// The platform's own monospace font at a size, and the width of its cell.
double monospaceAdvance(double pixelSize) {
    // QFontInfo gives the family that the system's fixed font really resolves to, which may differ
    // from the name asked for.
    QFont font(QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family());
    font.setPixelSize(static_cast<int>(pixelSize));
    // Averages ten letters and keeps the fraction, since the panes' cell widths are compared with
    // this value exactly.
    return QFontMetricsF(font).horizontalAdvance(QStringLiteral("mmmmmmmmmm")) / 10;
}

// Joins the rows of the grid's screen with line breaks, so that a test can search the whole screen
// for a word.
std::string gridText(const grid::GridModel& m) {
    std::string out;
    for (const auto& line : m.screen()) out += line.text() + "\n";
    return out;
}

// A server whose grid sessions build their screens from the start.
testing::ServerProcess::Options sideBySideServer() {
    testing::ServerProcess::Options options;
    options.args = QStringList{QStringLiteral("--shell"), QStringLiteral("/bin/sh"), QStringLiteral("--grid-mode"),
                               QStringLiteral("eager")};
    return options;
}

// The raw pane and the grid pane side by side in one shown window, each in
// its own session of `server` running the shell script `script`, their
// texts in English.
struct SideBySide {
    // Owns both panes: adding them to its layout makes them its children, so the two pointers
    // below are valid as long as the window is and must not be deleted.
    QWidget window;
    TerminalPane* raw;
    GridTerminalPane* grid;

    SideBySide(testing::ServerProcess& server, const char* script) {
        // Set before the panes are built, so that their texts are English from the start.
        l10n::rememberLanguage(l10n::Language::En);
        // Both configurations carry the same server and command and differ only in the backend, so
        // a difference in the picture comes from the panes and not from the program.
        const auto config = [&](config::TerminalBackend backend) {
            PaneConfig c;
            c.connection = test::serverAt(server.address(), server.token());
            c.backend = backend;
            // Latin-1 is enough because the scripts are plain ASCII: block and line characters are
            // written as octal escapes, which the shell's printf turns into UTF-8 bytes.
            c.cmd = QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"), QString::fromLatin1(script)};
            return c;
        };
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        raw = new TerminalPane(config(config::TerminalBackend::Xterm));
        grid = new GridTerminalPane(config(config::TerminalBackend::Grid));
        // Equal stretch factors give both panes the same share of the window's width.
        row->addWidget(raw, 1);
        row->addWidget(grid, 1);
        window.resize(1200, 400);
        window.show();
    }
};

// Builds a pane for each of three font families and both backends, six in all, and checks that its
// cell is as wide as the platform's monospace letter and that its column count is the view's inner
// width divided by that cell, rounded down.
TEST(BothPanes, LayOutThePlatformsMonospaceCellsBesideAProportionalCjkFamily) {
    // The client's test dependencies install it, as most Linux desktops do.
    ASSERT_TRUE(QFontDatabase::hasFamily(QStringLiteral("Noto Sans CJK JP")));
    // The family has to be proportional, or laying out cells with it by mistake could go
    // unnoticed.
    ASSERT_FALSE(QFontDatabase::isFixedPitch(QStringLiteral("Noto Sans CJK JP")));
    // The comparisons below hold only while the panes' default look has a font size of 13 pixels
    // too.
    const double advance = monospaceAdvance(13);
    // No family, a named one and the proportional one: the expected cell is the same for all
    // three.
    for (const QString& family : {QString(), QStringLiteral("Menlo"), QStringLiteral("Noto Sans CJK JP")}) {
        for (const config::TerminalBackend backend : {config::TerminalBackend::Xterm, config::TerminalBackend::Grid}) {
            PaneConfig c;
            // An inactive pane starts no session, so this test needs no server; layout alone
            // decides the sizes.
            c.isActive = false;
            c.backend = backend;
            c.look.fontFamily = family;
            std::unique_ptr<TerminalPaneBase> pane = buildTerminalPane(c);
            pane->resize(690, 420);
            pane->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
            const std::string what =
                family.toStdString() + (backend == config::TerminalBackend::Grid ? " grid" : " raw");
            if (const auto* raw = dynamic_cast<TerminalPane*>(pane.get())) {
                // The padding lies on both sides, hence twice. With 674 pixels left and a cell 7.8
                // wide, 674 / 7.8 is 86.4, which makes 86 columns.
                const int area = raw->view()->width() - 2 * raw->view()->padding();
                EXPECT_EQ(raw->view()->cellSize().width(), advance) << what;
                // The emulator takes the view's size some time after the pane is shown, and a
                // width other than 80 is the sign that it has. The pane's width must therefore
                // never work out at exactly 80 columns, or this wait would run into its deadline.
                ASSERT_TRUE(QTest::qWaitFor([&] { return raw->terminal()->viewWidth() != 80; }, kDeadlineMs));
                EXPECT_EQ(raw->terminal()->viewWidth(), static_cast<int>(area / advance)) << what;
                EXPECT_GE(raw->terminal()->viewWidth(), 80) << what;
            } else {
                const auto* grid = dynamic_cast<GridTerminalPane*>(pane.get());
                const int area = grid->view()->width() - 2 * grid::GridView::kPadding;
                EXPECT_EQ(grid->view()->metrics().cellWidth, advance) << what;
                // The grid's size is read from the view itself, so there is no emulator to wait
                // for here.
                EXPECT_EQ(grid->view()->gridSize().width(), static_cast<int>(area / advance)) << what;
                EXPECT_GE(grid->view()->gridSize().width(), 80) << what;
            }
        }
    }
}

// Checks on both kinds of pane that the header offers search and copy, and that one button opens
// the search bar and closes it again, its tooltip changing with the state.
TEST(BothPanes, CarryTheSameHeaderToolsAndTheToggleOpensAndClosesTheSearch) {
    // The tooltips are compared with their English wording, so the language is fixed before a pane
    // is built.
    l10n::rememberLanguage(l10n::Language::En);
    for (const config::TerminalBackend backend : {config::TerminalBackend::Xterm, config::TerminalBackend::Grid}) {
        SCOPED_TRACE(backend == config::TerminalBackend::Grid ? "grid" : "raw");
        PaneConfig c;
        c.isActive = false;
        c.backend = backend;
        std::unique_ptr<TerminalPaneBase> pane = buildTerminalPane(c);
        pane->resize(690, 420);
        pane->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
        // The factory returns the common base, which has no way to the header; the session behind
        // SessionPane does, for either backend.
        auto* session = dynamic_cast<SessionPane*>(pane.get());
        ASSERT_TRUE(session);
        PaneHeader* header = session->session().header();
        QStringList tips;
        // Gathers the tooltips of all the header's buttons, so the checks depend neither on their
        // order nor on how many there are.
        for (const QToolButton* b : header->findChildren<QToolButton*>()) tips << b->toolTip();
        EXPECT_TRUE(tips.contains(QStringLiteral("Search (Ctrl+Shift+F)"))) << tips.join(", ").toStdString();
        EXPECT_TRUE(tips.contains(QStringLiteral("Copy selection (Ctrl+Shift+C)")));
        const auto* raw = dynamic_cast<TerminalPane*>(pane.get());
        // Each pane type has its own searchBar accessor, so the bar is fetched by type and then
        // handled as a plain widget. A pane that is not raw is taken to be the grid pane.
        QWidget* bar = raw ? static_cast<QWidget*>(raw->searchBar())
                           : static_cast<QWidget*>(dynamic_cast<GridTerminalPane*>(pane.get())->searchBar());
        // The first click opens the bar and the second closes it. Visibility can be checked only
        // because the pane itself is shown: a child of a hidden window never counts as visible.
        QTest::mouseClick(header->searchToggle(), Qt::LeftButton);
        EXPECT_TRUE(bar->isVisible());
        EXPECT_EQ(header->searchToggle()->toolTip(), QStringLiteral("Close search"));
        QTest::mouseClick(header->searchToggle(), Qt::LeftButton);
        EXPECT_FALSE(bar->isVisible());
    }
}

// Claude Code's logo in its colour, the rest of the block elements, box
// drawing and text, with the cursor hidden.
const char kScript[] =
    "printf '\\033[?25l\\033[38;2;215;119;87m'; "
    "printf ' \\342\\226\\220\\342\\226\\233\\342\\226\\210\\342\\226\\210\\342\\226\\210\\342\\226\\234\\342\\226\\214\\n'; "
    "printf '\\342\\226\\235\\342\\226\\234\\342\\226\\210\\342\\226\\210\\342\\226\\210\\342\\226\\210\\342\\226\\210\\342\\226\\233\\342\\226\\230\\n'; "
    "printf '  \\342\\226\\230\\342\\226\\230 \\342\\226\\235\\342\\226\\235\\033[0m\\n'; "
    "printf '\\342\\226\\200\\342\\226\\204\\342\\226\\200\\342\\226\\204 \\342\\226\\201\\342\\226\\202\\342\\226\\203\\342\\226\\205\\342\\226\\206\\342\\226\\207 "
    "\\342\\226\\211\\342\\226\\212\\342\\226\\213\\342\\226\\215\\342\\226\\216\\342\\226\\217\\342\\226\\225\\342\\226\\224\\n'; "
    "printf '\\342\\225\\255\\342\\224\\200\\342\\224\\200\\342\\225\\256 \\033[4mplain\\033[0m text \\033[1mbold\\033[0m\\n'; "
    "printf 'ready'; exec sleep 600";

// Runs the same drawing script in both panes and requires the same pixels from them, then checks
// that the full blocks are filled with the script's colour without a seam between rows.
TEST(BothPanes, DrawTheSameCellsPixelForPixel) {
    testing::ServerProcess server(sideBySideServer());
    SideBySide both(server, kScript);
    QWidget& window = both.window;
    TerminalPane* raw = both.raw;
    GridTerminalPane* grid = both.grid;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The script prints "ready" last, so once it is on the screen all the glyphs before it have
    // arrived too. Each pane has a session of its own and is waited for separately.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return test::screenText(*raw).find("ready") != std::string::npos; }, kDeadlineMs));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return gridText(grid->model()).find("ready") != std::string::npos; }, kDeadlineMs));
    // Equal padding and cell size are what makes a pixel comparison meaningful; if either
    // differed, every glyph would be shifted, so the test stops here.
    ASSERT_EQ(raw->view()->padding(), grid::GridView::kPadding);
    ASSERT_EQ(raw->view()->cellSize(), QSizeF(grid->view()->metrics().cellWidth, grid->view()->metrics().cellHeight));

    // One picture of the window; the first six rows of each pane, twenty
    // columns wide, from the top-left corner of the view.
    const QImage picture = window.grab().toImage();
    const QSizeF cell = raw->view()->cellSize();
    // The 8 is the padding at the left and top. With a cell of 7.8 by 17 pixels the area is 8 +
    // 156 = 164 wide and 8 + 102 = 110 high.
    const QSize area(static_cast<int>(std::ceil(8 + 20 * cell.width())), static_cast<int>(8 + 6 * cell.height()));
    // Maps each view's corner into the window, as the picture is of the whole window and the views
    // lie below their pane's header.
    const QImage left = picture.copy(QRect(raw->view()->mapTo(&window, QPoint(0, 0)), area));
    const QImage right = picture.copy(QRect(grid->view()->mapTo(&window, QPoint(0, 0)), area));
    // Every differing pixel is counted, but only the first is described, with its place and both
    // colours: the count is zero just once.
    int differing = 0;
    QString first;
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            if (left.pixel(x, y) != right.pixel(x, y) && differing++ == 0)
                first = QStringLiteral("%1,%2: %3 vs %4")
                            .arg(x)
                            .arg(y)
                            .arg(left.pixel(x, y), 8, 16)
                            .arg(right.pixel(x, y), 8, 16);
    EXPECT_EQ(differing, 0) << first.toStdString();
    // The logo is solid: its full blocks fill their cells in its colour.
    const QPoint block(static_cast<int>(8 + 4.5 * cell.width()), static_cast<int>(8 + 0.5 * cell.height()));
    // The point is the middle of column 4 in row 0, counted from zero, where the script draws a
    // full block after a space and two partial ones. Checking the grid pane is enough, since the
    // comparison above covers the raw one.
    EXPECT_EQ(QColor(right.pixel(block)), QColor(215, 119, 87));
    // The second row has a full block in column 4 as well, so a gap between the rows would show
    // the background colour here.
    const QPoint below(block.x(), static_cast<int>(8 + 1.0 * cell.height()));  // where two rows meet
    EXPECT_EQ(QColor(right.pixel(below)), QColor(215, 119, 87));
}

// A program shows its screen inverted and, after a key, normal again. While
// inverted every cell is drawn as if its inverse flag were toggled: the
// screen's background is the theme's foreground, a cell's own colours swap.
constexpr const char* kReverseScript =
    "stty -echo; printf 'abc\\033[32m \\033[0m\\033[41m \\033[0m\\033[7m \\033[0m\\033[?5h'; "
    "read x; printf '\\033[?5l'; exec sleep 600";

// Compares chosen points of both panes with the theme's colours, first while the program has the
// screen inverted and then after a key has made it normal again.
TEST(BothPanes, DrawTheScreenInvertedWhileTheProgramAsksForReverseVideo) {
    testing::ServerProcess server(sideBySideServer());
    SideBySide panes(server, kReverseScript);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panes.window));
    const TerminalPane& raw = *panes.raw;
    const GridTerminalPane& grid = *panes.grid;
    // The two panes keep the mode in different places: the raw one in its emulator, the grid one
    // as a bit of the mode in its model.
    const auto rawReversed = [&] { return raw.terminal() && raw.terminal()->reverseVideoMode(); };
    const auto gridReversed = [&] { return (grid.model().mode() & wire::TerminalModeBits::ReverseVideo) != 0; };

    // The expected colours below come from the raw pane's theme alone, so the grid pane's
    // foreground and background must match it first.
    const theme::TerminalTheme& colors = raw.view()->theme();
    ASSERT_EQ(grid.view()->theme().foreground, colors.foreground);
    ASSERT_EQ(grid.view()->theme().background, colors.background);
    const QSizeF cell = raw.view()->cellSize();
    struct Spot {
        const char* what;
        // Relative to the view's top-left corner, so one table serves both panes.
        QPoint at;
        QRgb inverted, normal;
    };
    const auto cellAt = [&](int column) {
        // The middle of a cell in the first row, clear of its edges. Column 3 with a cell 7.8 wide
        // gives 8 + 3.5 * 7.8 = 35.3, so x is 35.
        return QPoint(static_cast<int>(8 + (column + 0.5) * cell.width()), static_cast<int>(8 + 0.5 * cell.height()));
    };
    // The script writes "abc" in columns 0 to 2, then three spaces: green text in 3, red
    // background in 4, inverse in 5. A space shows only its background, so inverting turns column
    // 3 green, gives column 4 the default foreground, and brings column 5, inverted twice, back to
    // the plain background.
    const Spot spots[] = {
        {"empty cell", cellAt(10), colors.foreground, colors.background},
        {"padding", QPoint(2, 2), colors.foreground, colors.background},
        {"green text's space", cellAt(3), colors.green, colors.background},
        {"red background", cellAt(4), colors.foreground, colors.red},
        {"inverse cell", cellAt(5), colors.background, colors.foreground},
        {"empty line", QPoint(cellAt(1).x(), static_cast<int>(8 + 3.5 * cell.height())), colors.foreground,
         colors.background},
    };
    const auto check = [&](bool inverted) {
        // One picture for both views, so they are compared in the same state of the window.
        const QImage picture = panes.window.grab().toImage();
        for (QWidget* view : {static_cast<QWidget*>(raw.view()), static_cast<QWidget*>(grid.view())}) {
            const QPoint corner = view->mapTo(&panes.window, QPoint(0, 0));
            for (const Spot& s : spots)
                EXPECT_EQ(QColor(picture.pixel(corner + s.at)), QColor(inverted ? s.inverted : s.normal))
                    << s.what << (view == raw.view() ? " in the raw pane" : " in the grid pane")
                    << (inverted ? ", inverted" : ", normal");
        }
    };

    // The script switches to reverse video after its text, so when both panes report the mode the
    // cells are already in place; the two text checks that follow confirm it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rawReversed() && gridReversed(); }, kDeadlineMs));
    ASSERT_NE(test::screenText(*panes.raw).find("abc"), std::string::npos);
    ASSERT_NE(gridText(grid.model()).find("abc"), std::string::npos);
    check(true);

    // The shell is waiting in read, and Return lets it go on to switch the mode off. Each pane has
    // its own shell, so each needs its own key; echo is off, so the key itself leaves nothing on
    // the screen.
    QTest::keyClick(panes.raw->view(), Qt::Key_Return);
    QTest::keyClick(panes.grid->view(), Qt::Key_Return);
    // Waits until both panes have left the mode, since the two sessions answer independently and a
    // picture taken earlier could show one of them still inverted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rawReversed() && !gridReversed(); }, kDeadlineMs));
    check(false);
}

}  // namespace
}  // namespace vk::panes
