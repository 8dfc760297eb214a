/*
 * Feeds GridModel hand-built frames, as if already decoded, and compares the lines, history,
 * cursor and mode it then holds. The builders below make small frames that share one epoch and one
 * attribute table, so a test changes just the field it is about. The model keeps its state between
 * frames, which makes the order of apply and resize_viewport calls part of what each test checks.
 * Expected lines are mostly written as cell texts joined with a bar, so that a character in the
 * wrong cell shows up.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "wire/grid_model.h"
#include "wire/terminal_modes.h"

namespace vk::wire {
namespace {

AttrDef red() {
    AttrDef a;
    a.fg = {ColorTag::Named, {1, 0, 0}};
    return a;
}
AttrDef blue() {
    AttrDef a;
    a.fg = {ColorTag::Named, {4, 0, 0}};
    return a;
}

// The fixed epoch keeps successive frames from clearing the model, and the default of six columns
// matches the Model fixture. In the runs passed in, attribute id 0 is the default and id 1 is red.
GridFrame frame(FrameKind kind, std::vector<GridRow> rows, std::int32_t base_line = 0, std::uint16_t columns = 6) {
    GridFrame f;
    f.kind = kind;
    f.epoch = 1;
    f.base_line = base_line;
    f.columns = columns;
    f.attrs = {AttrDef::default_attr(), red()};
    f.row_count = static_cast<std::uint16_t>(rows.size());
    f.rows = std::move(rows);
    return f;
}

GridRow row(std::uint64_t index, std::vector<GridRun> runs) { return {index, 0, std::move(runs)}; }

// The texts of a line's cells, joined with '|'.
std::string cells(const GridLine& line) {
    std::string out;
    // A blank cell holds a space, not an empty text, so the separator is left out before the first
    // cell alone.
    for (const GridCell& c : line.cells) out += (out.empty() ? "" : "|") + c.text;
    return out;
}

// Sets a size but applies no frame, so each test starts with an empty screen and sends its own
// first frame.
class Model : public ::testing::Test {
protected:
    Model() { model.resize_viewport(6, 3); }
    GridModel model;
};

TEST(GridModelStart, BlankUntilTheFirstFrame) {
    GridModel m;
    EXPECT_EQ(m.columns(), 80);
    EXPECT_EQ(m.rows(), 24);
    EXPECT_TRUE(m.screen().empty());
    EXPECT_FALSE(m.cursor_visible());
    EXPECT_FALSE(m.oldest_history());
    // The frame says six columns, but a state-only frame does not set the width: the blank lines
    // come out at the model's own 80.
    m.apply(frame(FrameKind::StateOnly, {}));
    EXPECT_EQ(m.screen().size(), 24u);
    EXPECT_EQ(m.screen()[0], GridLine(80));
    EXPECT_EQ(m.revision(), 1u);
}

TEST_F(Model, FullFrameTakesItsColumnsAndBlanksWhatItLeavesOut) {
    // Eight columns against a viewport of six: a full frame decides the width, while the number of
    // lines stays that of the viewport.
    model.apply(frame(FrameKind::Full, {row(1, {{1, 2, "hi"}, {0, 6, "      "}})}, 0, 8));
    EXPECT_EQ(model.columns(), 8);
    ASSERT_EQ(model.screen().size(), 3u);
    EXPECT_EQ(cells(model.screen()[1]), "h|i| | | | | | ");
    EXPECT_EQ(model.screen()[1].cells[1].attr, red());
    EXPECT_EQ(model.screen()[1].cells[2].attr, AttrDef::default_attr());
    EXPECT_EQ(model.screen()[0], GridLine(8));

    // A full frame describes the whole screen, so one without rows clears the line drawn above.
    model.apply(frame(FrameKind::Full, {}, 0, 8));
    for (const GridLine& line : model.screen()) EXPECT_EQ(line, GridLine(8));
}

TEST_F(Model, RowsOutsideTheScreenChangeNothing) {
    model.apply(frame(FrameKind::Full, {row(0, {{1, 6, "abcdef"}})}));
    const std::vector<GridLine> before = model.screen();
    model.apply(frame(FrameKind::Rows, {row(30, {{1, 6, "zzzzzz"}}), row(2, {{1, 6, "zzzzzz"}})}, -2));
    model.apply(frame(FrameKind::Rows, {row(std::numeric_limits<std::uint64_t>::max(), {{1, 6, "zzzzzz"}})}, 1));
    EXPECT_EQ(cells(model.screen()[0]), "z|z|z|z|z|z");  // -2 + 2 is line 0
    EXPECT_EQ(model.screen()[1], before[1]);
    EXPECT_EQ(model.screen()[2], before[2]);
}

// A screen of five lines "0".."4" (two of them below a viewport of three)
// scrolled, then the frame's one row at line 4.
TEST(GridModelScroll, LinesMoveUpWithinTheRangeBeforeTheRowsApply) {
    struct Case {
        const char* name;
        GridScroll scroll;
        std::vector<std::string> lines;  // the first character of lines 0..4
    };
    const Case cases[] = {
        {"whole screen by one", {0, 5, 1}, {"1", "2", "3", "4", "r"}},
        {"whole screen by three", {0, 5, 3}, {"3", "4", " ", " ", "r"}},
        {"a region between fixed lines", {1, 4, 1}, {"0", "2", "3", " ", "r"}},
        {"more than the range holds", {1, 3, 9}, {"0", " ", " ", "3", "r"}},
        {"a range past the lines held", {0, 40, 2}, {"2", "3", "4", " ", "r"}},
        {"nothing to move", {2, 2, 1}, {"0", "1", "2", "3", "r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridModel m;
        m.resize_viewport(6, 3);
        std::vector<GridRow> rows;
        for (std::uint64_t i = 0; i < 5; ++i) rows.push_back(row(i, {{0, 1, std::to_string(i)}}));
        m.apply(frame(FrameKind::Full, rows));
        GridFrame f = frame(FrameKind::ScrolledRows, {row(4, {{1, 1, "r"}})});
        f.scroll = c.scroll;
        m.apply(f);
        // The lines below the viewport were kept: a second scroll shows them.
        std::vector<std::string> seen;
        for (const GridLine& line : m.screen()) seen.push_back(line.cells[0].text);
        EXPECT_EQ(seen, std::vector<std::string>(c.lines.begin(), c.lines.begin() + 3));
        GridFrame down = frame(FrameKind::ScrolledRows, {});
        down.scroll = {0, 5, 2};
        m.apply(down);
        EXPECT_EQ(m.screen()[0].cells[0].text, c.lines[2]);
        EXPECT_EQ(m.screen()[1].cells[0].text, c.lines[3]);
        EXPECT_EQ(m.screen()[2].cells[0].text, c.lines[4]);
        // The "r" was drawn in red below the viewport, so its attribute has to travel with its
        // text.
        EXPECT_EQ(m.screen()[2].cells[0].attr, red());
    }
}

TEST_F(Model, ChangedRowsAreBuiltAtTheModelsColumns) {
    model.apply(frame(FrameKind::Full, {}));
    // Unlike a full frame, a frame of changed rows leaves the width alone: its nine cells are cut
    // to the model's six, so all lines keep one length.
    model.apply(frame(FrameKind::Rows, {row(2, {{1, 9, "abcdefghi"}})}, 0, 9));
    EXPECT_EQ(model.columns(), 6);
    EXPECT_EQ(cells(model.screen()[2]), "a|b|c|d|e|f");
}

TEST_F(Model, HistoryRowsGoUnderTheirLineNumbers) {
    // Base line -3 puts indexes 0, 1 and 2 at lines -3, -2 and -1, with -1 directly above the
    // screen. Each text is shorter than its six cells, so the rest reads as spaces.
    model.apply(frame(FrameKind::History, {row(0, {{0, 6, "one"}}), row(1, {{0, 6, "two"}}), row(2, {{0, 6, "six"}})},
                      -3));
    ASSERT_TRUE(model.history_line(-3));
    EXPECT_EQ(model.history_line(-3)->text(), "one   ");
    EXPECT_EQ(model.history_line(-1)->text(), "six   ");
    EXPECT_FALSE(model.history_line(-4));
    // The lowest line number held, which is the oldest line since history counts down from -1.
    EXPECT_EQ(model.oldest_history(), -3);

    // A later answer replaces what it covers and keeps the rest.
    model.apply(frame(FrameKind::History, {row(0, {{1, 6, "new"}})}, -1));
    EXPECT_EQ(model.history_line(-1)->text(), "new   ");
    EXPECT_EQ(model.history_line(-2)->text(), "two   ");
    // Line numbers past the last one are left out.
    model.apply(frame(FrameKind::History, {row(1, {{1, 6, "far"}})}, std::numeric_limits<std::int32_t>::max()));
    EXPECT_EQ(model.history().size(), 3u);
}

TEST_F(Model, CharactersFillTheirRunsCells) {
    // Each run owns a fixed number of cells whatever its text holds, so a surplus or a shortage
    // never shifts the run after it. In "abcd" over two cells, b, c and d share the second cell
    // and the next run still starts at column 2. A combining mark joins the cell before it within
    // its own run; as the first character of a run it has none to join and takes a cell.
    const struct {
        const char* what;
        std::vector<GridRun> runs;
        std::string cells;
    } cases[] = {
        {"one character a cell", {{1, 3, "abc"}, {0, 3, "def"}}, "a|b|c|d|e|f"},
        {"zero-width characters stay with their cell",
         {{1, 2, "a\xcc\x81" "b"}, {0, 2, "e\xef\xb8\x8f\xe2\x80\x8dx"}, {0, 2, "yz"}},
         "a\xcc\x81|b|e\xef\xb8\x8f\xe2\x80\x8d|x|y|z"},
        {"a run's surplus joins its last cell", {{1, 2, "abcd"}, {0, 1, "e"}}, "a|bcd|e| | | "},
        {"a short run leaves its other cells blank", {{1, 3, "a"}, {0, 1, "b"}}, "a| | |b| | "},
        {"a run of no cells draws nothing", {{1, 0, "zz"}, {0, 2, "ab"}}, "a|b| | | | "},
        {"a mark that starts a run takes a cell", {{1, 2, "\xcc\x81" "a"}}, "\xcc\x81|a| | | | "},
        {"cells past the line are left out", {{1, 4, "abcd"}, {0, 4, "efgh"}}, "a|b|c|d|e|f"},
        {"a huge cell count moves the rest off the line",
         {{1, std::numeric_limits<std::uint64_t>::max(), "a"}, {1, 5, "bcdef"}}, "a| | | | | "},
    };
    for (const auto& c : cases) {
        // A full frame blanks the line first, so no case sees cells of the one before.
        model.apply(frame(FrameKind::Full, {row(0, c.runs)}));
        EXPECT_EQ(cells(model.screen()[0]), c.cells) << c.what;
    }

    GridRow shifted = row(0, {{1, 2, "ab"}});
    // The runs start at column 3, and as this is a full frame the three cells before them are
    // blank.
    shifted.start_column = 3;
    model.apply(frame(FrameKind::Full, {shifted}));
    EXPECT_EQ(cells(model.screen()[0]), " | | |a|b| ");
}

// A compact row leaves out the spacer after each wide cell; the model puts
// it back, with the wide cell's attribute turned into the spacer's. A row
// whose wide cells go by their characters has them in runs of narrow text.
TEST_F(Model, WideCellsOfACompactRowGetTheirSpacers) {
    // Bold is there to show that a spacer swaps just the wide flag for the spacer flag and keeps
    // the other flags and the colours.
    AttrDef wide = red();
    wide.flags = CellFlags::WideChar | CellFlags::Bold;
    AttrDef spacer = red();
    spacer.flags = CellFlags::WideCharSpacer | CellFlags::Bold;
    // What a plain red entry turns into when the character itself makes the cell wide: the table
    // has no such entry, so the model adds the flag.
    AttrDef red_wide = red();
    red_wide.flags = CellFlags::WideChar;
    AttrDef red_spacer = red();
    red_spacer.flags = CellFlags::WideCharSpacer;
    const AttrDef none = AttrDef::default_attr();
    // The heart is followed by a zero-width variation selector, so two characters must share one
    // cell and be followed by one spacer.
    const std::string han = "\xe4\xb8\xad", heart = "\xe2\x9d\xa4\xef\xb8\x8f";
    const struct {
        const char* what;
        std::vector<GridRun> runs;
        // With spacers set, a run counts wide cells without their spacers, so it can cover more
        // columns than its count: four cells of "a", han, "b", han fill six columns. With by_text
        // also set, a wide character makes its cell wide even where the run's entry is narrow.
        bool spacers, by_text;
        std::string cells;
        std::vector<AttrDef> attrs;
    } cases[] = {
        {"each wide cell takes two columns",
         {{1, 1, "a"}, {2, 2, han + heart}, {0, 1, "b"}},
         true,
         false,
         "a|" + han + "| |" + heart + "| |b",
         {red(), wide, spacer, wide, spacer, none}},
        {"a wide cell at the line's end loses its spacer",
         {{1, 5, "abcde"}, {2, 1, han}},
         true,
         false,
         "a|b|c|d|e|" + han,
         {red(), red(), red(), red(), red(), wide}},
        {"a row without the bit has every cell written",
         {{2, 2, han + " "}, {0, 1, "x"}},
         false,
         false,
         han + "| |x| | | ",
         {wide, wide, none, none, none, none}},
        {"a wide character makes its cell wide in a narrow run",
         {{1, 4, "a" + han + "b" + han}},
         true,
         true,
         "a|" + han + "| |b|" + han + "| ",
         {red(), red_wide, red_spacer, red(), red_wide, red_spacer}},
        {"a narrow character in a wide run stays wide by its entry",
         {{2, 2, "x" + han}, {1, 1, "y"}},
         true,
         true,
         "x| |" + han + "| |y| ",
         {wide, spacer, wide, spacer, red(), none}},
    };
    for (const auto& c : cases) {
        // The same model serves all cases; a row that starts at column 0 replaces the whole line,
        // the cells after its last run included.
        GridFrame f = frame(FrameKind::ScrolledRows, {row(0, c.runs)});
        // Appended after the default and red, so this entry has id 2.
        f.attrs.push_back(wide);
        f.rows[0].wide_spacers = c.spacers;
        f.rows[0].wide_by_text = c.by_text;
        model.apply(f);
        EXPECT_EQ(cells(model.screen()[0]), c.cells) << c.what;
        std::vector<AttrDef> attrs;
        // Texts alone cannot tell a spacer from a blank cell, as both read as a space; the
        // attributes can.
        for (const GridCell& cell : model.screen()[0].cells) attrs.push_back(cell.attr);
        EXPECT_EQ(attrs, c.attrs) << c.what;
    }
}

// A compact row that starts past column 0 leaves the cells before it as the
// line had them (the frame's scroll moves them first); in the other kinds
// the cells before a row's start are blank.
TEST_F(Model, CompactRowKeepsTheCellsBeforeItsStart) {
    model.apply(frame(FrameKind::Full, {row(0, {{1, 6, "abcdef"}}), row(1, {{0, 6, "uvwxyz"}})}));
    GridRow tail = row(0, {{0, 2, "ST"}});
    tail.start_column = 3;
    GridFrame f = frame(FrameKind::ScrolledRows, {tail});
    f.scroll = {0, 3, 1};
    model.apply(f);
    // The row covers columns 3 and 4. Column 5 held "z" and is now blank: the cells before a
    // compact row are kept, those after it are not.
    EXPECT_EQ(cells(model.screen()[0]), "u|v|w|S|T| ");
    EXPECT_EQ(model.screen()[0].cells[2].attr, AttrDef::default_attr());
    EXPECT_EQ(model.screen()[1], GridLine(6));

    // A start past the line's cells keeps the line whole.
    tail.start_column = 9;
    model.apply(frame(FrameKind::ScrolledRows, {tail}));
    EXPECT_EQ(cells(model.screen()[0]), "u|v|w|S|T| ");

    tail.start_column = 3;
    // The same row in a frame of another kind: "uvw" is lost, since such a row describes its whole
    // line.
    model.apply(frame(FrameKind::Rows, {tail}));
    EXPECT_EQ(cells(model.screen()[0]), " | | |S|T| ");
}

TEST_F(Model, EachFrameResolvesIdsAgainstItsOwnTable) {
    model.apply(frame(FrameKind::Full, {row(0, {{1, 6, "red"}}), row(1, {{1, 6, "red"}})}));
    GridFrame other = frame(FrameKind::Rows, {row(1, {{1, 6, "blue"}, {7, 0, ""}}), row(2, {{9, 6, "none"}})});
    other.attrs[1] = blue();
    model.apply(other);
    EXPECT_EQ(model.screen()[0].cells[0].attr, red());
    EXPECT_EQ(model.screen()[1].cells[0].attr, blue());
    // An id outside the table is the default attribute.
    EXPECT_EQ(model.screen()[2].cells[0].attr, AttrDef::default_attr());
    EXPECT_EQ(model.screen()[2].text(), "none  ");
}

TEST_F(Model, NewEpochEmptiesHistoryAndScreenFirst) {
    model.apply(frame(FrameKind::Full, {row(0, {{0, 6, "old"}}), row(1, {{0, 6, "old"}})}));
    model.apply(frame(FrameKind::History, {row(0, {{0, 6, "gone"}})}, -1));
    GridFrame next = frame(FrameKind::Rows, {row(1, {{0, 6, "new"}})});
    next.epoch = 2;
    model.apply(next);
    EXPECT_EQ(model.epoch(), 2u);
    EXPECT_TRUE(model.history().empty());
    EXPECT_EQ(model.screen()[0], GridLine(6));
    EXPECT_EQ(model.screen()[1].text(), "new   ");
}

TEST_F(Model, ViewportChangesKeepLinesUntilAFrameReplacesThem) {
    model.apply(frame(FrameKind::Full, {row(0, {{0, 6, "abcdef"}}), row(2, {{0, 6, "ghijkl"}})}));
    const std::uint64_t revision = model.revision();
    // Setting the size the model already has is no change, so the revision must stand still.
    model.resize_viewport(6, 3);
    EXPECT_EQ(model.revision(), revision);

    model.resize_viewport(4, 2);
    EXPECT_EQ(model.revision(), revision + 1);
    ASSERT_EQ(model.screen().size(), 2u);
    // The line still has its six cells at a width of four: resizing does not cut the text, and the
    // line changes when a frame next draws it.
    EXPECT_EQ(model.screen()[0].text(), "abcdef");
    model.resize_viewport(4, 4);
    EXPECT_EQ(model.screen()[2], GridLine(4));
    EXPECT_EQ(model.screen()[3], GridLine(4));
    model.apply(frame(FrameKind::Rows, {row(0, {{0, 4, "wxyz"}}), row(3, {{0, 4, "last"}})}));
    EXPECT_EQ(model.screen()[0].text(), "wxyz");
    EXPECT_EQ(model.screen()[3].text(), "last");
}

TEST_F(Model, CursorAndModeComeFromEveryFrame) {
    GridFrame f = frame(FrameKind::StateOnly, {});
    // Column, line, visibility and shape come first, and the mode is last.
    f.trailer = {4, 2, true, CursorShape::Underline, 3, 0x1012};
    model.apply(f);
    EXPECT_EQ(model.cursor_column(), 4);
    EXPECT_EQ(model.cursor_line(), 2);
    EXPECT_TRUE(model.cursor_visible());
    EXPECT_EQ(model.cursor_shape(), CursorShape::Underline);
    EXPECT_EQ(model.mode(), 0x1012u);
    // Even a frame that answers with history updates the cursor and the mode, so its trailer has
    // to be current.
    f.kind = FrameKind::History;
    f.trailer = {};
    f.trailer.cursor_visible = false;
    model.apply(f);
    EXPECT_FALSE(model.cursor_visible());
    EXPECT_EQ(model.mode(), 0u);

    // A frame of the mode alone, as when the screen is shown inverted,
    // keeps every line.
    model.apply(frame(FrameKind::Full, {row(0, {{1, 2, "hi"}})}));
    const std::vector<GridLine> before = model.screen();
    for (const std::uint32_t mode : {TerminalModeBits::ReverseVideo | TerminalModeBits::ShowCursor, 0u}) {
        // A frame of changed rows that names none: the mode is replaced, also by zero, and no line
        // is touched.
        GridFrame only = frame(FrameKind::Rows, {});
        only.trailer.mode = mode;
        model.apply(only);
        EXPECT_EQ(model.mode(), mode);
        EXPECT_EQ(model.screen(), before);
    }
}

TEST(GridModelBounds, ColumnsAndRowsStayWithinTheServersLimits) {
    GridModel m;
    // Both numbers fit their 16-bit fields but lie beyond the model's limits, and are cut to them.
    m.resize_viewport(60000, 60000);
    EXPECT_EQ(m.columns(), GridModel::kMaxColumns);
    EXPECT_EQ(m.rows(), GridModel::kMaxRows);
    m.resize_viewport(10, 2);
    // The frame's own width is held to the same limit, and so is the run of 65535 cells, so a
    // single frame cannot make a line longer than kMaxColumns.
    GridFrame wide = frame(FrameKind::Full, {row(0, {{1, 65535, "x"}})}, 0, 65535);
    m.apply(wide);
    EXPECT_EQ(m.columns(), GridModel::kMaxColumns);
    ASSERT_EQ(m.screen().size(), 2u);
    EXPECT_EQ(m.screen()[0].cells.size(), GridModel::kMaxColumns);
    EXPECT_EQ(m.screen()[0].cells[0].text, "x");
}

}  // namespace
}  // namespace vk::wire
