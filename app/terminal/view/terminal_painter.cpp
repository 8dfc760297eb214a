/*
 * Paints lines of terminal cells through a QPainter: the backgrounds first, then the glyphs with
 * their underlines and strikes, and the cursor on request. Block elements, box lines and the pause
 * symbol are drawn from geometry so that they fit the cell's pixels; other characters become
 * images kept in a cache. Cell size and line positions are measured on first use and kept until
 * the font style or scale changes or the font cache is cleared; the palette is kept until the
 * theme changes. Cell widths may be fractional, so horizontal edges are rounded by one shared
 * rule.
 */
#include "terminal/view/terminal_painter.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QString>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "terminal/core/buffer_line.h"

namespace vk::terminal::view {
namespace {

// layOutGlyph draws this symbol as kBlackCircle, while the cache key keeps the cell's own code
// point.
constexpr char32_t kRecordSymbol = 0x23FA;
constexpr char32_t kBlackCircle = 0x25CF;
// Underlines are drawn as lines of their own, not by the font.
constexpr std::uint32_t kGlyphFlags = CellFlags::bold | CellFlags::italic;

// Rectangles in fractions of the cell: left, top, right, bottom.
struct Fraction {
    double left, top, right, bottom;
};
// One or two rectangles make up a shape. The second serves shapes that one cannot cover: 0x259A is
// the upper left quarter plus the lower right one.
struct BlockElement {
    char32_t cp;
    Fraction a;
    std::optional<Fraction> b;
};

constexpr BlockElement kBlockElements[] = {
    {0x2580, {0, 0, 1, 0.5}, {}},
    {0x2581, {0, 0.875, 1, 1}, {}},
    {0x2582, {0, 0.75, 1, 1}, {}},
    {0x2583, {0, 0.625, 1, 1}, {}},
    {0x2584, {0, 0.5, 1, 1}, {}},
    {0x2585, {0, 0.375, 1, 1}, {}},
    {0x2586, {0, 0.25, 1, 1}, {}},
    {0x2587, {0, 0.125, 1, 1}, {}},
    {0x2588, {0, 0, 1, 1}, {}},
    {0x2589, {0, 0, 0.875, 1}, {}},
    {0x258A, {0, 0, 0.75, 1}, {}},
    {0x258B, {0, 0, 0.625, 1}, {}},
    {0x258C, {0, 0, 0.5, 1}, {}},
    {0x258D, {0, 0, 0.375, 1}, {}},
    {0x258E, {0, 0, 0.25, 1}, {}},
    {0x258F, {0, 0, 0.125, 1}, {}},
    {0x2590, {0.5, 0, 1, 1}, {}},
    {0x2594, {0, 0, 1, 0.125}, {}},
    {0x2595, {0.875, 0, 1, 1}, {}},
    {0x2596, {0, 0.5, 0.5, 1}, {}},
    {0x2597, {0.5, 0.5, 1, 1}, {}},
    {0x2598, {0, 0, 0.5, 0.5}, {}},
    {0x2599, {0, 0, 0.5, 0.5}, Fraction{0, 0.5, 1, 1}},
    {0x259A, {0, 0, 0.5, 0.5}, Fraction{0.5, 0.5, 1, 1}},
    {0x259B, {0, 0, 1, 0.5}, Fraction{0, 0.5, 0.5, 1}},
    {0x259C, {0, 0, 1, 0.5}, Fraction{0.5, 0.5, 1, 1}},
    {0x259D, {0.5, 0, 1, 0.5}, {}},
    {0x259E, {0.5, 0, 1, 0.5}, Fraction{0, 0.5, 0.5, 1}},
    {0x259F, {0.5, 0, 1, 0.5}, Fraction{0, 0.5, 1, 1}},
};

// The range test spares ordinary text the walk through the table. 0x2591 to 0x2593 pass it but
// have no entry, so they give null and are drawn by the font.
const BlockElement* findBlockElement(char32_t cp) {
    if (cp < 0x2580 || cp > 0x259F) return nullptr;
    for (const BlockElement& e : kBlockElements)
        if (e.cp == cp) return &e;
    return nullptr;
}

// Rounds outwards, so that a shape reaches the cell's edge pixels even when the cell starts
// between two pixels. The left half of a cell 8.4 wide at x 8.4 runs from 8.4 to 12.6 and fills
// pixels 8 to 12.
void fillFraction(QPainter& p, const Fraction& f, QPointF origin, QSizeF cell, QRgb color) {
    if (f.left >= f.right || f.top >= f.bottom) return;
    const int left = static_cast<int>(std::floor(origin.x() + f.left * cell.width()));
    const int top = static_cast<int>(std::floor(origin.y() + f.top * cell.height()));
    const int right = static_cast<int>(std::ceil(origin.x() + f.right * cell.width()));
    const int bottom = static_cast<int>(std::ceil(origin.y() + f.bottom * cell.height()));
    p.fillRect(QRect(left, top, right - left, bottom - top), QColor::fromRgba(color));
}

// Box drawing: lines from the cell's centre to the middle of its edges, so
// that neighbouring cells join; 0 none, 1 light, 2 heavy.
struct BoxArms {
    std::uint8_t left, right, up, down;
};
// The arms tell which edges a character touches: 0x250C has light arms to the right and down,
// which makes it an upper left corner.
struct BoxLine {
    char32_t cp;
    BoxArms arms;
};
constexpr BoxLine kBoxLines[] = {
    {0x2500, {1, 1, 0, 0}}, {0x2501, {2, 2, 0, 0}}, {0x2502, {0, 0, 1, 1}}, {0x2503, {0, 0, 2, 2}},
    {0x250C, {0, 1, 0, 1}}, {0x250F, {0, 2, 0, 2}}, {0x2510, {1, 0, 0, 1}}, {0x2513, {2, 0, 0, 2}},
    {0x2514, {0, 1, 1, 0}}, {0x2517, {0, 2, 2, 0}}, {0x2518, {1, 0, 1, 0}}, {0x251B, {2, 0, 2, 0}},
    {0x251C, {0, 1, 1, 1}}, {0x2523, {0, 2, 2, 2}}, {0x2524, {1, 0, 1, 1}}, {0x252B, {2, 0, 2, 2}},
    {0x252C, {1, 1, 0, 1}}, {0x2533, {2, 2, 0, 2}}, {0x2534, {1, 1, 1, 0}}, {0x253B, {2, 2, 2, 0}},
    {0x253C, {1, 1, 1, 1}}, {0x254B, {2, 2, 2, 2}}, {0x2574, {1, 0, 0, 0}}, {0x2575, {0, 0, 1, 0}},
    {0x2576, {0, 1, 0, 0}}, {0x2577, {0, 0, 0, 1}},
};
// The rounded corners: the arms they join.
constexpr BoxLine kBoxArcs[] = {
    {0x256D, {0, 1, 0, 1}}, {0x256E, {1, 0, 0, 1}}, {0x256F, {1, 0, 1, 0}}, {0x2570, {0, 1, 1, 0}}};

const BoxLine* findBox(char32_t cp, const BoxLine* begin, const BoxLine* end) {
    for (const BoxLine* b = begin; b != end; ++b)
        if (b->cp == cp) return b;
    return nullptr;
}

// The pixel column where a cell edge at `x` falls; backgrounds and the
// selection share it so that neighbouring cells meet without gaps.
int pixelEdge(double x) { return static_cast<int>(std::floor(x)); }

int colorType(std::uint32_t word) { return static_cast<int>((word & CellColor::typeMask) >> CellColor::typeShift); }

// A painter without a device counts as one device pixel per logical pixel.
double devicePixelRatio(const QPainter& p) { return p.device() ? p.device()->devicePixelRatioF() : 1.0; }

}  // namespace

bool isBlockElement(char32_t cp) { return findBlockElement(cp) != nullptr; }

// Returns false, with nothing painted, for a character in neither table; paintGlyph relies on that
// to fall back to the font. Straight lines are filled as whole pixels, rounded corners are stroked
// as a path.
bool paintBoxDrawing(QPainter& p, char32_t cp, QPointF origin, QSizeF cellSize, QRgb rgb, double lineWidth) {
    if (cp < 0x2500 || cp > 0x257F) return false;
    const BoxLine* line = findBox(cp, std::begin(kBoxLines), std::end(kBoxLines));
    const BoxLine* arc = line ? nullptr : findBox(cp, std::begin(kBoxArcs), std::end(kBoxArcs));
    if (!line && !arc) return false;
    // The cell's pixels, as a full block covers them.
    const int left = static_cast<int>(std::floor(origin.x()));
    const int top = static_cast<int>(std::floor(origin.y()));
    const int right = static_cast<int>(std::ceil(origin.x() + cellSize.width()));
    const int bottom = static_cast<int>(std::ceil(origin.y() + cellSize.height()));
    const int light = std::max(1, static_cast<int>(std::lround(lineWidth)));
    // A heavy line is one pixel more than twice the light one: light 1 gives 3, light 2 gives 5.
    // Weight 0 counts as light, so a character without vertical arms still gets a centre for its
    // horizontal ones to meet at.
    const auto thickness = [&](int weight) { return weight == 2 ? 2 * light + 1 : light; };
    // Where a line of thickness t starts, centred on the cell.
    const auto midX = [&](int t) { return static_cast<int>(std::floor(origin.x() + (cellSize.width() - t) / 2)); };
    const auto midY = [&](int t) { return static_cast<int>(std::floor(origin.y() + (cellSize.height() - t) / 2)); };
    const QColor color = QColor::fromRgba(rgb);
    if (line) {
        const BoxArms& a = line->arms;
        // The horizontal arms run to the far side of the vertical stroke and the other way round,
        // so corners have no notch. For 0x250C in a 10 by 20 cell at the origin with light 1, the
        // right arm fills x 4 to 9 in row 9 and the down arm fills rows 9 to 19 in column 4; both
        // cover the corner pixel.
        const int hx = midX(thickness(std::max(a.up, a.down)));
        const int vy = midY(thickness(std::max(a.left, a.right)));
        const int ht = thickness(std::max(a.up, a.down));
        const int vt = thickness(std::max(a.left, a.right));
        if (a.left) p.fillRect(QRect(left, midY(thickness(a.left)), hx + ht - left, thickness(a.left)), color);
        if (a.right) p.fillRect(QRect(hx, midY(thickness(a.right)), right - hx, thickness(a.right)), color);
        if (a.up) p.fillRect(QRect(midX(thickness(a.up)), top, thickness(a.up), vy + vt - top), color);
        if (a.down) p.fillRect(QRect(midX(thickness(a.down)), vy, thickness(a.down), bottom - vy), color);
        return true;
    }
    // A quarter circle between the two arms' edge midpoints.
    const BoxArms& a = arc->arms;
    // The middle of the stroke that a straight light line would fill, so an arc continues the line
    // in the next cell without a step.
    const double cx = midX(light) + light / 2.0;
    const double cy = midY(light) + light / 2.0;
    const double ex = a.left ? left : right;
    const double ey = a.up ? top : bottom;
    // The radius is the shorter way from the centre to an edge; the rest of the longer arm stays
    // straight. For 0x256D in a 10 by 20 cell with light 1 the centre is 4.5, 9.5 and the radius
    // 5.5: a straight piece goes from y 20 up to 15, then the curve ends at x 10.
    const double r = std::min(std::abs(ex - cx), std::abs(ey - cy));
    QPainterPath path(QPointF(cx, ey));
    path.lineTo(cx, cy + (a.up ? -r : r));
    path.quadTo(QPointF(cx, cy), QPointF(cx + (a.left ? -r : r), cy));
    path.lineTo(ex, cy);
    p.save();
    // Keeps the smoothed stroke out of the neighbouring cells. Intersecting leaves a clip the
    // caller has set in force.
    p.setClipRect(QRect(left, top, right - left, bottom - top), Qt::IntersectClip);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, light, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
    return true;
}

void paintBlockElement(QPainter& p, char32_t cp, QPointF origin, QSizeF cellSize, QRgb color) {
    const BlockElement* e = findBlockElement(cp);
    if (!e) return;
    fillFraction(p, e->a, origin, cellSize, color);
    if (e->b) fillFraction(p, *e->b, origin, cellSize, color);
}

// Two upright bars on whole pixels, at least one pixel wide. A 10 by 20 cell at the origin gets
// bars 2 wide and 9 high, at x 2 and x 6, starting at y 6.
void paintPause(QPainter& p, QPointF origin, QSizeF cellSize, QRgb color) {
    const double w = cellSize.width();
    const double h = cellSize.height();
    const double barWidth = std::clamp(std::round(0.2 * w), 1.0, w);
    const double barHeight = std::round(0.46 * h);
    const double left = std::round(origin.x() + 0.24 * w);
    const double top = std::round(origin.y() + (h - barHeight) / 2);
    const double gap = std::round(0.18 * w);
    for (int k = 0; k < 2; ++k) {
        const double x = left + k * (barWidth + gap);
        p.fillRect(QRectF(x, top, barWidth, barHeight), QColor::fromRgba(color));
    }
}

TerminalPainter::TerminalPainter(double textScaler, TerminalStyle style, theme::TerminalTheme theme)
    : style_(std::move(style)), textScaler_(textScaler), theme_(theme) {}

// Measurements do not depend on colours, so they stay. The palette is built from the theme and has
// to go with it.
void TerminalPainter::setTheme(const theme::TerminalTheme& theme) {
    if (theme == theme_) return;
    theme_ = theme;
    colorPalette_.reset();
    cache_.clear();
}

void TerminalPainter::setTextScaler(double scaler) {
    if (scaler == textScaler_) return;
    textScaler_ = scaler;
    clearFontCache();
}

void TerminalPainter::setTextStyle(const TerminalStyle& style) {
    if (style == style_) return;
    style_ = style;
    clearFontCache();
}

// Drops what was derived from the font. The empty cellSize_ makes ensureMeasured() work out the
// baseline and line positions again, so a change of font or scale must come through here.
void TerminalPainter::clearFontCache() {
    cellSize_.reset();
    for (auto& s : textStyles_) s.reset();
    cache_.clear();
}

// cellSize_ doubles as the mark that the baseline, line width and line positions are valid. Code
// that reads those fields needs this call, or cellSize(), before it.
void TerminalPainter::ensureMeasured() {
    if (cellSize_) return;
    const QFont font = style_.toTextStyle({}, textScaler_).font;
    const QFontMetricsF metrics(font);
    // The average over ten letters may be fractional and is not rounded here; rounding it would
    // shift the columns further with each cell along the line.
    const double width = metrics.horizontalAdvance(QStringLiteral("mmmmmmmmmm")) / 10;
    // The tiny subtraction absorbs floating point error: a product of 15.0000000002 gives 15
    // pixels, not 16. The height is a whole number, so rows meet on pixel edges.
    const double height = std::max(1.0, std::ceil(style_.fontSize * style_.height * textScaler_ - 1e-9));
    cellSize_ = QSizeF(width > 0 ? width : 1.0, height);
    // The extra height of the line goes above and below the glyphs in the
    // font's own proportion of ascent to descent.
    const double ascent = metrics.ascent();
    const double descent = metrics.descent();
    // With height 20, ascent 12 and descent 3 the baseline lies 16 pixels below the cell's top.
    baseline_ = ascent + descent > 0 ? std::round(height * ascent / (ascent + descent)) : height;
    lineWidth_ = std::max(1.0, std::round(metrics.lineWidth()));
    // Leaves room for the line's own width above the cell's bottom: height 20, baseline 16 and
    // width 1 allow at most 3. The inner maximum keeps the upper limit from falling below the
    // lower one, which std::clamp requires.
    underlinePos_ = std::clamp(std::round(metrics.underlinePos()), 1.0, std::max(1.0, height - baseline_ - lineWidth_));
    strikePos_ = std::max(1.0, std::round(metrics.strikeOutPos()));
}

QSizeF TerminalPainter::cellSize() {
    ensureMeasured();
    return *cellSize_;
}

double TerminalPainter::baseline() {
    ensureMeasured();
    return baseline_;
}

const ColorPalette& TerminalPainter::colorPalette() {
    if (!colorPalette_) colorPalette_ = PaletteBuilder(theme_).build();
    return *colorPalette_;
}

// Type 0 takes the caller's default, type 3 carries red, green and blue in the word itself, and
// the others index the palette. The caller passes the default because it differs between text and
// background.
QRgb TerminalPainter::resolveColor(std::uint32_t word, QRgb defaultColor) {
    switch (colorType(word)) {
        case 0: return defaultColor;
        case 3: return qRgb((word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF);
        default: {
            const std::uint32_t index = word & CellColor::valueMask;
            // The core stores SGR 38;5;n and 48;5;n within range, but a
            // cell word is only data: nothing past the palette is read.
            if (index >= kPaletteSize) return defaultColor;
            return colorPalette()[index];
        }
    }
}

// An inverted cell draws its text in its background colour. Faint comes after that choice, so it
// dims the colour that is really used for the text.
QRgb TerminalPainter::glyphColor(const CellData& cell) {
    QRgb color = inverted(cell) ? resolveColor(cell.background, theme_.background)
                                : resolveColor(cell.foreground, theme_.foreground);
    if (cell.flags & CellFlags::faint) color = faint(color);
    return color;
}

// The whole background goes first: a cell's fill reaches into the next cell, and glyph ink may
// too, so painting cell by cell could cover ink already drawn.
void TerminalPainter::paintLine(QPainter& p, QPointF offset, const BufferLine& line, int maxCells) {
    paintLineBackground(p, offset, line, maxCells);
    paintLineGlyphs(p, offset, line, maxCells);
}

void TerminalPainter::paintLineBackground(QPainter& p, QPointF offset, const BufferLine& line, int maxCells) {
    const QSizeF cell = cellSize();
    const int height = static_cast<int>(cell.height());
    const int top = static_cast<int>(std::floor(offset.y()));
    const int count = std::min(line.length(), maxCells);
    // Neighbouring cells of one colour become one rectangle; each cell's
    // rectangle reaches one pixel into the next so that no seam shows.
    int runLeft = 0, runRight = 0;
    QRgb runColor = 0;
    bool inRun = false;
    const auto flush = [&] {
        if (inRun) p.fillRect(QRect(runLeft, top, runRight - runLeft, height), QColor::fromRgba(runColor));
        inRun = false;
    };
    CellData data;
    for (int c = 0; c < count;) {
        line.getCellData(c, data);
        // A wide character takes two columns, and the step by span passes over the second so that
        // it is not painted by itself.
        const int span = data.width() == 2 ? 2 : 1;
        // What the screen's background already shows is not filled again.
        const bool inverse = inverted(data);
        const std::uint32_t word = inverse ? data.foreground : data.background;
        const QRgb fallback = inverse ? theme_.foreground : theme_.background;
        std::optional<QRgb> color;
        // A default colour is left out only when it equals the screen's background. An inverse
        // cell with default colours falls back to the theme's foreground, so it is filled while
        // the screen shows the theme's background.
        if (colorType(word) != 0 || fallback != screenBackground()) color = resolveColor(word, fallback);
        if (color) {
            const int left = pixelEdge(offset.x() + c * cell.width());
            // With cells 8.4 wide, cell 0 covers 0 to 9 and cell 1 starts at 8, so equal colours
            // grow into one rectangle from 0 to 17. With different colours the later fill covers
            // the extra pixel.
            const int right = pixelEdge(offset.x() + (c + span) * cell.width()) + 1;
            if (inRun && runColor == *color && left <= runRight) {
                runRight = right;
            } else {
                flush();
                inRun = true;
                runColor = *color;
                runLeft = left;
                runRight = right;
            }
        } else {
            flush();
        }
        c += span;
    }
    flush();
}

void TerminalPainter::paintLineGlyphs(QPainter& p, QPointF offset, const BufferLine& line, int maxCells) {
    const QSizeF cell = cellSize();
    const int count = std::min(line.length(), maxCells);
    const bool joinedAny = line.hasJoined();
    const double dpr = devicePixelRatio(p);
    // Neighbouring cells with the same lines under or through them get one
    // line each.
    constexpr std::uint32_t kLines = CellFlags::underline | CellFlags::strikethrough;
    struct {
        int from = 0, to = 0;
        std::uint32_t lines = 0;
        QRgb color = 0;
    } run;
    const auto flush = [&] {
        if (run.lines)
            paintDecorations(p, offset.x() + run.from * cell.width(), offset.x() + run.to * cell.width(), offset.y(),
                             run.lines & CellFlags::underline ? UnderlineStyle::Single : UnderlineStyle::None,
                             run.lines & CellFlags::strikethrough, run.color, run.color);
        run.lines = 0;
    };
    CellData data;
    for (int c = 0; c < count;) {
        line.getCellData(c, data);
        const int span = data.width() == 2 ? 2 : 1;
        // An empty cell gets no lines even when its flags ask for them; a space has a code point
        // and does.
        const std::uint32_t lines = data.codepoint() != 0 ? data.flags & kLines : 0;
        const QRgb color = data.codepoint() != 0 ? glyphColor(data) : 0;
        if (data.codepoint() != 0) {
            const QPointF origin(offset.x() + c * cell.width(), offset.y());
            paintGlyph(p, origin, data, joinedAny ? line.getJoined(c) : std::u32string_view{}, color, dpr);
        }
        // A run ends where the lines or their colour change, or where its last column does not
        // touch this cell. Cells 0 to 2 underlined in one colour make a run from 0 to 3; another
        // colour at cell 3 paints that run and opens a new one.
        if (lines != run.lines || (lines && color != run.color) || run.to != c) flush();
        if (lines) {
            if (!run.lines) run = {c, c, lines, color};
            run.to = c + span;
        }
        c += span;
    }
    // A run that reaches the end of the line has no later cell to end it.
    flush();
}

// Here the caller chooses the colour, where paintLineGlyphs takes it from the cell, so a glyph can
// be drawn again over a different background.
void TerminalPainter::paintCellGlyph(QPainter& p, QPointF origin, const CellData& cell, std::u32string_view joined,
                                     QRgb color) {
    if (cell.codepoint() != 0) paintGlyph(p, origin, cell, joined, color, devicePixelRatio(p));
}

// The drawn shapes are tried before the font and take no notice of bold, italic or joined
// characters; those matter in paintText alone.
void TerminalPainter::paintGlyph(QPainter& p, QPointF origin, const CellData& cell, std::u32string_view joined,
                                 QRgb color, double dpr) {
    const char32_t cp = cell.codepoint();
    if (cp == kPauseSymbol) {
        paintPause(p, origin, cellSize(), color);
    } else if (isBlockElement(cp)) {
        paintBlockElement(p, cp, origin, cellSize(), color);
    } else if (!paintBoxDrawing(p, cp, origin, cellSize(), color, lineWidth_)) {
        paintText(p, origin, cell, joined, color, dpr);
    }
}

void TerminalPainter::paintText(QPainter& p, QPointF origin, const CellData& cell, std::u32string_view joined,
                                QRgb color, double dpr) {
    const char32_t cp = cell.codepoint();
    // A space has no ink: nothing to look up.
    if (cp == U' ' && joined.empty()) return;

    const int cells = cell.width() == 2 ? 2 : 1;
    // The key has to hold whatever changes the image, the colour and device pixel ratio included,
    // or a cell would show another cell's picture. Underline and strikethrough are masked out:
    // they are painted separately, so such cells share the plain glyph's image.
    GlyphKey key{cp, {}, cell.flags & kGlyphFlags, color, cells, textScaler_, dpr};
    if (!joined.empty()) key.joined.assign(joined);
    const GlyphLayout* layout = cache_.getLayoutFromCache(key);
    if (!layout) layout = &layOutGlyph(key);
    if (layout->image.isNull()) return;
    // The cell's corner is rounded down as for the backgrounds, so a glyph keeps its place
    // relative to the fill behind it.
    p.drawImage(QPointF(pixelEdge(origin.x()) + layout->offset.x(), std::floor(origin.y()) + layout->offset.y()),
                layout->image);
}

const GlyphLayout& TerminalPainter::layOutGlyph(const GlyphKey& key) {
    // Bold counts 1 and italic 2, so the variants run from 0 to 3. The style of a variant is built
    // on first use and kept until the font cache is cleared.
    const int variant = ((key.flags & CellFlags::bold) ? 1 : 0) | ((key.flags & CellFlags::italic) ? 2 : 0);
    std::optional<TextStyle>& style = textStyles_[variant];
    if (!style)
        style = style_.toTextStyle({.color = {},
                                    .backgroundColor = {},
                                    .bold = (variant & 1) != 0,
                                    .italic = (variant & 2) != 0,
                                    .underline = false},
                                   textScaler_);
    // The colour goes into a copy, so the stored style serves glyphs of other colours too.
    TextStyle colored = *style;
    colored.color = QColor::fromRgba(key.color);
    const char32_t cp = key.codepoint;
    const char32_t shown = cp == kRecordSymbol ? kBlackCircle : cp;
    std::u32string text(1, shown);
    text.append(key.joined);
    const QString qtext = QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
    // This call also measures the font when needed, so it must stay ahead of the use of baseline_
    // below.
    const QSizeF size = cellSize();
    return cache_.performAndCacheLayout(
        qtext, colored, {size.width() * key.cells, static_cast<int>(size.height()), baseline_, key.devicePixelRatio},
        key);
}

void TerminalPainter::paintCursor(QPainter& p, QPointF offset, bool focused) {
    paintCursor(p, offset, focused, CursorShape::Block, 1, theme_.cursor);
}

// Unlike a background fill, the right edge gets no extra pixel, so the cursor stays off the next
// cell. A count below 1 is taken as one cell.
void TerminalPainter::paintCursor(QPainter& p, QPointF offset, bool focused, CursorShape shape, int cells, QRgb rgb) {
    const QSizeF cell = cellSize();
    const int left = pixelEdge(offset.x());
    const int right = pixelEdge(offset.x() + std::max(1, cells) * cell.width());
    const int top = static_cast<int>(std::floor(offset.y()));
    const QRect rect(left, top, right - left, static_cast<int>(cell.height()));
    const QColor color = QColor::fromRgba(rgb);
    const int bar = std::max(2, static_cast<int>(lineWidth_));
    switch (shape) {
        // QRect::bottom() is the last row inside the rectangle, hence the 1. In a cell of 20 rows
        // a bar of 2 covers rows 18 and 19.
        case CursorShape::Underline: p.fillRect(QRect(left, rect.bottom() + 1 - bar, rect.width(), bar), color); return;
        case CursorShape::Beam: p.fillRect(QRect(left, top, bar, rect.height()), color); return;
        case CursorShape::Block:
            if (focused) {
                p.fillRect(rect, color);
                return;
            }
            // An unfocused block leaves the switch and gets the same outline as HollowBlock, so
            // the text under it stays readable.
            break;
        case CursorShape::HollowBlock: break;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(color, 1));
    p.setBrush(Qt::NoBrush);
    // The half pixels put the centre of the one pixel pen on the outermost pixels, so the outline
    // lies wholly inside the cell.
    p.drawRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5));
    p.restore();
}

void TerminalPainter::paintDecorations(QPainter& p, double x0, double x1, double top, UnderlineStyle underline,
                                       bool strike, QRgb underlineColor, QRgb textColor) {
    ensureMeasured();
    // On the pixel columns of the cells' backgrounds, and no further.
    x0 = pixelEdge(x0);
    x1 = pixelEdge(x1);
    // Leaves before save(), so the early return has no painter state to restore.
    if (x1 <= x0) return;
    const double lw = lineWidth_;
    const double height = cellSize_->height();
    p.save();
    // Line ends and the curly wave cannot spill over the run's columns or its row.
    p.setClipRect(QRectF(x0, std::floor(top), x1 - x0, height), Qt::IntersectClip);
    const double baseline = std::floor(top) + baseline_;
    const double bottom = std::floor(top) + height - lw / 2;
    // y is the middle of the line, held back so that its lower half still fits. With height 20,
    // baseline 16, underline position 3 and width 1 both sides come to 19.5 below the row's top.
    const double y = std::min(baseline + underlinePos_ + lw / 2, bottom);
    const QColor color = QColor::fromRgba(underlineColor);
    const auto line = [&](double at, QList<qreal> dashes = {}) {
        QPen pen(color, lw, dashes.isEmpty() ? Qt::SolidLine : Qt::CustomDashLine, Qt::FlatCap);
        if (!dashes.isEmpty()) {
            pen.setDashPattern(dashes);
            double period = 0;
            for (qreal d : dashes) period += d * lw;
            // Patterns start on the grid, so neighbouring runs line up.
            pen.setDashOffset(std::fmod(x0, period) / lw);
        }
        p.setPen(pen);
        p.drawLine(QPointF(x0, at), QPointF(x1, at));
    };
    switch (underline) {
        case UnderlineStyle::None: break;
        case UnderlineStyle::Single: line(y); break;
        case UnderlineStyle::Double: {
            // Two lines with a line's width between them, moved up as far as
            // the cell's bottom needs.
            const double second = std::min(y + 2 * lw, bottom);
            line(second - 2 * lw);
            line(second);
            break;
        }
        case UnderlineStyle::Dotted: line(y, {1, 1}); break;
        case UnderlineStyle::Dashed: line(y, {3, 2}); break;
        case UnderlineStyle::Curly: {
            QPainterPath wave;
            const double amplitude = 1.5 * lw;
            // The middle is raised by the height of a bow so that the downward ones stay in the
            // cell: with width 1 and a limit of 19.5 it lies no lower than 18.
            const double mid = std::min(y, bottom - amplitude);
            const double half = 3 * lw;
            wave.moveTo(x0, mid);
            int k = 0;
            // A quadratic curve reaches half way to its control point, hence the doubled
            // amplitude. Even bows go up and odd ones down, and the last ends at x1 even when less
            // than a full bow fits.
            for (double x = x0; x < x1; x += half, ++k)
                wave.quadTo(x + half / 2, mid + (k % 2 ? amplitude : -amplitude) * 2, std::min(x + half, x1), mid);
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(color, lw));
            p.setBrush(Qt::NoBrush);
            p.drawPath(wave);
            p.restore();
            break;
        }
    }
    // The strike comes last, so it lies over the underline where they meet, and it has the text's
    // colour because an underline may have its own.
    if (strike) {
        p.setPen(QPen(QColor::fromRgba(textColor), lw));
        const double at = baseline - strikePos_ + lw / 2;
        p.drawLine(QPointF(x0, at), QPointF(x1, at));
    }
    p.restore();
}

}  // namespace vk::terminal::view
