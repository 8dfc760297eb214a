#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vt/cell.h"

namespace vk::vt {

// Lines that left the screen, as a ring with a fixed number of lines; index 0
// is the oldest. Each line is stored compactly: attribute runs, the
// characters as UTF-8 without the spacer halves of wide characters, the few
// cells with extra data, and no trailing blank cells; a blank line takes no
// bytes at all.
//
// All lines share one circular byte store: a new line is encoded straight
// into the room the oldest ones gave back, so a scrolling screen neither
// allocates nor frees per line. The store grows when the lines need more room
// and gives room back when they come to need much less.
class History {
public:
    explicit History(std::size_t capacity = 0) : capacity_(capacity) {}

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    // Keeps the line as its first `columns` cells; cells from `used` on must
    // be default blanks. At capacity the oldest line goes.
    void push(const Line& line, std::uint16_t columns, std::uint16_t used = 0xffff);
    // Line i as exactly `columns` cells.
    void decode(std::size_t i, Line& out, std::uint16_t columns) const;
    void clear();
    // Heap bytes held: the byte store and the index of lines.
    std::size_t heap_bytes() const;

private:
    // Eight bytes a line: where the line's bytes start in the store (40
    // bits) and how many there are (24 bits, 0 for a blank line); a line's
    // length stays far below 16 MiB at the engine's widest screen. One plain
    // word rather than bit-fields, so that a slot is always written and read
    // whole.
    struct Slot {
        std::uint64_t bits;
        Slot(std::size_t offset, std::size_t length) : bits((std::uint64_t{length} << 40) | offset) {}
        std::size_t offset() const { return bits & ((std::uint64_t{1} << 40) - 1); }
        std::size_t length() const { return bits >> 40; }
    };

    const Slot& slot(std::size_t i) const {
        std::size_t k = head_ + i;
        if (k >= slots_.size()) k -= slots_.size();
        return slots_[k];
    }
    struct Placed {
        std::size_t offset = 0;
        std::size_t length = 0;
    };
    // push() for any line, of its first n cells, making room for it as
    // needed.
    [[gnu::noinline]] void push_line(const Line& line, std::size_t n);
    // Stores a line of one style with ASCII characters and no extra data
    // (most lines are) and gives where; else gives a length of 0 and stores
    // nothing.
    [[gnu::always_inline]] inline Placed push_plain(const Cell* cells, std::size_t n);
    // The same for a line shorter than a block and without a wrap mark; a
    // line in the default style is stored without a run.
    [[gnu::always_inline]] inline Placed push_short(const Cell* cells, std::size_t n);
    // Any other line that is not blank: the first n cells of `line`.
    [[gnu::noinline]] Placed push_long(const Line& line, std::size_t n);
    bool has_room(std::size_t bytes) const;
    // Makes `bytes` contiguous bytes free at the write position (moving it to
    // the start of the store when the end has too little) and gives where
    // they start.
    std::size_t reserve(std::size_t bytes);
    // Copies the lines in order to the start of a store of `bytes` bytes.
    void relocate(std::size_t bytes);

    std::size_t capacity_;
    std::vector<Slot> slots_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;

    std::unique_ptr<std::uint8_t[]> store_;
    std::size_t store_size_ = 0;
    // The next line is written here; the lines in use run from the oldest
    // line's offset up to it, around the end of the store when it lies below.
    std::size_t write_ = 0;
    std::size_t live_bytes_ = 0;
    // The parts of the line being encoded, gathered before they are laid
    // into the store.
    std::vector<std::uint8_t> text_;
    std::vector<std::uint8_t> runs_;
    std::vector<std::uint8_t> extras_;
};

}  // namespace vk::vt
