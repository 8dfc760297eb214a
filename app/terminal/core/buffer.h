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
    void resetVerticalMargins();

    void writeChar(char32_t cp);
    void writeChars(std::u32string_view run);
    void writeAscii(std::string_view run);

    void index();
    void lineFeed();
    void reverseIndex();

    void scrollUp(int count);
    void scrollDown(int count);
    void insertLines(int count);
    void deleteLines(int count);

    void eraseDisplayFromCursor();
    void eraseDisplayToCursor();
    void eraseDisplay();
    void eraseLineFromCursor();
    void eraseLineToCursor();
    void eraseLine();
    void eraseChars(int count);
    void insertBlankChars(int count);
    void deleteChars(int count);
    void clearScrollback();
    void clear();

    void saveCursor();
    void restoreCursor();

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
    void recycle(LinePtr line);
    void scrollRegionUp(int top, int bottom, int count);
    void scrollRegionDown(int top, int bottom, int count);
    void wrapIfPastEnd(int cols);

    Terminal& terminal_;
    bool isAlt_;
    int cursorX_ = 0;
    int cursorY_ = 0;
    int marginTop_ = 0;
    int marginBottom_ = 0;
    int savedCursorX_ = 0;
    int savedCursorY_ = 0;
    CursorStyle savedCursorStyle_;
    Charset charset_;
    LineRing lines_;
    // Lines that left the ring, kept for reuse so that scrolling does not
    // allocate.
    std::vector<LinePtr> spare_;
};

}  // namespace vk::terminal
