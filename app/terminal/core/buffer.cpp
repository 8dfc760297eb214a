/*
 * Carries out printing, cursor moves, scrolling, erasing and resizing on a ring of lines, asking
 * the terminal for size, style and modes. Cursor and margins are screen rows; scrollBack() is
 * added to reach a line in the ring. Printing wraps late: cursorX_ may stand at the view width
 * until the next character with a width arrives, and then wrapIfPastEnd goes through index, which
 * moves down or scrolls. Lines that scroll out pass through recycle and come back by newLine. A
 * reference from current() has to be fetched again after a wrap, since the cursor is then on
 * another line.
 */
#include "terminal/core/buffer.h"

#include <algorithm>

#include "terminal/core/reflow.h"
#include "terminal/core/terminal.h"
#include "terminal/core/unicode_v11.h"

namespace vk::terminal {
namespace {

// Bounds the memory held by spare_. Once that many lines wait there, recycle lets a further line
// be destroyed.
constexpr std::size_t kMaxSpareLines = 8;

// Code point 0 counts as a separator because getWordBoundary reads it from never-written cells and
// from columns past the end of a line.
bool isWordSeparator(char32_t cp) {
    switch (cp) {
        case 0:
        case U' ':
        case U'.':
        case U':':
        case U'-':
        case U'\\':
        case U'"':
        case U'*':
        case U'+':
        case U'/': return true;
        default: return false;
    }
}

}  // namespace

// The terminal must already know its view size, because the screen rows are made here. With them
// in place scrollBack() starts at 0 and each screen row has a line to write into.
Buffer::Buffer(Terminal& terminal, int maxLines, bool isAltBuffer)
    : terminal_(terminal), isAlt_(isAltBuffer), lines_(maxLines) {
    const int rows = viewHeight();
    for (int i = 0; i < rows; ++i) lines_.push(newLine());
    marginBottom_ = rows - 1;
}

int Buffer::viewWidth() const { return terminal_.viewWidth(); }
int Buffer::viewHeight() const { return terminal_.viewHeight(); }

// With 80 columns a stored column of 80, a cursor waiting to wrap, reads as 79.
int Buffer::cursorX() const { return std::clamp(cursorX_, 0, viewWidth() - 1); }

BufferLine& Buffer::current() {
    BufferLine& l = lines_[absoluteCursorY()];
    // A line in the ring can be narrower than the view. It is widened before use so that writing
    // up to the last column stays within its cells.
    if (l.length() < viewWidth()) l.resize(viewWidth());
    return l;
}

CursorStyle Buffer::eraseStyle() const { return CursorStyle{0, terminal_.cursorStyle().background, 0}; }

Buffer::LinePtr Buffer::scrolledInLine() {
    LinePtr l = newLine();
    // Most output scrolls with the default background: the line is then as
    // it was made.
    if (terminal_.cursorStyle_.background != 0) l->eraseRange(0, viewWidth(), eraseStyle());
    return l;
}

// The spare line retired last is taken first. Its reset gives it the wanted width and blank cells,
// so a caller need not know whether the line is new or reused.
Buffer::LinePtr Buffer::newLine(int width) {
    if (!spare_.empty()) {
        LinePtr l = std::move(spare_.back());
        spare_.pop_back();
        l->reset(width);
        return l;
    }
    return std::make_unique<BufferLine>(width);
}

// Takes ownership of the line. Null is accepted, so callers can pass on whatever the ring hands
// back. When spare_ is full the line dies at the end of this call, and its destructor detaches the
// anchors instead.
void Buffer::recycle(LinePtr line) {
    if (!line) return;
    if (spare_.size() < kMaxSpareLines) {
        // Anchors must learn at once that their line left the ring.
        line->disposeAnchors();
        spare_.push_back(std::move(line));
    }
}

void Buffer::setCursorX(int x) {
    cursorX_ = std::clamp(x, 0, viewWidth() - 1);
    // The cursor may now be in the last column without having printed there, so a zero-width
    // character must again join the cell before it.
    lastColumnPrintedRow_ = -1;
}
void Buffer::setCursorY(int y) {
    cursorY_ = std::clamp(y, 0, viewHeight() - 1);
    endPendingWrap();
}
// A character in the last column leaves the cursor on it: moves count from
// that column.
void Buffer::moveCursorX(int offset) { setCursorX(cursorX() + offset); }
void Buffer::moveCursorY(int offset) {
    // Up, the cursor stops at the top margin, or at the top of the screen
    // when it starts above that margin; down, likewise at the bottom margin.
    int y = cursorY_ + offset;
    // With margins 5 to 10, a cursor on row 7 moved by -4 would reach row 3 and is held at 5. From
    // row 3, already above the margin, the same move gives -1 and is held at 0.
    if (offset < 0)
        y = std::max(y, cursorY_ >= marginTop_ ? marginTop_ : 0);
    else
        y = std::min(y, cursorY_ <= marginBottom_ ? marginBottom_ : viewHeight() - 1);
    setCursorY(y);
}

void Buffer::endPendingWrap() {
    cursorX_ = std::min(cursorX_, viewWidth() - 1);
    lastColumnPrintedRow_ = -1;
}

void Buffer::takeSharedStateFrom(const Buffer& other) {
    // The upper bound is viewWidth(), not one less, so that a pending wrap carries over to this
    // screen.
    cursorX_ = std::clamp(other.cursorX_, 0, viewWidth());
    cursorY_ = std::clamp(other.cursorY_, 0, viewHeight() - 1);
    marginTop_ = other.marginTop_;
    marginBottom_ = other.marginBottom_;
    charset_.takeCurrentFrom(other.charset_);
    // The row noted here refers to a cell printed in this buffer's own lines, which says nothing
    // about the cursor just taken over.
    lastColumnPrintedRow_ = -1;
}
// Unlike moveCursorX this can step past the last column, to viewWidth(), and so leave a wrap
// pending.
void Buffer::cursorGoForward() { cursorX_ = std::min(cursorX_ + 1, viewWidth()); }

// In origin mode y counts from the top margin and stops at the bottom one: with margins 5 to 10, y
// = 2 gives row 7 and y = 20 gives row 10. setCursorX has already cleared lastColumnPrintedRow_,
// so that branch can set cursorY_ directly.
void Buffer::setCursor(int x, int y) {
    setCursorX(x);
    if (terminal_.originMode())
        cursorY_ = std::clamp(y + marginTop_, 0, marginBottom_);
    else
        setCursorY(y);
}

// Margins given in reverse order are swapped: 10 and 5 give the region 5 to 10. The cursor is not
// moved.
void Buffer::setVerticalMargins(int top, int bottom) {
    const int last = viewHeight() - 1;
    top = std::clamp(top, 0, last);
    bottom = std::clamp(bottom, 0, last);
    marginTop_ = std::min(top, bottom);
    marginBottom_ = std::max(top, bottom);
}

void Buffer::resetVerticalMargins() {
    marginTop_ = 0;
    marginBottom_ = viewHeight() - 1;
}

void Buffer::wrapIfPastEnd(int cols) {
    if (cursorX_ < cols) return;
    // Without auto-wrap the next character overwrites the last column.
    if (!terminal_.autoWrapMode()) {
        cursorX_ = cols - 1;
        return;
    }
    // index comes first, so that current() below is the line moved to. The flag goes on that line
    // because it means "continues the line before"; getText then puts no newline between the two.
    index();
    cursorX_ = 0;
    current().setIsWrapped(true);
}

char32_t Buffer::writeChar(char32_t cp) { return writeChars(std::u32string_view(&cp, 1)); }

// Style, modes and character set are read once before the loop, so a run has to end where one of
// them changes.
char32_t Buffer::writeChars(std::u32string_view run) {
    const int cols = viewWidth();
    const CursorStyle style = terminal_.cursorStyle();
    const bool identity = charset_.isIdentity();
    const bool autoWrap = terminal_.autoWrapMode();
    const bool insert = terminal_.insertMode();
    // Null means that the line must be looked up. It is kept between characters to save the lookup
    // and dropped after a wrap, when the cursor is on another line.
    BufferLine* line = nullptr;
    // Only a cell this run did not write just before can be the second half
    // of a wide character: the first on a line, or one written again.
    bool unknownLeft = true;
    char32_t last = 0;
    for (const char32_t cp : run) {
        const char32_t t = identity ? cp : charset_.translate(cp);
        const int width = UnicodeV11::wcwidth(t);
        // This comes before the wrap test, so a combining mark after a full line joins the last
        // cell of that line instead of starting the next one. The return value is not affected
        // either.
        if (width == 0) {
            joinZeroWidth(t);
            continue;
        }
        if (cursorX_ + width > cols) {
            // Past the last column, or a wide character in it.
            if (width == 2 && cols < 2) continue;  // it never fits
            if (cursorX_ >= cols) {
                wrapIfPastEnd(cols);
                line = nullptr;
            }
            if (!line) {
                line = &current();
                unknownLeft = true;
            }
            // With 80 columns and the cursor at 79, a wide character would need columns 79 and 80.
            // Column 79 is blanked and the character goes to columns 0 and 1 of the next row.
            if (width == 2 && cursorX_ == cols - 1) {
                // A wide character that does not fit in the last column wraps
                // whole; the last column stays blank. Without auto-wrap it is
                // dropped rather than cut.
                if (!autoWrap) continue;
                if (unknownLeft) splitWideAt(*line, cursorX_);
                line->setCell(cursorX_, style, 0);
                // Stands the cursor past the end so that wrapIfPastEnd does not return early.
                // Auto-wrap is known to be on here, so the cursor comes back at column 0.
                cursorX_ = cols;
                wrapIfPastEnd(cols);
                line = &current();
                unknownLeft = true;
            }
        } else if (!line) {
            line = &current();
            unknownLeft = true;
        }
        // insertCells itself erases a wide character cut at the cursor column, so splitWideAt is
        // needed just when overwriting.
        if (insert)
            line->insertCells(cursorX_, width, style);
        else if (unknownLeft)
            splitWideAt(*line, cursorX_);
        unknownLeft = false;
        // The character and, for a wide one, its empty second half.
        std::uint32_t* w = line->cellWords(cursorX_, width);
        w[kCellForeground] = style.foreground;
        w[kCellBackground] = style.background;
        w[kCellAttributes] = style.attrs;
        w[kCellContent] = cellContent(t, width);
        if (width == 2) {
            w[kCellWords + kCellForeground] = style.foreground;
            w[kCellWords + kCellBackground] = style.background;
            w[kCellWords + kCellAttributes] = style.attrs;
            // Content 0 marks the second half: getText skips it, and joinZeroWidth steps back from
            // it to the first half.
            w[kCellWords + kCellContent] = 0;
        }
        cursorX_ += width;
        last = t;
        if (!autoWrap) {
            lastColumnPrintedRow_ = -1;
            if (cursorX_ >= cols) {
                // The cursor stays in the last column; the next character
                // overwrites it.
                cursorX_ = cols - 1;
                lastColumnPrintedRow_ = cursorY_;
                // If a wide character has just filled columns 78 and 79 of 80, the next one
                // overwrites column 79, so the half left in 78 must be cleared.
                unknownLeft = true;
            }
        }
    }
    return last;
}

void Buffer::joinZeroWidth(char32_t cp) {
    // The cell before the cursor; past the last column that is the last cell.
    // At the start of a line there is none, and the character is dropped.
    const int cols = viewWidth();
    int x = cursorX_ >= cols ? cols - 1 : cursorX_ - 1;
    // Without auto-wrap the cursor sits on the cell just printed, not after it, so the mark
    // belongs to the cursor's own cell.
    if (lastColumnPrintedRow_ == cursorY_ && cursorX_ == cols - 1) x = cols - 1;
    if (x < 0) return;
    BufferLine& line = current();
    // On the second half of a wide character the mark goes to the first half, where the code point
    // is stored.
    if (x > 0 && line.getContent(x) == 0 && line.getWidth(x - 1) == 2) --x;
    if (line.getContent(x) == 0) {
        // A mark over a never-written cell: the cell becomes a blank that
        // carries it, so it is shown and copied.
        CellData blank;
        // The cell is read first so that its colours and attributes stay; just the content becomes
        // a space.
        line.getCellData(x, blank);
        blank.content = cellContent(U' ', 1);
        line.setCellData(x, blank);
    }
    // appendJoined refuses a mark when the cell or the line holds too many. The result is ignored,
    // so such a mark is dropped.
    line.appendJoined(x, cp);
}

// The fast path gives each byte one cell without looking up its width, so the run must be
// printable ASCII. Character set translation and insert mode need work on single characters and go
// through writeChar.
char32_t Buffer::writeAscii(std::string_view run) {
    if (!charset_.isIdentity() || terminal_.insertMode()) {
        char32_t last = 0;
        for (char c : run) last = writeChar(static_cast<unsigned char>(c));
        return last;
    }
    const int cols = viewWidth();
    const CursorStyle style = terminal_.cursorStyle();
    std::size_t i = 0;
    while (i < run.size()) {
        // Wrapping at the top of the loop leaves a run that just fills the line with its wrap
        // pending. With 80 columns and the cursor at 78, five bytes are written as two, then a
        // wrap, then three, and the cursor ends at 3. Without auto-wrap the cursor is put back to
        // 79 each time, so the last byte is the one that remains there.
        wrapIfPastEnd(cols);
        BufferLine& l = current();
        const std::size_t k = std::min(run.size() - i, static_cast<std::size_t>(cols - cursorX_));
        // Within the run each cell's left neighbour was just written with width 1, so the check is
        // needed at its first cell alone.
        splitWideAt(l, cursorX_);
        std::uint32_t* w = l.cellWords(cursorX_, static_cast<int>(k));
        for (std::size_t j = 0; j < k; ++j, w += kCellWords) {
            w[kCellForeground] = style.foreground;
            w[kCellBackground] = style.background;
            w[kCellAttributes] = style.attrs;
            w[kCellContent] = cellContent(static_cast<unsigned char>(run[i + j]), 1);
        }
        cursorX_ += static_cast<int>(k);
        i += k;
    }
    // Settled once after the loop, since just the final position matters to a zero-width character
    // that may follow.
    if (!terminal_.autoWrapMode()) {
        lastColumnPrintedRow_ = -1;
        if (cursorX_ >= cols) {
            cursorX_ = cols - 1;
            lastColumnPrintedRow_ = cursorY_;
        }
    }
    return run.empty() ? 0 : static_cast<unsigned char>(run.back());
}

// Moves down one row, scrolling when the cursor is on the bottom margin. A region that starts
// below the first row, or the alternate screen, scrolls in place and its top line is lost.
// Otherwise the top line becomes scrollback.
void Buffer::index() {
    endPendingWrap();
    if (isInVerticalMargin()) {
        if (cursorY_ != marginBottom_) {
            moveCursorY(1);
        } else if (marginTop_ != 0 || isAlt_) {
            scrollUp(1);
        } else {
            // The ring grows below the bottom margin instead of moving lines. With 24 rows, 24
            // lines and the bottom margin at 20, the new line goes in at 21; with 25 lines
            // scrollBack() is 1, so the old top line has left the screen and the rows below the
            // margin stay where they were.
            recycle(lines_.insert(absoluteMarginBottom() + 1, scrolledInLine()));
        }
        return;
    }
    // Below or above the margins the screen does not scroll: on the last row
    // the cursor stays.
    if (cursorY_ != viewHeight() - 1) moveCursorY(1);
}

void Buffer::lineFeed() {
    index();
    // Set directly, since index has already cleared lastColumnPrintedRow_.
    if (terminal_.lineFeedMode()) cursorX_ = 0;
}

void Buffer::reverseIndex() {
    endPendingWrap();
    // At the top margin the region scrolls down and the line on the bottom margin is lost; nothing
    // comes back from the scrollback.
    if (isInVerticalMargin() && cursorY_ == marginTop_)
        scrollDown(1);
    else
        moveCursorY(-1);
}

// Both bounds are ring indices and both are inclusive. The callbacks take the lines that leave and
// make the ones that replace them.
void Buffer::scrollRegionUp(int top, int bottom, int count) {
    lines_.scrollUp(
        top, bottom, count, [this](LinePtr l) { recycle(std::move(l)); }, [this] { return scrolledInLine(); });
}

void Buffer::scrollRegionDown(int top, int bottom, int count) {
    lines_.scrollDown(
        top, bottom, count, [this](LinePtr l) { recycle(std::move(l)); }, [this] { return scrolledInLine(); });
}

void Buffer::scrollUp(int count) { scrollRegionUp(absoluteMarginTop(), absoluteMarginBottom(), count); }
void Buffer::scrollDown(int count) { scrollRegionDown(absoluteMarginTop(), absoluteMarginBottom(), count); }

void Buffer::insertLines(int count) {
    if (!isInVerticalMargin()) return;
    cursorX_ = 0;
    lastColumnPrintedRow_ = -1;
    // No more lines than lie from the cursor to the bottom margin can move: with the cursor on row
    // 8 and the margin at 10, at most 3. Lines pushed past the margin are lost.
    count = std::min(count, marginBottom_ - cursorY_ + 1);
    scrollRegionDown(absoluteCursorY(), absoluteMarginBottom(), count);
}

void Buffer::deleteLines(int count) {
    if (!isInVerticalMargin()) return;
    cursorX_ = 0;
    lastColumnPrintedRow_ = -1;
    // The same bound as in insertLines, but here blank lines come in at the bottom margin and the
    // rows below it stay.
    count = std::min(count, marginBottom_ - cursorY_ + 1);
    scrollRegionUp(absoluteCursorY(), absoluteMarginBottom(), count);
}

void Buffer::eraseUnprotected(BufferLine& l, int start, int end) {
    // Only the runs of cells printed without protection.
    const CursorStyle style = eraseStyle();
    // eraseRange clamps for itself, but kept reads cell by cell and must not run past the line.
    end = std::min(end, l.length());
    const auto kept = [&](int x) { return (l.getAttributes(x) & CellFlags::eraseProtected) != 0; };
    while (start < end) {
        while (start < end && kept(start)) ++start;
        int stop = start;
        while (stop < end && !kept(stop)) ++stop;
        // With cells 3 and 4 protected in the range 0 to 10, this runs twice, for 0 to 3 and for 5
        // to 10, ends excluded.
        if (start < stop) l.eraseRange(start, stop, style);
        start = stop;
    }
}

inline void Buffer::eraseCells(BufferLine& l, int start, int end, bool selective) {
    if (selective)
        eraseUnprotected(l, start, end);
    else
        l.eraseRange(start, end, eraseStyle());
}

void Buffer::eraseDisplayFromCursor(bool selective) {
    eraseLineFromCursor(selective);
    for (int i = absoluteCursorY() + 1; i < lines_.length(); ++i) {
        // An erased line no longer continues the one above it. A flag left on would make getText
        // join it to that line.
        line(i).setIsWrapped(false);
        eraseCells(line(i), 0, viewWidth(), selective);
    }
}

void Buffer::eraseDisplayToCursor(bool selective) {
    eraseLineToCursor(selective);
    for (int row = 0; row < cursorY_; ++row) {
        BufferLine& l = line(scrollBack() + row);
        l.setIsWrapped(false);
        eraseCells(l, 0, viewWidth(), selective);
    }
}

void Buffer::eraseDisplay(bool selective) {
    for (int row = 0; row < viewHeight(); ++row) {
        BufferLine& l = line(scrollBack() + row);
        l.setIsWrapped(false);
        eraseCells(l, 0, viewWidth(), selective);
    }
}

void Buffer::eraseLineFromCursor(bool selective) {
    BufferLine& l = current();
    l.setIsWrapped(false);
    // With a wrap pending cursorX_ equals viewWidth(), so the range is empty and the character in
    // the last column stays.
    eraseCells(l, cursorX_, viewWidth(), selective);
}

void Buffer::eraseLineToCursor(bool selective) {
    // The cursor cell included.
    BufferLine& l = current();
    l.setIsWrapped(false);
    eraseCells(l, 0, std::min(cursorX_ + 1, viewWidth()), selective);
}

void Buffer::eraseLine(bool selective) {
    BufferLine& l = current();
    l.setIsWrapped(false);
    eraseCells(l, 0, viewWidth(), selective);
}

// A character in the last column leaves the cursor on it: erasing, inserting
// and deleting start there, and the wrap no longer waits.
int Buffer::editColumn() {
    cursorX_ = std::min(cursorX_, viewWidth() - 1);
    return cursorX_;
}

void Buffer::eraseChars(int count) {
    const int x = editColumn();
    // The count is limited before it is added, so a huge one cannot overflow the sum; eraseRange
    // cuts the rest at the end of the line.
    current().eraseRange(x, x + std::clamp(count, 0, viewWidth()), eraseStyle());
}

void Buffer::insertBlankChars(int count) {
    const int x = editColumn();
    current().insertCells(x, count, eraseStyle());
}

void Buffer::deleteChars(int count) {
    const int x = editColumn();
    current().removeCells(x, std::min(count, viewWidth() - x), eraseStyle());
}

void Buffer::shiftColumns(int at, int count, bool right) {
    // Only with the cursor inside the margins; the region's lines are lines
    // of their own afterwards, joined neither to the line before them nor to
    // the one after.
    if (!isInVerticalMargin()) return;
    const int cols = viewWidth();
    at = std::clamp(at, 0, cols - 1);
    const CursorStyle style = eraseStyle();
    for (int row = marginTop_; row <= marginBottom_; ++row) {
        BufferLine& l = line(scrollBack() + row);
        // line() does not widen a short line as current() does, so it is done here before cells
        // are shifted.
        if (l.length() < cols) l.resize(cols);
        if (right)
            l.insertCells(at, count, style);
        else
            l.removeCells(at, std::min(count, cols - at), style);
        l.setIsWrapped(false);
    }
    if (marginBottom_ + 1 < viewHeight()) line(scrollBack() + marginBottom_ + 1).setIsWrapped(false);
}

void Buffer::clearScrollback() {
    // Exactly the screen lines remain, so cursorY_ and the margins still name the same rows.
    if (lines_.length() > viewHeight()) lines_.trimStart(scrollBack());
}

// Drops the scrollback as well as the screen, then refills the ring so that each screen row has a
// line again. Cursor and margins stay as they were.
void Buffer::clear() {
    lines_.clear();
    for (int i = 0; i < viewHeight(); ++i) lines_.push(newLine());
}

void Buffer::reset() {
    softReset();
    // Cells take the background in use at this moment, so a caller that wants the default one has
    // to reset the style before this call.
    eraseDisplay();
    cursorX_ = 0;
    cursorY_ = 0;
}

// The cursor keeps its place, apart from a pending wrap that ends. A restoreCursor after this goes
// to the top left with the default style and origin mode off.
void Buffer::softReset() {
    resetVerticalMargins();
    charset_ = Charset{};
    savedCursorX_ = 0;
    savedCursorY_ = 0;
    savedCursorStyle_ = CursorStyle{};
    savedOriginMode_ = false;
    endPendingWrap();
}

void Buffer::fillWithAlignmentPattern() {
    // Has to come before setCursor, which in origin mode counts from the top margin: home is then
    // row 0 in either mode.
    resetVerticalMargins();
    const int cols = viewWidth();
    const std::uint32_t e = cellContent(U'E', 1);
    for (int row = 0; row < viewHeight(); ++row) {
        BufferLine& l = line(scrollBack() + row);
        if (l.length() < cols) l.resize(cols);
        l.setIsWrapped(false);
        for (int x = 0; x < cols; ++x) l.setCell(x, CursorStyle{}, e);
    }
    setCursor(0, 0);
}

void Buffer::saveCursor() {
    // The stored column is kept, not cursorX(), so that a pending wrap survives saving and
    // restoring.
    savedCursorX_ = cursorX_;
    savedCursorY_ = cursorY_;
    savedCursorStyle_ = terminal_.cursorStyle();
    savedOriginMode_ = terminal_.originMode();
    charset_.save();
}

void Buffer::restoreCursor() {
    // The view may have shrunk since the save, so both values are clamped again; viewWidth()
    // itself is allowed for a pending wrap. With nothing saved, the initial zeros apply.
    cursorX_ = std::clamp(savedCursorX_, 0, viewWidth());
    cursorY_ = std::clamp(savedCursorY_, 0, viewHeight() - 1);
    lastColumnPrintedRow_ = -1;
    terminal_.cursorStyle_ = savedCursorStyle_;
    terminal_.originMode_ = savedOriginMode_;
    charset_.restore();
}

// y is an index into the ring, scrollback included, not a screen row, and must name an existing
// line.
std::shared_ptr<CellAnchor> Buffer::createAnchor(int x, int y) { return lines_[y].createAnchor(x); }

std::string Buffer::getText(const BufferRangeLine& range) const {
    const BufferRangeLine r = range.normalized();
    std::string out;
    for (const BufferSegment& s : r.toSegments()) {
        if (s.line < 0 || s.line >= lines_.length()) continue;
        const BufferLine& l = lines_[s.line];
        // The newline is put before a line, not after it, so the text ends without one. A line
        // that continues the one above adds none, which joins wrapped output again.
        if (s.line != r.begin.y && !l.isWrapped()) out.push_back('\n');
        out += l.getText(s.start.value_or(0), s.end.value_or(l.length()));
    }
    return out;
}

// offset.y is a ring index, and the end column of the result is exclusive. In "ab cd" column 3
// gives 3 to 5. Column 2, the space, gives 0 to 2, as the search to the left still finds "ab".
// With separators on both sides there is no word.
std::optional<BufferRangeLine> Buffer::getWordBoundary(CellOffset offset) const {
    if (offset.y < 0 || offset.y >= lines_.length()) return std::nullopt;
    const BufferLine& l = lines_[offset.y];
    const int cols = viewWidth();
    const auto cp = [&](int i) { return i >= 0 && i < l.length() ? l.getCodePoint(i) : char32_t{0}; };
    const int x = std::clamp(offset.x, 0, cols);
    int start = x;
    while (start > 0 && !isWordSeparator(cp(start - 1))) --start;
    int end = x;
    while (end < cols && !isWordSeparator(cp(end))) ++end;
    if (start == end) return std::nullopt;
    return BufferRangeLine{{start, offset.y}, {end, offset.y}};
}

std::string Buffer::toString() const {
    // Indices are padded to the digits of the line count, so that the bars line up: with 12 lines,
    // index 3 is printed as " 3".
    const int width = static_cast<int>(std::to_string(lines_.length()).size());
    std::string out;
    for (int i = 0; i < lines_.length(); ++i) {
        std::string index = std::to_string(i);
        out.append(static_cast<std::size_t>(std::max(0, width - static_cast<int>(index.size()))), ' ');
        out += index + ": |" + lines_[i].getText() + "|";
        if (lines_[i].isWrapped()) out += " (\u23CE)";
        out += "\n";
    }
    return out;
}

// Changes the height first and then the width. It works from the four sizes given, not from
// viewWidth() and viewHeight(), and leaves the margins as they are.
void Buffer::resize(int oldCols, int oldRows, int newCols, int newRows) {
    if (newRows > oldRows) {
        // A taller screen first takes lines from the scrollback, and the cursor moves down to stay
        // on its line; when none are left, blank lines are added below. From 24 to 26 rows with 25
        // lines, the first step moves the cursor and the second adds a line.
        for (int rows = oldRows + 1; rows <= newRows; ++rows) {
            if (lines_.length() < rows)
                recycle(lines_.push(newLine(newCols)));
            else
                ++cursorY_;
        }
    } else {
        // A shorter screen gives up lines below the cursor first. Once the cursor is on the last
        // row, the top row becomes scrollback instead. From 24 to 22 rows with the cursor on 22,
        // one line is removed and then the cursor goes to 21, still on the same line.
        for (int rows = oldRows - 1; rows >= newRows; --rows) {
            if (cursorY_ > rows - 1)
                --cursorY_;
            else
                recycle(lines_.removeLast());
        }
    }
    cursorX_ = std::clamp(cursorX_, 0, newCols - 1);
    cursorY_ = std::clamp(cursorY_, 0, newRows - 1);
    lastColumnPrintedRow_ = -1;
    if (newCols == oldCols) return;

    // The alternate screen is cut or widened, not reflowed. Cells past the new width stay in the
    // line's storage and can show again when the screen widens.
    if (isAlt_) {
        for (int i = 0; i < lines_.length(); ++i) {
            line(i).resize(newCols);
            if (newCols < oldCols) line(i).releaseUnusedStorage();
        }
        return;
    }
    std::vector<LinePtr> result = reflow(lines_.takeAll(), oldCols, newCols, lines_.maxLength());
    while (static_cast<int>(result.size()) < newRows) result.push_back(newLine(newCols));
    // Reflow can join lines into fewer than the screen has rows, so blanks were added above before
    // the ring takes the result over.
    lines_.replaceWith(std::move(result));
    // Spare lines hold storage sized for the old width, which their reset would have to replace
    // wherever the capacity differs.
    spare_.clear();
}

}  // namespace vk::terminal
