#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/core/buffer_line.h"
#include "terminal/core/buffer_range.h"
#include "terminal/core/cell.h"
#include "terminal/core/charset.h"
#include "terminal/core/indexed_ring.h"

namespace vk::terminal {

class Terminal;

using LineRing = IndexAwareCircularBuffer<BufferLine>;

// One screen with its scrollback: the ring of lines, the cursor, the vertical
// margins, the saved cursor and the character sets. The screen is always the
// last `viewHeight` lines of the ring; the lines before them are scrollback.
class Buffer {
public:
    Buffer(Terminal& terminal, int maxLines, bool isAltBuffer);
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    int viewWidth() const;
    int viewHeight() const;
    int maxLines() const { return lines_.maxLength(); }
    bool isAltBuffer() const { return isAlt_; }

    const LineRing& lines() const { return lines_; }
    int height() const { return lines_.length(); }
    int scrollBack() const { return lines_.length() - viewHeight(); }

    // The cursor column, clamped to the last column.
    int cursorX() const;
    // The stored column; viewWidth means past the last column.
    int storedCursorX() const { return cursorX_; }
    int cursorY() const { return cursorY_; }
    int absoluteCursorY() const { return cursorY_ + scrollBack(); }
    const BufferLine& currentLine() const { return lines_[absoluteCursorY()]; }
    int marginTop() const { return marginTop_; }
    int marginBottom() const { return marginBottom_; }
    int absoluteMarginTop() const { return marginTop_ + scrollBack(); }
    int absoluteMarginBottom() const { return marginBottom_ + scrollBack(); }
    bool isInVerticalMargin() const { return cursorY_ >= marginTop_ && cursorY_ <= marginBottom_; }
    int savedCursorX() const { return savedCursorX_; }
    int savedCursorY() const { return savedCursorY_; }
    const Charset& charset() const { return charset_; }
    Charset& charset() { return charset_; }

    void setCursorX(int x);
    void setCursorY(int y);
    void moveCursorX(int offset);
    void moveCursorY(int offset);
    void cursorGoForward();
    void setCursor(int x, int y);
    void setVerticalMargins(int top, int bottom);
    // Takes what the two screens share from the buffer shown until now: the
    // cursor as it is stored (past the last column included), the margins
    // and the character sets in use.
    void takeSharedStateFrom(const Buffer& other);
    // A cursor past the last column comes back into it: every move but
    // printing ends the wait for the wrap.
    void endPendingWrap();
    void resetVerticalMargins();

    // Each gives the last code point that took cells, as stored (0 when
    // none did).
    char32_t writeChar(char32_t cp);
    char32_t writeChars(std::u32string_view run);
    char32_t writeAscii(std::string_view run);

    void index();
    void lineFeed();
    void reverseIndex();

    void scrollUp(int count);
    void scrollDown(int count);
    void insertLines(int count);
    void deleteLines(int count);

    // Erased cells take the background in use and nothing else of the style.
    // A selective erase keeps the cells printed with protection on.
    void eraseDisplayFromCursor(bool selective = false);
    void eraseDisplayToCursor(bool selective = false);
    void eraseDisplay(bool selective = false);
    void eraseLineFromCursor(bool selective = false);
    void eraseLineToCursor(bool selective = false);
    void eraseLine(bool selective = false);
    void eraseChars(int count);
    void insertBlankChars(int count);
    void deleteChars(int count);
    // Shifts the cells from column `at` on of every line inside the margins
    // by `count`: right (blank cells come in at `at`) or left (the cells at
    // `at` leave).
    void shiftColumns(int at, int count, bool right);
    void clearScrollback();
    void clear();

    void saveCursor();
    void restoreCursor();
    // The screen rows erased, the cursor home, full margins, the saved cursor
    // and the character sets as new; the scrollback stays.
    void reset();
    // Full margins, character sets as new, the saved cursor forgotten.
    void softReset();
    // Every screen cell an E in the default style, no line wrapped, full
    // margins, the cursor home.
    void fillWithAlignmentPattern();

    std::shared_ptr<CellAnchor> createAnchor(int x, int y);
    std::shared_ptr<CellAnchor> createAnchorFromOffset(CellOffset offset) { return createAnchor(offset.x, offset.y); }

    std::string getText(const BufferRangeLine& range) const;
    std::optional<BufferRangeLine> getWordBoundary(CellOffset offset) const;
    std::string toString() const;

    void resize(int oldCols, int oldRows, int newCols, int newRows);

private:
    using LinePtr = std::unique_ptr<BufferLine>;

    BufferLine& line(int i) { return lines_[i]; }
    BufferLine& current();
    LinePtr newLine(int width);
    LinePtr newLine() { return newLine(viewWidth()); }
    // A line that scrolls in: blank cells of the background in use.
    LinePtr scrolledInLine();
    // What erased cells take of the style in use: its background alone.
    CursorStyle eraseStyle() const;
    void eraseCells(BufferLine& line, int start, int end, bool selective);
    void eraseUnprotected(BufferLine& line, int start, int end);
    // The cursor column, brought back into the last column from past it.
    int editColumn();
    void recycle(LinePtr line);
    void scrollRegionUp(int top, int bottom, int count);
    void scrollRegionDown(int top, int bottom, int count);
    void wrapIfPastEnd(int cols);

    // Writing over the second half of a wide character leaves its first half
    // without the cell it draws into.
    static void splitWideAt(BufferLine& line, int x) {
        if (x > 0 && line.getWidth(x - 1) == 2) line.clearContent(x - 1);
    }
    void joinZeroWidth(char32_t cp);

    Terminal& terminal_;
    bool isAlt_;
    int cursorX_ = 0;
    int cursorY_ = 0;
    int marginTop_ = 0;
    int marginBottom_ = 0;
    int savedCursorX_ = 0;
    int savedCursorY_ = 0;
    CursorStyle savedCursorStyle_;
    bool savedOriginMode_ = false;
    // Without auto-wrap the cursor stays in the last column after printing
    // there; a zero-width character that follows joins that cell, not the
    // one before the cursor. Holds the row while that is so, else -1; any
    // cursor move clears it.
    int lastColumnPrintedRow_ = -1;
    Charset charset_;
    LineRing lines_;
    // Lines that left the ring, kept for reuse so that scrolling does not
    // allocate.
    std::vector<LinePtr> spare_;
};

}  // namespace vk::terminal
