#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/core/buffer_range.h"
#include "terminal/core/cell.h"
#include "terminal/core/indexed_ring.h"

namespace vk::terminal {

class BufferLine;

// A column on a line that follows its text through scrolling and reflow. The
// creator owns the anchor; the line only knows it. When the line leaves its
// ring or is destroyed, the anchor keeps its column and reports itself detached.
class CellAnchor {
public:
    ~CellAnchor();
    CellAnchor(const CellAnchor&) = delete;
    CellAnchor& operator=(const CellAnchor&) = delete;

    int x() const { return x_; }
    // The line number in the ring; only meaningful while attached.
    int y() const;
    CellOffset offset() const { return CellOffset{x_, y()}; }
    bool attached() const;
    BufferLine* line() const { return line_; }

    void reparent(BufferLine& line, int x);
    void dispose();

    std::string toString() const;

private:
    friend class BufferLine;
    CellAnchor(BufferLine& line, int x) : line_(&line), x_(x) {}

    BufferLine* line_ = nullptr;
    int x_ = 0;
};

// One line of cells: packed words, storage grown by a capacity rule so that
// width changes rarely reallocate.
//
// Zero-width characters (combining marks, variation selectors, joiners) join
// the cell before them. Few cells have any, so they live in a side table
// ordered by column rather than in the words; every write, erase and move of
// a cell takes its joined characters with it.
class BufferLine : public IndexedItem {
public:
    // A host cannot grow a cell, or a line, without end: past these, further
    // zero-width characters are dropped.
    static constexpr std::size_t kMaxJoinedPerCell = 16;
    static constexpr int kMaxJoinedPerCellOnAverage = 4;

    explicit BufferLine(int length);
    ~BufferLine();

    static int capacityFor(int length);

    int length() const { return length_; }
    int storageCells() const { return capacity_; }
    bool isWrapped() const { return wrapped_; }
    void setIsWrapped(bool wrapped) { wrapped_ = wrapped; }

    void getCellData(int index, CellData& data) const;
    std::uint32_t getForeground(int index) const { return words_[cell(index) + kCellForeground]; }
    std::uint32_t getBackground(int index) const { return words_[cell(index) + kCellBackground]; }
    std::uint32_t getAttributes(int index) const { return words_[cell(index) + kCellAttributes]; }
    std::uint32_t getContent(int index) const { return words_[cell(index) + kCellContent]; }
    char32_t getCodePoint(int index) const { return contentCodepoint(getContent(index)); }
    int getWidth(int index) const { return contentWidth(getContent(index)); }

    void setCell(int index, const CursorStyle& style, std::uint32_t content) {
        std::uint32_t* w = &words_[cell(index)];
        if (index >= dirty_) dirty_ = index + 1;
        if (!joinedColumns_.empty()) dropJoined(index, index + 1);
        w[kCellForeground] = style.foreground;
        w[kCellBackground] = style.background;
        w[kCellAttributes] = style.attrs;
        w[kCellContent] = content;
    }
    void setCellData(int index, const CellData& data);
    // Raw access to `count` cells from `index` for the hot printing path; the
    // cells must lie within the length.
    std::uint32_t* cellWords(int index, int count) {
        if (index + count > dirty_) dirty_ = index + count;
        if (!joinedColumns_.empty()) dropJoined(index, index + count);
        return &words_[static_cast<std::size_t>(index) * kCellWords];
    }
    // Empties the cell but keeps its colours: what is left of a wide
    // character whose other half was overwritten.
    void clearContent(int index) {
        std::uint32_t* w = &words_[cell(index)];
        w[kCellAttributes] = 0;
        w[kCellContent] = 0;
        if (!joinedColumns_.empty()) dropJoined(index, index + 1);
    }

    // The zero-width characters joined to the cell, in the order written.
    std::u32string_view getJoined(int index) const;
    bool hasJoined() const { return !joinedColumns_.empty(); }
    // Joins a zero-width character to the cell; false when the cell or the
    // line holds as many as it may.
    bool appendJoined(int index, char32_t cp);

    // Text of cells [from, to), UTF-8, each character followed by the
    // zero-width characters joined to it; empty cells add nothing and a wide
    // character counts only when both its cells are inside the range.
    std::string getText(int from = 0, int to = INT32_MAX) const;
    std::string toString() const { return getText(); }
    // Index after the last cell with text among the first `cols` cells, never
    // past the line's length.
    int getTrimmedLength(int cols) const;

    void eraseRange(int start, int end, const CursorStyle& style);
    void insertCells(int index, int count, const CursorStyle& style);
    void removeCells(int index, int count, const CursorStyle& style);
    void resize(int newLength);
    void copyFrom(const BufferLine& src, int srcStart, int dstStart, int len);
    // Zeroes the cells [from, to) of the storage, past the length included.
    void clearStorage(int from, int to);
    // Gives back the storage past the length that holds nothing, so that a
    // line cut from a wide screen keeps only the cells that can show again.
    void releaseUnusedStorage();

    std::shared_ptr<CellAnchor> createAnchor(int x);
    const std::vector<CellAnchor*>& anchors() const { return anchors_; }

    // Detaches every anchor from the line.
    void disposeAnchors();
    // Makes the line as new: all cells zero, the given length, not wrapped,
    // every anchor detached. Lets the buffer reuse lines that left the ring.
    void reset(int length);

private:
    friend class CellAnchor;
    std::size_t cell(int index) const {
        if (index < 0 || index >= capacity_) throwOutOfRange();
        return static_cast<std::size_t>(index) * kCellWords;
    }
    [[noreturn]] static void throwOutOfRange();
    bool isWide(int index) const { return getWidth(index) == 2; }
    void eraseCell(int index, const CursorStyle& style) { setCell(index, style, 0); }
    void detachAnchor(CellAnchor* a);
    void dropJoined(int from, int to);
    // Moves the joined characters of cells [from, length) by `shift` columns,
    // dropping those that land outside [0, length).
    void shiftJoined(int from, int shift);

    std::unique_ptr<std::uint32_t[]> words_;
    int length_ = 0;
    int capacity_ = 0;
    // Cells at or past this index of the storage have never been written
    // since the line was made or reset, so they are zero.
    int dirty_ = 0;
    bool wrapped_ = false;
    std::vector<CellAnchor*> anchors_;
    // The joined characters in column order (those of one cell in the order
    // written) and the column of each: 8 bytes a character, nothing at all
    // for lines without any.
    std::vector<int> joinedColumns_;
    std::u32string joinedChars_;
};

}  // namespace vk::terminal
