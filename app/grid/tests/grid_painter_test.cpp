// Metrics, colours and the painter, drawn into images and looked at pixel
// by pixel.

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "grid/grid_cell_metrics.h"
#include "grid/grid_colors.h"
#include "grid/grid_model.h"
#include "grid/grid_painter.h"
#include "terminal/view/terminal_painter.h"
#include "theme/terminal_themes.h"
#include "wire/terminal_modes.h"

namespace vk::grid {
namespace {

using wire::AttrDef;
using wire::ColorTag;
using wire::GridColor;
namespace CF = wire::CellFlags;

// Colours are chosen so that a test can compare pixels exactly: black background, white text, and
// pure green and blue for cursor and selection. The loop gives the 16 slots values that stay
// within 0 to 255, for example (20, 10, 180) for slot 2.
theme::GridTheme testTheme() {
    theme::GridTheme t;
    t.background = qRgb(0, 0, 0);
    t.foreground = qRgb(255, 255, 255);
    t.cursor = qRgb(0, 255, 0);
    t.selection = qRgb(0, 0, 255);
    for (int i = 0; i < 16; ++i) t.ansi[static_cast<std::size_t>(i)] = qRgb(i * 10, i * 5, 200 - i * 10);
    // These slots replace the loop's values. Slot 1 is what the constant red below resolves to,
    // and slot 3 is looked up by index in the colour table test.
    t.ansi[1] = qRgb(255, 0, 0);
    t.ansi[3] = qRgb(255, 255, 0);
    t.ansi[11] = qRgb(255, 200, 0);
    t.fontFamily = QStringLiteral("DejaVu Sans Mono");
    t.fallbackFamilies = {QStringLiteral("IPAGothic")};
    return t;
}

// The foreground stays as AttrDef sets it, so a coloured background shows up without any change to
// the text colour.
AttrDef withFlags(std::uint32_t flags, GridColor bg = {ColorTag::DefaultBackground}) {
    AttrDef a;
    a.flags = flags;
    a.bg = bg;
    return a;
}
// A named colour rather than an RGB one, so the painter has to look it up in the theme, where slot
// 1 is (255, 0, 0).
const GridColor red{ColorTag::Named, {1, 0, 0}};

struct Cell {
    std::string text;
    AttrDef attr;
};

// One frame of these rows, a run per cell.
wire::GridFrame frameOf(int columns, const std::vector<std::vector<Cell>>& rows) {
    // Builds the frame with its own attribute table, which the runs refer to by position. Rows and
    // cells that are not given are simply absent from the frame, and several tests use that to
    // look at the empty part of the screen.
    wire::GridFrame f;
    f.kind = wire::FrameKind::Full;
    f.epoch = 1;
    f.columns = static_cast<std::uint16_t>(columns);
    f.attrs = {AttrDef::default_attr()};
    for (std::size_t y = 0; y < rows.size(); ++y) {
        wire::GridRow row{y, 0, {}};
        for (const Cell& c : rows[y]) {
            // Cells with equal attributes share one table entry. Taking the iterator that insert
            // returns matters, because the vector may have moved its storage and the subtraction
            // below needs a valid position. The position is sent as eight bits, so a test may use
            // at most 256 different attributes.
            auto it = std::find(f.attrs.begin(), f.attrs.end(), c.attr);
            if (it == f.attrs.end()) it = f.attrs.insert(f.attrs.end(), c.attr);
            row.runs.push_back({static_cast<std::uint8_t>(it - f.attrs.begin()), 1, c.text});
        }
        f.rows.push_back(row);
    }
    f.row_count = static_cast<std::uint16_t>(f.rows.size());
    return f;
}

// Each test calls show() to put cells in the model and then draw() to get an image. In between it
// may set painter fields such as topLine or the selection, which show() does not reset. The
// metrics and the cell painter are built from the same family, size and line height, so glyphs and
// cell edges agree.
class Painting : public ::testing::Test {
protected:
    Painting()
        : metrics(GridCellMetrics::measure(QStringLiteral("DejaVu Sans Mono"), 16, 1.25, theme.fallbackFamilies)),
          cellPainter(1.0,
                      GridCellMetrics::styleFor(QStringLiteral("DejaVu Sans Mono"), 16, 1.25, theme.fallbackFamilies),
                      theme::TerminalTheme{}) {}

    // The default trailer hides the cursor, so tests of text and colours have no cursor pixels to
    // allow for. Calling this again replaces the picture with a new full frame.
    void show(int columns, int rows, const std::vector<std::vector<Cell>>& cells,
              wire::GridFrameTrailer trailer = {0, 0, false}) {
        model.resizeViewport(columns, rows);
        wire::GridFrame f = frameOf(columns, cells);
        // A frame with the Hidden shape is thus also marked as having no visible cursor, whatever
        // the caller passed.
        trailer.cursor_visible = trailer.cursor_visible && trailer.cursor_shape != wire::CursorShape::Hidden;
        f.trailer = trailer;
        model.apply(f);
        painter.model = &model;
        painter.metrics = metrics;
        painter.theme = theme;
        painter.cells = &cellPainter;
        painter.visibleRows = rows;
        // Has to be read after apply(), since applying a frame raises the revision and the painter
        // would otherwise carry the number of the earlier picture.
        painter.revision = model.revision();
    }
    // A new QImage has undefined contents, so the pixel counts depend on paint() covering the
    // whole size it is given. RGB32 pixels read back as opaque, which lets them be compared
    // directly with qRgb values.
    QImage draw() const {
        QImage image(static_cast<int>(model.columns() * metrics.cellWidth),
                     static_cast<int>(painter.visibleRows * metrics.cellHeight), QImage::Format_RGB32);
        QPainter p(&image);
        painter.paint(p, QSizeF(image.size()));
        return image;
    }
    QRect cell(int column, int row, int span = 1) const {
        // Cell edges fall on the pixel column their left edge is in.
        const int left = static_cast<int>(std::floor(column * metrics.cellWidth));
        // The right edge is the next column's left edge, so neighbouring rectangles neither
        // overlap nor leave a gap. With a cell width of 9.6, column 0 covers pixels 0 to 8 and
        // column 1 covers 9 to 18, so widths may differ by one.
        const int right = static_cast<int>(std::floor((column + span) * metrics.cellWidth));
        return QRect(left, static_cast<int>(row * metrics.cellHeight), right - left,
                     static_cast<int>(metrics.cellHeight));
    }
    // Pixels of the rectangle that are not the background.
    static int ink(const QImage& image, QRect r, QRgb background = qRgb(0, 0, 0)) {
        int n = 0;
        // Clipped so that pixel() is not asked for a position outside the image. The two helpers
        // below do not clip, so their rectangles must lie inside it.
        r = r.intersected(image.rect());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) n += image.pixel(x, y) != background;
        return n;
    }
    static int count(const QImage& image, QRect r, QRgb color) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) n += image.pixel(x, y) == color;
        return n;
    }
    // The horizontal extent of the ink in a band of rows.
    static std::pair<int, int> inkColumns(const QImage& image, QRect band) {
        // A band without ink returns {INT_MAX, -1}, which would pass a check that the ink lies
        // within bounds. Callers therefore need to make sure first that there is ink.
        int lo = INT_MAX, hi = -1;
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x <= band.right(); ++x)
                if (image.pixel(x, y) != qRgb(0, 0, 0)) lo = std::min(lo, x), hi = std::max(hi, x);
        return {lo, hi};
    }

    // Members are initialised in the order they are declared, and the constructor reads
    // theme.fallbackFamilies for both metrics and cellPainter, so theme must stay first.
    theme::GridTheme theme = testTheme();
    GridCellMetrics metrics;
    terminal::view::TerminalPainter cellPainter;
    GridModel model;
    GridPainter painter;
};

TEST(GridCellMetricsTest, TheCellIsTheRawPanesCellAndGridSize) {
    // Both panes lay a session out in the same columns and rows.
    for (const double size : {11.0, 13.0, 16.0}) {
        for (const double height : {1.0, 1.2, 1.55}) {
            const GridCellMetrics grid = GridCellMetrics::measure(std::nullopt, size, height);
            terminal::view::TerminalPainter raw(1.0, GridCellMetrics::styleFor(std::nullopt, size, height), {});
            EXPECT_EQ(QSizeF(grid.cellWidth, grid.cellHeight), raw.cellSize()) << size << " " << height;
            // The height is rounded up to whole pixels: 13 at 1.2 is 15.6 and gives 16. The small
            // subtraction keeps a product that floating point puts just above a whole number from
            // gaining a pixel.
            EXPECT_EQ(grid.cellHeight, std::ceil(size * height - 1e-9));
            EXPECT_GT(grid.cellWidth, size / 3);
        }
    }

    // With cells of 8 by 16, 3 by 3 pixels hold no whole cell and are raised to 1 by 1. 20000 by
    // 20000 would be 2500 by 1250 and is held to 1000 each way, and 81 by 50 drops the partial
    // cells to give 10 by 3.
    GridCellMetrics m;
    m.cellWidth = 8;
    m.cellHeight = 16;
    EXPECT_EQ(m.gridSizeFor({3, 3}), QSize(1, 1));
    EXPECT_EQ(m.gridSizeFor({20000, 20000}), QSize(1000, 1000));
    EXPECT_EQ(m.gridSizeFor({81, 50}), QSize(10, 3));
}

TEST(GridColorsTest, ThemeNamedCubeGreyAndDirect) {
    const theme::GridTheme t = testTheme();
    // Indexes below 16 come from the theme, 16 to 231 from the colour cube and the rest from the
    // grey ramp. For 110, 110 - 16 = 94 = 2 * 36 + 3 * 6 + 4, so the levels are 2, 3 and 4, which
    // stand for 135, 175 and 215. For 255 the grey is 8 + 23 * 10 = 238.
    const struct {
        GridColor color;
        bool background;
        QColor want;
    } table[] = {
        {{ColorTag::DefaultForeground}, false, QColor(255, 255, 255)},
        {{ColorTag::DefaultBackground}, true, QColor(0, 0, 0)},
        {{ColorTag::Cursor}, false, QColor(0, 255, 0)},
        {{ColorTag::Named, {1, 0, 0}}, false, QColor(255, 0, 0)},
        {{ColorTag::Indexed, {3, 0, 0}}, true, QColor(255, 255, 0)},
        {{ColorTag::Indexed, {16, 0, 0}}, false, QColor(0, 0, 0)},
        {{ColorTag::Indexed, {196, 0, 0}}, false, QColor(255, 0, 0)},
        {{ColorTag::Indexed, {110, 0, 0}}, false, QColor(135, 175, 215)},
        {{ColorTag::Indexed, {232, 0, 0}}, false, QColor(8, 8, 8)},
        {{ColorTag::Indexed, {255, 0, 0}}, false, QColor(238, 238, 238)},
        {{ColorTag::Rgb, {1, 2, 3}}, false, QColor(1, 2, 3)},
    };
    for (const auto& row : table) EXPECT_EQ(colorOf(t, row.color, row.background), row.want) << row.want.name().toStdString();
}

TEST_F(Painting, InverseHiddenAndDim) {
    show(4, 1, {{{"A", withFlags(CF::Inverse)}, {"W", withFlags(CF::Hidden, red)}, {"B", withFlags(CF::Dim)}, {"B", {}}}});
    const QImage image = draw();
    const QRect inverse = cell(0, 0);
    // Foreground-coloured block with the letter in the background colour.
    EXPECT_GT(count(image, inverse, qRgb(255, 255, 255)), inverse.width() * inverse.height() / 2);
    EXPECT_GT(count(image, inverse, qRgb(0, 0, 0)), 5);
    // Hidden: its background and nothing else (the letters beside it may
    // touch its edge columns).
    const QRect hidden = cell(1, 0).adjusted(1, 0, -1, 0);
    EXPECT_EQ(count(image, hidden, qRgb(255, 0, 0)), hidden.width() * hidden.height());
    // Dim text is darker than plain text: no pixel at full brightness.
    EXPECT_GT(ink(image, cell(2, 0)), 10);
    EXPECT_EQ(count(image, cell(2, 0), qRgb(255, 255, 255)), 0);
    // The same letter without Dim does reach full white, so its absence in the dim cell comes from
    // the flag and not from smoothing of the glyph's edges.
    EXPECT_GT(count(image, cell(3, 0), qRgb(255, 255, 255)), 0);
}

TEST_F(Painting, ReverseVideoTogglesEveryCellsInverseAndFillsWithTheForeground) {
    AttrDef redText;
    redText.fg = red;
    wire::GridFrameTrailer trailer{0, 0, false};
    trailer.mode = wire::TerminalModeBits::ReverseVideo;
    // Four cells on a screen of five columns and two rows leave column 4 and the whole second row
    // without cells, which is where the fill is checked.
    show(5, 2, {{{"A", withFlags(CF::Inverse)}, {" ", withFlags(0, red)}, {" ", redText}, {"B", {}}}}, trailer);
    const QImage image = draw();
    const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
    const auto whole = [](QRect r) { return r.width() * r.height(); };
    // An inverse cell shows as a plain one: its letter on the background.
    EXPECT_GT(count(image, cell(0, 0), black), whole(cell(0, 0)) / 2);
    EXPECT_GT(count(image, cell(0, 0), white), 5);
    // A cell's own colours swap: the red background becomes the default
    // foreground, the red text's space a red block.
    const QRect redBackground = cell(1, 0).adjusted(1, 0, -1, 0);
    EXPECT_EQ(count(image, redBackground, white), whole(redBackground));
    const QRect redSpace = cell(2, 0).adjusted(1, 0, -1, 0);
    EXPECT_EQ(count(image, redSpace, qRgb(255, 0, 0)), whole(redSpace));
    // Plain text in the background colour on the foreground.
    EXPECT_GT(count(image, cell(3, 0), black), 5);
    EXPECT_GT(count(image, cell(3, 0), white), whole(cell(3, 0)) / 2);
    // Where no cell is, the screen is the foreground.
    const QRect empty = cell(4, 0).adjusted(1, 0, 0, 0);
    EXPECT_EQ(count(image, empty, white), whole(empty));
    EXPECT_EQ(count(image, cell(0, 1, 5), white), whole(cell(0, 1, 5)));

    // The same screen without the mode is drawn as it was.
    trailer.mode = 0;
    // The cells and the geometry are the same as before, so the rectangles above still apply and
    // any difference in the image comes from the mode alone.
    show(5, 2, {{{"A", withFlags(CF::Inverse)}, {" ", withFlags(0, red)}, {" ", redText}, {"B", {}}}}, trailer);
    const QImage normal = draw();
    EXPECT_EQ(count(normal, redBackground, qRgb(255, 0, 0)), whole(redBackground));
    EXPECT_EQ(count(normal, redSpace, black), whole(redSpace));
    EXPECT_EQ(count(normal, cell(0, 1, 5), black), whole(cell(0, 1, 5)));
}

TEST_F(Painting, EveryUnderlineKindIsDrawnAndToldApart) {
    // Spaces, so that only the decorations leave ink.
    const std::uint32_t kinds[] = {CF::Underline, CF::DoubleUnderline, CF::Undercurl, CF::DottedUnderline,
                                   CF::DashedUnderline, CF::Strikeout};
    std::vector<Cell> row;
    for (std::uint32_t k : kinds)
        for (int i = 0; i < 4; ++i) row.push_back({" ", withFlags(k)});
    // Six kinds of four cells each make 24 columns. The position of a kind in the list is its
    // position in shapes, so kind 2, the undercurl, covers columns 8 to 11.
    show(24, 1, {row});
    const QImage image = draw();
    struct Shape {
        int width = 0;       // of the four cells
        int inkRows = 0;     // rows with any ink
        int fullestRow = 0;  // the most ink in one row
        int pieces = 0;      // stretches of ink in that row
    };
    std::vector<Shape> shapes;
    for (int k = 0; k < 6; ++k) {
        const QRect r = cell(4 * k, 0, 4);
        Shape s;
        s.width = r.width();
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const int n = ink(image, QRect(r.left(), y, r.width(), 1));
            s.inkRows += n > 0;
            // Rows with any ink have been counted by now. The pieces are taken from the fullest
            // row only, and of equally full rows the first one counts.
            if (n <= s.fullestRow) continue;
            s.fullestRow = n;
            s.pieces = 0;
            // A piece begins at an inked pixel whose left neighbour is blank, so ink at 0, 2 and 4
            // makes three pieces. The first pixel of the group is tested before its neighbour is
            // read, which would lie outside the image for the first group.
            for (int x = r.left(); x <= r.right(); ++x)
                s.pieces += image.pixel(x, y) != qRgb(0, 0, 0) && (x == r.left() || image.pixel(x - 1, y) == qRgb(0, 0, 0));
        }
        shapes.push_back(s);
    }
    // Groups can differ by a pixel in width, so the limits on pieces are loose. For a width of 40,
    // dotted needs at least 18 pieces and dashed between 5 and 10.
    const int width = cell(0, 0, 4).width();
    EXPECT_EQ(shapes[0].fullestRow, shapes[0].width);  // solid
    EXPECT_EQ(shapes[0].inkRows, 1);
    EXPECT_EQ(shapes[1].inkRows, 2);  // double: two lines
    EXPECT_EQ(shapes[1].fullestRow, shapes[1].width);
    EXPECT_GE(shapes[2].inkRows, 3);  // undercurl: a wave
    EXPECT_GE(shapes[3].pieces, width / 2 - 2);  // dotted: a dot every other pixel
    EXPECT_GE(shapes[4].pieces, width / 8);      // dashed: fewer, longer pieces
    EXPECT_LE(shapes[4].pieces, width / 4);
    EXPECT_EQ(shapes[5].fullestRow, shapes[5].width);  // strike-through, away from the underlines
    EXPECT_EQ(shapes[5].inkRows, 1);
}

TEST_F(Painting, WideAndFallbackGlyphsStayOnTheirCells) {
    // Forty Japanese characters (from the fall-back font, two cells each),
    // a bar, a hundred letters and a bar. Each bar is drawn exactly as on a
    // row where nothing comes before it.
    std::vector<Cell> row, bars(182, Cell{" ", {}});
    // Each character takes its own cell and a spacer cell, so these fill columns 0 to 79. The
    // first bar is then in column 80, the letters in 81 to 180 and the second bar in 181.
    for (int i = 0; i < 40; ++i) {
        row.push_back({"\xe6\x97\xa5", withFlags(CF::WideChar)});
        row.push_back({" ", withFlags(CF::WideCharSpacer)});
    }
    row.push_back({"|", {}});
    for (int i = 0; i < 100; ++i) row.push_back({"M", {}});
    row.push_back({"|", {}});
    bars[80] = bars[181] = Cell{"|", {}};
    // If glyphs were placed by the advance of their font instead of by column, the error would add
    // up along the row and move the bars away from where the second picture has them.
    show(182, 1, {row});
    const QImage image = draw();
    show(182, 1, {bars});
    const QImage alone = draw();
    for (int column : {80, 181}) {
        const QRect c = cell(column, 0);
        // Two blank cells would also compare equal, so the bar has to be there first.
        EXPECT_GT(ink(alone, c), 5);
        EXPECT_EQ(image.copy(c), alone.copy(c)) << column;
    }
    // Each Japanese character's ink lies within its two cells.
    for (int i : {0, 39}) {
        const QRect two = cell(2 * i, 0, 2);
        EXPECT_GT(ink(image, two), 20);
        // The band is two pixels wider than the cells so that ink spilling over is seen. For the
        // first character it is not widened to the left, because that would leave the image. Ink
        // of a neighbour in those two pixels fails the check as well.
        const auto [a, b] = inkColumns(image, two.adjusted(i ? -2 : 0, 0, 2, 0));
        EXPECT_GE(a, two.left()) << i;
        EXPECT_LE(b, two.right()) << i;
    }
}

TEST_F(Painting, CursorShapesAndNoCursorInTheHistory) {
    const struct {
        wire::CursorShape shape;
        int minimum, maximum;  // cursor-coloured pixels, as a share of the cell in percent
    } shapes[] = {
        {wire::CursorShape::Underline, 1, 20},
        {wire::CursorShape::Beam, 1, 40},
        {wire::CursorShape::HollowBlock, 10, 60},
        {wire::CursorShape::Hidden, 0, 0},
    };
    for (const auto& s : shapes) {
        show(3, 2, {}, {1, 1, true, s.shape, 0, 0});
        const QImage image = draw();
        const QRect c = cell(1, 1);
        const int area = c.width() * c.height();
        const int green = count(image, c, qRgb(0, 255, 0));
        // Both sides are multiplied out instead of dividing, so a thin cursor is not rounded down
        // to zero percent.
        EXPECT_GE(green * 100, s.minimum * area) << static_cast<int>(s.shape);
        EXPECT_LE(green * 100, s.maximum * area) << static_cast<int>(s.shape);
    }
    show(3, 2, {}, {1, 1, true, wire::CursorShape::Block, 0, 0});
    EXPECT_GT(ink(draw(), cell(1, 1)), cell(1, 1).width() * cell(1, 1).height() / 2);
    painter.topLine = -1;
    EXPECT_EQ(ink(draw(), QRect(QPoint(0, 0), draw().size())), 0);
}

TEST_F(Painting, SelectionIsTheSameWhicheverWayItWasDragged) {
    show(12, 4, {{{"a", {}}, {"b", {}}}, {{"c", {}}}});
    // A GridPoint is the line and then the column, while cell() takes the column first.
    painter.selectionAnchor = GridPoint{2, 3};
    painter.selectionEnd = GridPoint{0, 5};
    const QImage backwards = draw();
    painter.selectionAnchor = GridPoint{0, 5};
    painter.selectionEnd = GridPoint{2, 3};
    EXPECT_EQ(draw(), backwards);
    // From column 5 of line 0 to the end of line 0, all of line 1, line 2
    // up to column 3.
    EXPECT_EQ(ink(backwards, cell(4, 0)), 0);
    EXPECT_EQ(ink(backwards, cell(5, 0)), cell(5, 0).width() * cell(5, 0).height());
    EXPECT_GT(ink(backwards, cell(0, 1)), 0);
    EXPECT_GT(ink(backwards, cell(3, 2)), 0);
    EXPECT_EQ(ink(backwards, cell(4, 2)), 0);
    EXPECT_EQ(ink(backwards, cell(0, 3)), 0);
}

TEST_F(Painting, SearchHitsAndTheCurrentOne) {
    show(10, 1, {});
    // A hit is a line, a first column and the column after its last, unlike the selection, whose
    // end is included. {0, 1, 3} marks columns 1 and 2, and columns 3 to 5 stay blank up to the
    // next hit.
    painter.highlights = {{0, 1, 3}, {0, 6, 8}};
    painter.currentHighlight = 1;
    const QImage image = draw();
    EXPECT_EQ(ink(image, cell(0, 0)), 0);
    EXPECT_EQ(ink(image, cell(1, 0, 2)), cell(1, 0, 2).width() * cell(1, 0, 2).height());
    // The hit at index 1, from column 6, is the current one and must differ in colour from the
    // other.
    EXPECT_NE(image.pixel(cell(1, 0).center()), image.pixel(cell(6, 0).center()));
    EXPECT_EQ(ink(image, cell(3, 0, 3)), 0);
}

TEST_F(Painting, RepaintOnlyWhenSomethingShownChanged) {
    show(4, 2, {});
    GridPainter same = painter;
    EXPECT_FALSE(same.shouldRepaint(painter));
    // Changes one field of a fresh copy and asks the copy whether it must be painted again after
    // the original, so each line below tests a single field.
    const auto changed = [&](auto&& change) {
        GridPainter p = painter;
        change(p);
        return p.shouldRepaint(painter);
    };
    EXPECT_TRUE(changed([](GridPainter& p) { ++p.revision; }));
    EXPECT_TRUE(changed([](GridPainter& p) { p.topLine = -3; }));
    EXPECT_TRUE(changed([](GridPainter& p) { p.selectionEnd = GridPoint{0, 1}; }));
    // The cursor colour counts even though this frame's cursor is invisible.
    EXPECT_TRUE(changed([](GridPainter& p) { p.theme.cursor = qRgb(1, 1, 1); }));
    EXPECT_TRUE(changed([](GridPainter& p) { p.metrics.cellWidth += 1; }));
    EXPECT_TRUE(changed([](GridPainter& p) { p.preedit = QStringLiteral("x"); }));
    // The painter was given no selection here, so its colour appears nowhere in the picture and a
    // new one needs no repaint.
    EXPECT_FALSE(changed([](GridPainter& p) { p.theme.selection = qRgb(1, 1, 1); }));
}

}  // namespace
}  // namespace vk::grid
