/*
 * Keeps one row of cells as a flat array of words, with zero-width characters aside in two
 * parallel vectors and a list of anchors that follow their cells. length_ is the width in use and
 * capacity_ the cells allocated, while storage from dirty_ on is still all zero, which lets
 * erasing and resetting skip it. Code that writes or moves cells must therefore keep dirty_, the
 * joined characters and the anchors in step. Anchors belong to whoever holds them: line and anchor
 * know each other by plain pointers, and whichever goes first clears the link.
 */
#include "terminal/core/buffer_line.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "terminal/core/utf8.h"

namespace vk::terminal {

// Without this the line would keep a pointer to a dead anchor and write through it at the next
// shift.
CellAnchor::~CellAnchor() { dispose(); }

// Worked out on each call from the line's place in its ring, so scrolling need not touch the
// anchors. A line with absolute index 105 in a ring that starts at 100 gives 5; an anchor without
// a line in a ring gives -1.
int CellAnchor::y() const {
    if (!attached()) return -1;
    return static_cast<int>(*line_->absoluteIndex() - line_->ring()->absoluteStartIndex());
}

bool CellAnchor::attached() const { return line_ != nullptr && line_->isAttached(); }

void CellAnchor::reparent(BufferLine& line, int x) {
    // The anchor is registered just when the line changes; otherwise it would stand in anchors_
    // twice and be shifted twice.
    if (line_ != &line) {
        if (line_) line_->detachAnchor(this);
        line_ = &line;
        line.anchors_.push_back(this);
    }
    x_ = x;
}

// May be called more than once: after the first call line_ is null, and the destructor then does
// nothing.
void CellAnchor::dispose() {
    if (!line_) return;
    line_->detachAnchor(this);
    line_ = nullptr;
}

std::string CellAnchor::toString() const {
    if (!attached()) return "CellAnchor(" + std::to_string(x_) + ", detached)";
    return "CellAnchor(" + std::to_string(x_) + ", " + std::to_string(y()) + ")";
}

BufferLine::BufferLine(int length)
    : length_(std::max(length, 0)), capacity_(capacityFor(length_)) {
    // make_unique zeroes the array, and all-zero words are a blank cell in the default style, so
    // dirty_ need not cover any of it.
    words_ = std::make_unique<std::uint32_t[]>(static_cast<std::size_t>(capacity_) * kCellWords);
}

BufferLine::~BufferLine() {
    // Anchors can outlive their line. They then report that they are detached.
    for (CellAnchor* a : anchors_) a->line_ = nullptr;
}

// Storage grows in steps, so that small changes of width need no new array and reused lines often
// fit. A length of 80 gives 128; 300 gives 256 plus 44 rounded up to 64, so 320.
int BufferLine::capacityFor(int length) {
    if (length <= 64) return 64;
    if (length <= 128) return 128;
    if (length <= 256) return 256;
    return 256 + (length - 256 + 31) / 32 * 32;
}

void BufferLine::throwOutOfRange() { throw std::out_of_range("cell index"); }

void BufferLine::getCellData(int index, CellData& data) const {
    const std::uint32_t* w = &words_[cell(index)];
    data.foreground = w[kCellForeground];
    data.background = w[kCellBackground];
    data.flags = w[kCellAttributes];
    data.content = w[kCellContent];
}

void BufferLine::setCellData(int index, const CellData& data) {
    std::uint32_t* w = &words_[cell(index)];
    // Joined characters belong to the content being replaced and would otherwise show on the new
    // one.
    if (!joinedColumns_.empty()) dropJoined(index, index + 1);
    w[kCellForeground] = data.foreground;
    w[kCellBackground] = data.background;
    w[kCellAttributes] = data.flags;
    w[kCellContent] = data.content;
    if (index >= dirty_) dirty_ = index + 1;
}

// joinedColumns_ is sorted and holds one entry for each character in joinedChars_, at the same
// position. With columns 3, 3, 7 and index 3 the result is the first two characters. The view is
// good until the joined characters change.
std::u32string_view BufferLine::getJoined(int index) const {
    const auto lo = std::lower_bound(joinedColumns_.begin(), joinedColumns_.end(), index);
    const auto hi = std::upper_bound(lo, joinedColumns_.end(), index);
    return std::u32string_view(joinedChars_).substr(static_cast<std::size_t>(lo - joinedColumns_.begin()),
                                                    static_cast<std::size_t>(hi - lo));
}

bool BufferLine::appendJoined(int index, char32_t cp) {
    // Called for its check of the index; the result is not used.
    cell(index);
    const std::size_t lineLimit = static_cast<std::size_t>(std::max(length_, 1)) * kMaxJoinedPerCellOnAverage;
    // Limits one cell and the whole line, so that endless marks cannot grow the line without
    // bound. On false nothing has changed.
    if (joinedColumns_.size() >= lineLimit || getJoined(index).size() >= kMaxJoinedPerCell) return false;
    // upper_bound places the new mark after those already on the cell, which keeps them in order
    // of arrival.
    const auto at = std::upper_bound(joinedColumns_.begin(), joinedColumns_.end(), index);
    joinedChars_.insert(joinedChars_.begin() + (at - joinedColumns_.begin()), cp);
    joinedColumns_.insert(at, index);
    return true;
}

void BufferLine::dropJoined(int from, int to) {
    if (from >= to) return;
    const auto lo = std::lower_bound(joinedColumns_.begin(), joinedColumns_.end(), from);
    const auto hi = std::lower_bound(lo, joinedColumns_.end(), to);
    if (lo == hi) return;
    // The characters go first: their positions are counted from lo and hi, which the erase on
    // joinedColumns_ makes invalid.
    joinedChars_.erase(static_cast<std::size_t>(lo - joinedColumns_.begin()), static_cast<std::size_t>(hi - lo));
    joinedColumns_.erase(lo, hi);
}

// For a shift to the left the caller must first drop the marks in the columns moved over, or the
// columns would no longer be sorted.
void BufferLine::shiftJoined(int from, int shift) {
    if (joinedColumns_.empty() || shift == 0) return;
    auto it = std::lower_bound(joinedColumns_.begin(), joinedColumns_.end(), from);
    for (auto k = it; k != joinedColumns_.end(); ++k) *k += shift;
    // The order stays; what moved past the end (or before the start) goes.
    dropJoined(length_, INT32_MAX);
    dropJoined(INT32_MIN, 0);
}

// Never-written cells add nothing, not even a space: "a" in column 0 and "b" in column 5 give
// "ab". A wide character cut by the end is left out: in column 4 with to = 5 it would reach 6.
std::string BufferLine::getText(int from, int to) const {
    from = std::max(from, 0);
    to = std::min(to, length_);
    std::string out;
    for (int i = from; i < to; ++i) {
        const std::uint32_t c = words_[static_cast<std::size_t>(i) * kCellWords + kCellContent];
        const char32_t cp = contentCodepoint(c);
        if (cp == 0 || i + contentWidth(c) > to) continue;
        appendUtf8(out, cp);
        if (!joinedColumns_.empty())
            for (const char32_t z : getJoined(i)) appendUtf8(out, z);
    }
    return out;
}

int BufferLine::getTrimmedLength(int cols) const {
    const int limit = std::min(cols, length_);
    for (int i = limit - 1; i >= 0; --i) {
        const std::uint32_t c = words_[static_cast<std::size_t>(i) * kCellWords + kCellContent];
        // A wide character counts with both halves: if the last one starts in column 4 the length
        // is 6, unless the limit is lower.
        if (contentCodepoint(c) != 0) return std::min(i + std::max(contentWidth(c), 1), limit);
    }
    return 0;
}

void BufferLine::eraseRange(int start, int end, const CursorStyle& style) {
    start = std::clamp(start, 0, length_);
    end = std::min(end, length_);
    // Cells never written are blank in the default style already.
    if (style == CursorStyle{}) end = std::min(end, std::max(dirty_, start));
    for (int i = start; i < end; ++i) eraseCell(i, style);
    // The second half of this wide character was at start, so its first half cannot stay alone.
    if (start > 0 && isWide(start - 1)) eraseCell(start - 1, style);
}

void BufferLine::insertCells(int index, int count, const CursorStyle& style) {
    index = std::clamp(index, 0, length_);
    count = std::max(count, 0);
    // A wide character across the insertion point would be torn apart by the move, so it is erased
    // before it.
    if (index > 0 && isWide(index - 1)) eraseCell(index - 1, style);
    // A shift by length_ already pushes any column past the end; the limit keeps a huge count from
    // overflowing the columns.
    shiftJoined(index, static_cast<int>(std::min<long long>(count, length_)));
    if (count < length_ - index) {
        // The move can carry written cells up to the end of the line, so the whole line counts as
        // written from here on.
        dirty_ = std::max(dirty_, length_);
        std::uint32_t* base = words_.get();
        std::memmove(base + static_cast<std::size_t>(index + count) * kCellWords,
                     base + static_cast<std::size_t>(index) * kCellWords,
                     static_cast<std::size_t>(length_ - count - index) * kCellWords * sizeof(std::uint32_t));
    }
    const int erasedEnd = static_cast<int>(std::min<long long>(length_, static_cast<long long>(index) + count));
    for (int i = index; i < erasedEnd; ++i) eraseCell(i, style);
    // A wide character pushed half over the edge is erased. In 80 columns, one at 78 and 79 moved
    // by 1 has its first half in 79 and no second.
    if (length_ > 0 && isWide(length_ - 1)) eraseCell(length_ - 1, style);

    // Collected first, because dispose takes the anchor out of anchors_, which must not change
    // while the loop walks it.
    std::vector<CellAnchor*> leaving;
    for (CellAnchor* a : anchors_) {
        if (a->x_ < index) continue;
        const long long x = static_cast<long long>(a->x_) + count;
        if (x >= length_)
            leaving.push_back(a);
        else
            a->x_ = static_cast<int>(x);
    }
    for (CellAnchor* a : leaving) a->dispose();
}

void BufferLine::removeCells(int index, int count, const CursorStyle& style) {
    index = std::clamp(index, 0, length_);
    count = std::clamp(count, 0, length_ - index);
    // A wide character whose second half is removed keeps its place when the
    // second half of another one moves in beside it; anything else there
    // would be drawn over, so it goes.
    const bool halfMovesIn = count > 0 && index + count < length_ && isWide(index + count - 1);
    if (!joinedColumns_.empty()) {
        // Marks on the removed cells go before the rest moves left, which keeps the columns
        // sorted. Removing 2 to 4 turns a mark in column 5 into one in column 2.
        dropJoined(index, index + count);
        shiftJoined(index + count, -count);
    }
    if (index + count < length_) {
        dirty_ = std::max(dirty_, length_);
        std::uint32_t* base = words_.get();
        std::memmove(base + static_cast<std::size_t>(index) * kCellWords,
                     base + static_cast<std::size_t>(index + count) * kCellWords,
                     static_cast<std::size_t>(length_ - index - count) * kCellWords * sizeof(std::uint32_t));
    }
    for (int i = length_ - count; i < length_; ++i) eraseCell(i, style);
    if (index > 0 && isWide(index - 1) && !halfMovesIn) eraseCell(index - 1, style);

    std::vector<CellAnchor*> leaving;
    for (CellAnchor* a : anchors_) {
        if (a->x_ < index) continue;
        // Anchors on removed cells are detached; those further right move left with their cells.
        if (a->x_ < index + count)
            leaving.push_back(a);
        else
            a->x_ -= count;
    }
    for (CellAnchor* a : leaving) a->dispose();
}

// Narrowing changes length_ and keeps the cells beyond it, so widening again brings them back.
// Anchors past the new end are moved to newLength, one after the last cell.
void BufferLine::resize(int newLength) {
    newLength = std::max(newLength, 0);
    if (newLength == length_) return;
    if (newLength > capacity_) {
        const int capacity = capacityFor(newLength);
        auto words = std::make_unique<std::uint32_t[]>(static_cast<std::size_t>(capacity) * kCellWords);
        // The whole old storage is copied, not just length_ cells, since those past the end may
        // still hold content.
        std::memcpy(words.get(), words_.get(), static_cast<std::size_t>(capacity_) * kCellWords * sizeof(std::uint32_t));
        words_ = std::move(words);
        capacity_ = capacity;
    }
    length_ = newLength;
    for (CellAnchor* a : anchors_) a->x_ = std::min(a->x_, newLength);
}

void BufferLine::copyFrom(const BufferLine& src, int srcStart, int dstStart, int len) {
    srcStart = std::clamp(srcStart, 0, src.length_);
    len = std::clamp(len, 0, src.length_ - srcStart);
    dstStart = std::max(dstStart, 0);
    // The line then ends exactly where the copied cells end, so a longer line is cut as well.
    resize(dstStart + len);
    dirty_ = std::max(dirty_, dstStart + len);
    std::memcpy(words_.get() + static_cast<std::size_t>(dstStart) * kCellWords,
                src.words_.get() + static_cast<std::size_t>(srcStart) * kCellWords,
                static_cast<std::size_t>(len) * kCellWords * sizeof(std::uint32_t));
    if (!joinedColumns_.empty()) dropJoined(dstStart, dstStart + len);
    if (!src.joinedColumns_.empty() && &src != this) {
        const auto lo = std::lower_bound(src.joinedColumns_.begin(), src.joinedColumns_.end(), srcStart);
        const auto hi = std::lower_bound(lo, src.joinedColumns_.end(), srcStart + len);
        if (lo != hi) {
            const auto at = std::lower_bound(joinedColumns_.begin(), joinedColumns_.end(), dstStart);
            const std::size_t pos = static_cast<std::size_t>(at - joinedColumns_.begin());
            joinedChars_.insert(pos, src.joinedChars_, static_cast<std::size_t>(lo - src.joinedColumns_.begin()),
                                static_cast<std::size_t>(hi - lo));
            const auto first = joinedColumns_.insert(at, lo, hi);
            // The inserted columns still count from the source: copied from 70 to 10, a mark in
            // column 75 becomes one in 15.
            for (auto k = first; k != first + (hi - lo); ++k) *k += dstStart - srcStart;
        }
    }
}

// The bounds are limited by capacity_, not length_, so cells beyond the visible end can be cleared
// too.
void BufferLine::clearStorage(int from, int to) {
    from = std::clamp(from, 0, capacity_);
    to = std::clamp(to, from, capacity_);
    std::memset(words_.get() + static_cast<std::size_t>(from) * kCellWords, 0,
                static_cast<std::size_t>(to - from) * kCellWords * sizeof(std::uint32_t));
    if (!joinedColumns_.empty()) dropJoined(from, to);
    // dirty_ can fall just when nothing written remains after the cleared range: at 90, clearing
    // 80 to 128 makes it 80, while clearing 10 to 20 leaves it.
    if (to >= dirty_) dirty_ = std::min(dirty_, from);
}

// Moves the line into a smaller array when the cells past its end are blank. Cells there with
// content or colour still count as used and are kept. With 256 cells allocated, length 100 and
// nothing beyond, 128 remain.
void BufferLine::releaseUnusedStorage() {
    int used = std::min(dirty_, capacity_);
    const auto holdsNothing = [this](int i) {
        const std::uint32_t* w = &words_[static_cast<std::size_t>(i) * kCellWords];
        return (w[0] | w[1] | w[2] | w[3]) == 0;
    };
    while (used > length_ && holdsNothing(used - 1)) --used;
    const int capacity = capacityFor(std::max(used, length_));
    if (capacity >= capacity_) return;
    auto words = std::make_unique<std::uint32_t[]>(static_cast<std::size_t>(capacity) * kCellWords);
    std::memcpy(words.get(), words_.get(), static_cast<std::size_t>(capacity) * kCellWords * sizeof(std::uint32_t));
    words_ = std::move(words);
    capacity_ = capacity;
    dirty_ = std::min(dirty_, capacity);
    if (!joinedColumns_.empty()) dropJoined(capacity, INT32_MAX);
}

// The line keeps a plain pointer and no share, so the anchor lives as long as the caller holds it.
std::shared_ptr<CellAnchor> BufferLine::createAnchor(int x) {
    std::shared_ptr<CellAnchor> a(new CellAnchor(*this, x));
    anchors_.push_back(a.get());
    return a;
}

// Leaves the anchor's line_ alone; the caller has to set it.
void BufferLine::detachAnchor(CellAnchor* a) { std::erase(anchors_, a); }

void BufferLine::disposeAnchors() {
    // Sets the pointer directly, since dispose would erase from anchors_ during the loop.
    for (CellAnchor* a : anchors_) a->line_ = nullptr;
    anchors_.clear();
}

void BufferLine::reset(int length) {
    disposeAnchors();
    length = std::max(length, 0);
    const int capacity = capacityFor(length);
    // Another capacity, larger or smaller, gets a fresh zeroed array. With the same one just the
    // first dirty_ cells are cleared: 20 cells if no more were written.
    if (capacity != capacity_) {
        words_ = std::make_unique<std::uint32_t[]>(static_cast<std::size_t>(capacity) * kCellWords);
        capacity_ = capacity;
    } else if (dirty_ > 0) {
        std::memset(words_.get(), 0, static_cast<std::size_t>(dirty_) * kCellWords * sizeof(std::uint32_t));
    }
    length_ = length;
    dirty_ = 0;
    wrapped_ = false;
    // Released, not only emptied: a line reused for plain text holds nothing.
    if (joinedColumns_.capacity() != 0) {
        std::vector<int>().swap(joinedColumns_);
        std::u32string().swap(joinedChars_);
    }
}

}  // namespace vk::terminal
