/*
 * Fits a terminal's buffer into a pixel box and paints it, keeping a record of what the screen
 * shows so that later paints can be limited to what changed. Changes of size, font or terminal go
 * through layout(), which derives columns and rows, resizes the terminal and bounds the scroll
 * offset. takeDirtyRegion() compares fresh row states with the record and returns what to repaint;
 * paint() draws and then updates the record. Both refresh selection_ first, because rowState()
 * reads it.
 */
#include "terminal/view/render_terminal.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include "terminal/core/buffer.h"
#include "terminal/core/terminal.h"
#include "terminal/view/terminal_controller.h"

namespace vk::terminal::view {
namespace {

int truncate(double v) { return static_cast<int>(v); }

}  // namespace

RenderTerminal::RenderTerminal(double textScaler, const TerminalStyle& style, const theme::TerminalTheme& theme)
    : painter_(textScaler, style, theme) {}

void RenderTerminal::setTerminal(Terminal* terminal) {
    if (terminal == terminal_) return;
    terminal_ = terminal;
    painted_.valid = false;
    // layout() resizes a terminal only when the cell count changes, so a new one in an unchanged
    // box has to be given the known size here.
    applySize();
    layout();
}

// The record stays valid: the selection is part of each row's state, so a different one shows up
// in the comparison.
void RenderTerminal::setController(TerminalController* controller) { controller_ = controller; }

void RenderTerminal::setSize(QSize size) {
    if (size == size_) return;
    size_ = size;
    layout();
}

void RenderTerminal::setTextStyle(const TerminalStyle& style) {
    if (style == painter_.textStyle()) return;
    painter_.setTextStyle(style);
    painted_.valid = false;
    layout();
}

void RenderTerminal::setTextScaler(double scaler) {
    if (scaler == painter_.textScaler()) return;
    painter_.setTextScaler(scaler);
    painted_.valid = false;
    layout();
}

// Colours do not change the cell size, so no layout is needed, but each painted row is out of
// date.
void RenderTerminal::setTheme(const theme::TerminalTheme& theme) {
    if (theme == painter_.theme()) return;
    painter_.setTheme(theme);
    painted_.valid = false;
}

void RenderTerminal::clearFontCache() {
    // The metrics may come out differently once the fonts are loaded again, hence the new layout.
    painter_.clearFontCache();
    painted_.valid = false;
    layout();
}

void RenderTerminal::applySize() {
    // lastSize_ stays empty until a layout has found a box larger than a cell; before that there
    // is no size to pass on.
    if (!terminal_ || !lastSize_) return;
    const QSizeF cell = painter_.cellSize();
    terminal_->resize(lastSize_->columns, lastSize_->rows, static_cast<int>(std::lround(cell.width())),
                      static_cast<int>(std::lround(cell.height())));
}

void RenderTerminal::layout() {
    if (!terminal_) return;
    const QSizeF cell = painter_.cellSize();
    const double width = size_.width();
    const double height = size_.height();
    if (width > cell.width() || height > cell.height()) {
        // With cells of 8 by 16, a box of 744 by 250 gives 93 columns and 15 rows; the 10 pixels
        // left over hold no row.
        const TerminalSize cells{truncate(width / cell.width()), truncate(height / cell.height())};
        if (cells != lastSize_) {
            // Stored before the resize, because its callback may come back into this class: a
            // nested layout() then finds the size unchanged and does not resize again, and
            // setTerminal() has the new size to apply.
            lastSize_ = cells;
            Terminal* const sized = terminal_;
            applySize();
            // The size callback may have handed the view another terminal;
            // that one was sized when it came.
            if (terminal_ != sized) return;
        }
    }
    // Read after the resize, which may change the number of lines. With 100 lines of 16 pixels and
    // a viewport of 250 the extent is 1350; a buffer shorter than the viewport gives 0.
    const double terminalHeight = terminal_->buffer().height() * cell.height();
    maxScrollExtent_ = std::max(0.0, terminalHeight - viewportDimension());
    // While stuck, the view follows new output. Otherwise the offset stays where the user left it,
    // unless the content shrank below it; then it goes to the end and sticks again.
    if (stickToBottom_) {
        scrollOffset_ = maxScrollExtent_;
    } else if (scrollOffset_ > maxScrollExtent_) {
        scrollOffset_ = maxScrollExtent_;
        stickToBottom_ = true;
    }
}

void RenderTerminal::setScrollOffset(double offset) {
    // Brings the extent up to date first, since output may have arrived since the last layout.
    layout();
    // Whole pixels, as geometry() cuts the offset to an integer and would otherwise disagree with
    // the cursor and mouse positions.
    scrollOffset_ = std::clamp(std::round(offset), 0.0, maxScrollExtent_);
    stickToBottom_ = maxScrollExtent_ <= scrollOffset_;
}

void RenderTerminal::scrollToBottom() {
    stickToBottom_ = true;
    layout();
}

double RenderTerminal::screenTop() {
    if (!terminal_) return 0;
    // Zero when the screen's first row is at the top of the box, and larger the further the view
    // is scrolled back.
    return terminal_->buffer().scrollBack() * painter_.cellSize().height() - scrollOffset_;
}

QPointF RenderTerminal::cursorOffset() {
    if (!terminal_) return {};
    const Buffer& buffer = terminal_->buffer();
    const QSizeF cell = painter_.cellSize();
    // The cursor row counts from the top of the screen, so the scrollback is added to get a buffer
    // line. The result may lie outside the box when the view is scrolled.
    return QPointF(buffer.cursorX() * cell.width(),
                   (buffer.scrollBack() + buffer.cursorY()) * cell.height() - scrollOffset_);
}

// With cells of 8 by 16 and a scroll offset of 160, the position (20, 40) is column 2, line (40 +
// 160) / 16 = 12. Positions outside the box go to the nearest cell, so a drag may leave it. The
// terminal must have at least one column and one line.
CellOffset RenderTerminal::getCellOffset(QPointF position) {
    if (!terminal_) return {};
    const QSizeF cell = painter_.cellSize();
    const int column = std::clamp(truncate(position.x() / cell.width()), 0, terminal_->viewWidth() - 1);
    const int line =
        std::clamp(truncate((position.y() + scrollOffset_) / cell.height()), 0, terminal_->buffer().height() - 1);
    return CellOffset{column, line};
}

bool RenderTerminal::mouseEvent(TerminalMouseButton button, TerminalMouseButtonState state, QPointF position) {
    if (!terminal_) return false;
    const CellOffset cell = getCellOffset(position);
    // The terminal counts mouse rows from the top of its screen; over the scrollback there is no
    // such row, and the event is left to the caller.
    const int row = cell.y - terminal_->buffer().scrollBack();
    if (row < 0) return false;
    return terminal_->mouseInput(button, state, CellOffset{cell.x, row});
}

void RenderTerminal::selectWord(QPointF p, std::optional<QPointF> q) {
    if (!terminal_ || !controller_) return;
    Buffer& buffer = terminal_->buffer();
    // With two points the selection runs over both words and everything between them. If either
    // point has no word, the selection stays as it was.
    std::optional<BufferRangeLine> word = buffer.getWordBoundary(getCellOffset(p));
    if (!word) return;
    if (q) {
        const std::optional<BufferRangeLine> other = buffer.getWordBoundary(getCellOffset(*q));
        if (!other) return;
        word = word->merge(*other);
    }
    controller_->setSelection(buffer.createAnchorFromOffset(word->begin), buffer.createAnchorFromOffset(word->end),
                              SelectionMode::line);
}

void RenderTerminal::selectCharacters(QPointF p, std::optional<QPointF> q) {
    if (!terminal_ || !controller_) return;
    Buffer& buffer = terminal_->buffer();
    const CellOffset a = getCellOffset(p);
    // The end column is exclusive, so without a second point the range is empty. A drag from
    // column 2 to column 5 ends at 6 and takes in four cells.
    CellOffset b = q ? getCellOffset(*q) : a;
    // Dragging rightwards takes in the cell under the pointer.
    if (q && b.x >= a.x) b.x += 1;
    controller_->setSelection(buffer.createAnchorFromOffset(a), buffer.createAnchorFromOffset(b));
}

bool RenderTerminal::reverseVideo() const { return terminal_ && terminal_->reverseVideoMode(); }

QRgb RenderTerminal::screenBackground() const {
    return reverseVideo() ? painter_.theme().foreground : painter_.theme().background;
}

RenderTerminal::Geometry RenderTerminal::geometry() {
    Geometry g;
    g.box = size_;
    g.cell = painter_.cellSize();
    if (!terminal_) return g;
    const int h = static_cast<int>(g.cell.height());
    const int n = terminal_->buffer().height();
    const int offset = static_cast<int>(scrollOffset_);
    g.firstLine = std::clamp(offset / h, 0, n - 1);
    const int last = std::clamp((offset + size_.height()) / h, 0, n - 1);
    g.rowCount = last - g.firstLine + 1;
    g.firstTop = g.firstLine * h - offset;
    return g;
}

int RenderTerminal::maxCells() {
    // Cells past the box's right edge never show.
    return static_cast<int>(std::ceil(size_.width() / painter_.cellSize().width())) + 1;
}

QRect RenderTerminal::rowRect(const Geometry& g, int slot) const {
    const int h = static_cast<int>(g.cell.height());
    return QRect(0, g.firstTop + slot * h, g.box.width(), h);
}

// Collects what decides how a row looks: cells, joined characters, cursor and selection. Two equal
// states are taken to mean equal pixels, so anything new that affects the drawing of a row has to
// be added here, or changes to it will not be repainted. Needs a terminal and a current
// selection_.
void RenderTerminal::rowState(int line, RowState& out) {
    const Buffer& buffer = terminal_->buffer();
    const BufferLine& l = buffer.lines()[line];
    const int count = std::min(l.length(), maxCells());
    out.words.resize(static_cast<std::size_t>(count) * kCellWords);
    CellData data;
    for (int c = 0; c < count; ++c) {
        l.getCellData(c, data);
        std::uint32_t* w = &out.words[static_cast<std::size_t>(c) * kCellWords];
        w[kCellForeground] = data.foreground;
        w[kCellBackground] = data.background;
        w[kCellAttributes] = data.flags;
        w[kCellContent] = data.content;
    }
    out.joinedColumns.clear();
    out.joined.clear();
    if (l.hasJoined()) {
        for (int c = 0; c < count; ++c) {
            const std::u32string_view j = l.getJoined(c);
            if (j.empty()) continue;
            // Column and length are stored beside the text; without them, the same characters
            // joined to other cells would compare equal.
            out.joinedColumns.push_back(c);
            out.joinedColumns.push_back(static_cast<int>(j.size()));
            out.joined.append(j);
        }
    }

    out.cursorColumn = -1;
    out.cursorFilled = false;
    out.cursorGlyph = false;
    const bool composing = !composingText_.isEmpty();
    // A composition shows the cursor even when the program has hidden it.
    if (line == buffer.scrollBack() + buffer.cursorY() && (terminal_->cursorVisibleMode() || composing)) {
        out.cursorColumn = buffer.cursorX();
        // Over a composition only the outline, so that the cursor does not
        // hide the composition's first character.
        out.cursorFilled = focused_ && !composing;
        out.cursorGlyph = out.cursorFilled;
    }

    out.selectionStart = out.selectionEnd = 0;
    if (selection_ && line >= selection_->begin.y && line <= selection_->end.y) {
        out.selectionStart = line == selection_->begin.y ? selection_->begin.x : 0;
        out.selectionEnd = line == selection_->end.y ? selection_->end.x : terminal_->viewWidth();
        // An empty span is always stored as 0, 0, so that it compares equal to a row with no
        // selection.
        if (out.selectionEnd <= out.selectionStart) out.selectionStart = out.selectionEnd = 0;
    }
}

RenderTerminal::Composition RenderTerminal::composition(const Geometry& g) {
    Composition c;
    // Valid with an empty text means that no composition shows; a composition that is not valid
    // means that what shows is unknown.
    c.valid = true;
    if (!terminal_ || composingText_.isEmpty()) return c;
    // Shown only while the cursor's line is.
    const Buffer& buffer = terminal_->buffer();
    const int cursorLine = buffer.scrollBack() + buffer.cursorY();
    if (cursorLine < g.firstLine || cursorLine >= g.firstLine + g.rowCount) return c;
    c.text = composingText_;
    c.at = cursorOffset();
    c.color = painter_.resolveColor(terminal_->cursorStyle().foreground, painter_.theme().foreground);
    return c;
}

// Reports what has to be repainted since the last paint. When scrollRows is set, the record has
// already been moved up by that many rows, so the caller must move the pixels to match before
// painting; calling this and dropping the result would leave the record wrong.
DirtyRegion RenderTerminal::takeDirtyRegion() {
    layout();
    if (!terminal_) return {};
    const Geometry g = geometry();
    // Inverting the screen changes every pixel but no cell.
    if (!painted_.valid || !painted_.geometry.samePlace(g) || painted_.reverseVideo != reverseVideo())
        return DirtyRegion{true, {}};

    selection_.reset();
    // A selection dragged backwards has its end before its start; rowState() relies on begin
    // coming first.
    if (controller_)
        if (auto s = controller_->selection()) selection_ = s->normalized();
    DirtyRegion dirty;
    current_.resize(static_cast<std::size_t>(g.rowCount));
    for (int slot = 0; slot < g.rowCount; ++slot) rowState(g.firstLine + slot, current_[static_cast<std::size_t>(slot)]);
    // Output that scrolled the screen: the rows already painted move up
    // with their pixels, and only what is new is painted.
    const bool composing = painted_.composition.valid && !painted_.composition.text.isEmpty();
    // The row states do not include the composition, so moving the pixels would carry it along
    // unnoticed.
    if (!composing) {
        dirty.scrollRows = scrolledRows();
        if (dirty.scrollRows > 0) {
            auto& rows = painted_.rows;
            // With five rows and a scroll of 2, the records of rows 2, 3 and 4 move to 0, 1 and 2.
            // Rows 3 and 4 become unknown and so count as dirty below.
            std::rotate(rows.begin(), rows.begin() + dirty.scrollRows, rows.end());
            std::fill(rows.end() - dirty.scrollRows, rows.end(), std::nullopt);
        }
    }
    for (int slot = 0; slot < g.rowCount; ++slot) {
        const std::optional<RowState>& was = painted_.rows[static_cast<std::size_t>(slot)];
        if (!was || !(*was == current_[static_cast<std::size_t>(slot)])) dirty.rows += rowRect(g, slot);
    }
    // The composition may wrap onto every row below the cursor.
    const Composition now = composition(g);
    const Composition& was = painted_.composition;
    if (!(now == was))
        if (const std::optional<int> top = compositionTop(was, now))
            dirty.rows += QRect(0, *top, g.box.width(), g.box.height() - *top);
    return dirty;
}

// The top of the area that the old or the new composition touches: 0 when the old one is unknown,
// nothing when neither has text. With the old one at y 48 and the new one at 16 it is 16.
std::optional<int> RenderTerminal::compositionTop(const Composition& was, const Composition& now) {
    if (!was.valid) return 0;
    std::optional<double> top;
    if (!was.text.isEmpty()) top = was.at.y();
    if (!now.text.isEmpty()) top = std::min(top.value_or(now.at.y()), now.at.y());
    if (!top) return std::nullopt;
    return static_cast<int>(std::floor(std::max(0.0, *top)));
}

// Finds how far the painted rows moved up, as the shift under which most of them equal the current
// ones. When one line is added to a full screen of 24 different rows, a shift of 1 matches 23
// rows. Returns 0 when staying in place is as good.
int RenderTerminal::scrolledRows() const {
    const auto& was = painted_.rows;
    const int n = static_cast<int>(current_.size());
    const auto matches = [&](int shift) {
        int m = 0;
        for (int s = 0; s + shift < n; ++s) {
            const std::optional<RowState>& w = was[static_cast<std::size_t>(s + shift)];
            // A row whose painted state is unknown never counts as a match.
            if (w && *w == current_[static_cast<std::size_t>(s)]) ++m;
        }
        return m;
    };
    int best = 0;
    int bestMatches = matches(0);
    // With half the rows or more still in place, repainting the others is enough and the search is
    // skipped.
    if (bestMatches * 2 >= n) return 0;
    for (int shift = 1; shift < n; ++shift) {
        // Only shifts that put a painted row where it now belongs.
        const std::optional<RowState>& w = was[static_cast<std::size_t>(shift)];
        if (!w || !(*w == current_[0])) continue;
        const int m = matches(shift);
        // Strictly more, so that among equal shifts the smallest wins.
        if (m > bestMatches) {
            best = shift;
            bestMatches = m;
        }
    }
    return best;
}

// Tells how much of the visible part of an area a paint reaches. Hidden parts do not count against
// it, so a row half covered by another widget is whole once its open half is painted.
RenderTerminal::Coverage RenderTerminal::coverage(const QRegion& region, const QRegion& hidden,
                                                  const QRect& area) const {
    const QRegion seen = QRegion(area.intersected(QRect(QPoint(0, 0), size_))).subtracted(hidden);
    const QRegion painted = region.intersected(seen);
    if (painted.isEmpty()) return Coverage::none;
    return painted == seen ? Coverage::whole : Coverage::part;
}

void RenderTerminal::paint(QPainter& p, const QRegion& region, const QRegion& hidden, bool onScreen) {
    layout();
    if (!terminal_) return;
    const Geometry g = geometry();
    Painted elsewhere;
    // A picture leaves the record of the screen as it is.
    Painted& painted = onScreen ? painted_ : elsewhere;
    // Set for each paint, pictures included, since the painter keeps no link to the terminal's
    // mode here.
    painter_.setReverseVideo(reverseVideo());
    // The same test as in takeDirtyRegion(). Starting with unknown rows means that those a partial
    // paint misses are still reported dirty afterwards.
    if (!painted.valid || !painted.geometry.samePlace(g) || painted.reverseVideo != reverseVideo()) {
        painted.valid = true;
        painted.reverseVideo = reverseVideo();
        painted.geometry = g;
        painted.rows.assign(static_cast<std::size_t>(g.rowCount), std::nullopt);
        painted.composition = Composition{};
    }

    selection_.reset();
    if (controller_)
        if (auto s = controller_->selection()) selection_ = s->normalized();

    p.save();
    // Intersecting keeps a clip the caller has set.
    p.setClipRect(QRect(QPoint(0, 0), size_), Qt::IntersectClip);
    std::vector<int> cursorSlots;
    for (int slot = 0; slot < g.rowCount; ++slot) {
        const QRect rect = rowRect(g, slot);
        if (!region.intersects(rect)) continue;
        RowState state;
        rowState(g.firstLine + slot, state);
        paintRow(p, g, slot, state);
        // Cursors wait until the composition is drawn, whose filled background would otherwise
        // cover them.
        if (state.cursorColumn >= 0) cursorSlots.push_back(slot);
        // Only a row painted whole is known to show its state.
        std::optional<RowState>& record = painted.rows[static_cast<std::size_t>(slot)];
        switch (coverage(region, hidden, rect)) {
            case Coverage::none: break;
            case Coverage::whole: record = std::move(state); break;
            // The row now mixes old and new pixels; forgetting its state makes the next
            // takeDirtyRegion() report it.
            case Coverage::part: record.reset(); break;
        }
    }

    const Composition c = composition(g);
    if (!c.text.isEmpty()) paintComposition(p, c);
    // What is seen of a composition, the one shown before or the one now,
    // is known only where every row it may reach was painted.
    if (const std::optional<int> top = compositionTop(painted.composition, c); !top) {
        // Neither the old nor the new composition has text, so there are no pixels to account for.
        painted.composition = c;
    } else {
        const QRect below(0, *top, size_.width(), size_.height());
        switch (coverage(region, hidden, below)) {
            case Coverage::none: break;
            case Coverage::whole: painted.composition = c; break;
            case Coverage::part: painted.composition = Composition{}; break;
        }
    }
    for (int slot : cursorSlots) {
        // Worked out again, as the first pass may have moved its copy into the record.
        RowState state;
        rowState(g.firstLine + slot, state);
        paintCursor(p, g, slot, state);
    }
    p.restore();
}

void RenderTerminal::paintRow(QPainter& p, const Geometry& g, int slot, const RowState& state) {
    const BufferLine& line = terminal_->buffer().lines()[g.firstLine + slot];
    const QRect rect = rowRect(g, slot);
    const QPointF origin(0, rect.top());
    const int cells = maxCells();
    painter_.paintLineBackground(p, origin, line, cells);
    if (state.selectionEnd > state.selectionStart) {
        // Under the text, so that an opaque selection colour leaves it legible.
        const int left = static_cast<int>(std::floor(state.selectionStart * g.cell.width()));
        const int right = static_cast<int>(std::floor(state.selectionEnd * g.cell.width()));
        p.fillRect(QRect(left, rect.top(), right - left, rect.height()),
                   QColor::fromRgba(painter_.theme().selection));
    }
    painter_.paintLineGlyphs(p, origin, line, cells);
}

void RenderTerminal::paintCursor(QPainter& p, const Geometry& g, int slot, const RowState& state) {
    const QRect rect = rowRect(g, slot);
    const QPointF at(state.cursorColumn * g.cell.width(), rect.top());
    painter_.paintCursor(p, at, state.cursorFilled);
    if (!state.cursorGlyph) return;
    // The character under a solid cursor in the background colour, so that
    // it stays legible whatever the cursor colour.
    const BufferLine& line = terminal_->buffer().lines()[g.firstLine + slot];
    // The cursor may stand past the cells the line holds; there is no character to redraw there.
    if (state.cursorColumn >= line.length()) return;
    CellData data;
    line.getCellData(state.cursorColumn, data);
    p.save();
    const int left = static_cast<int>(std::floor(at.x()));
    const int right = static_cast<int>(std::floor(at.x() + g.cell.width()));
    // Limits the recoloured glyph to the cursor's cell. Of a double-width character, or one that
    // leans over its edge, the part outside keeps its own colour.
    p.setClipRect(QRect(left, rect.top(), right - left, rect.height()), Qt::IntersectClip);
    painter_.paintCellGlyph(p, at, data, line.hasJoined() ? line.getJoined(state.cursorColumn) : std::u32string_view{},
                            painter_.theme().background);
    p.restore();
}

// Draws the composition over the rows already painted, on the theme's background so that the
// characters beneath do not show through.
void RenderTerminal::paintComposition(QPainter& p, const Composition& c) {
    const QSizeF cell = painter_.cellSize();
    const TextStyle style = painter_.textStyle().toTextStyle(
        {.color = QColor::fromRgba(c.color), .backgroundColor = QColor::fromRgba(painter_.theme().background),
         .underline = true},
        painter_.textScaler());
    QTextLayout layout(c.text, style.font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // It starts at the cursor's column, wraps at the right edge and goes on
    // from the left edge, one cell height a line.
    const double width = size_.width();
    const double baseline = painter_.baseline();
    layout.beginLayout();
    for (int k = 0;; ++k) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        const double x = k == 0 ? c.at.x() : 0;
        // With the cursor at or past the right edge no width is left; one pixel keeps the line
        // width positive.
        line.setLineWidth(std::max(1.0, width - x));
        // Qt places a line by its top. Subtracting the ascent sets the text on the cell's
        // baseline: with a baseline of 13 and an ascent of 11 the line starts 2 pixels below the
        // cell's top, whichever font the text needs.
        line.setPosition(QPointF(x, c.at.y() + k * cell.height() + baseline - line.ascent()));
    }
    layout.endLayout();
    // The backgrounds need the final text widths, so they come after the layout has ended, and
    // before the text so as not to cover it.
    for (int k = 0; k < layout.lineCount(); ++k) {
        const QTextLine line = layout.lineAt(k);
        const double x = k == 0 ? c.at.x() : 0;
        p.fillRect(QRectF(x, c.at.y() + k * cell.height(), line.naturalTextWidth(), cell.height()),
                   style.backgroundColor);
    }
    p.setPen(style.color);
    layout.draw(&p, QPointF(0, 0));
}

}  // namespace vk::terminal::view
