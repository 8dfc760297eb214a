#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vt/cell.h"

namespace vk::vt {

// A line that left the screen, stored compactly: attribute runs, the
// characters as UTF-8 without the spacer halves of wide characters, the few
// cells with extra data, and no trailing blank cells. A blank line takes no
// heap memory at all.
class HistoryRow {
public:
    HistoryRow() = default;
    // Cells from `used` on must be default blanks.
    static HistoryRow encode(const Line& line, std::uint16_t columns, std::uint16_t used = 0xffff);
    // Fills `out` with exactly `columns` cells.
    void decode(Line& out, std::uint16_t columns) const;
    std::size_t heap_bytes() const;

private:
    std::unique_ptr<std::uint8_t[]> data_;
};

// Ring of history rows with a fixed capacity; index 0 is the oldest.
class History {
public:
    explicit History(std::size_t capacity = 0) : capacity_(capacity) {}

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    void push(HistoryRow&& row);
    HistoryRow pop_newest();
    const HistoryRow& at(std::size_t i) const { return rows_[(head_ + i) % rows_.size()]; }
    void clear();
    std::size_t heap_bytes() const;

private:
    std::vector<HistoryRow> rows_;
    std::size_t capacity_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace vk::vt
