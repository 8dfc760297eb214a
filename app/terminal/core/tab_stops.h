#pragma once

#include <bitset>

namespace vk::terminal {

// Tab stops for columns 0-1023; columns from 1024 on never have a stop.
class TabStops {
public:
    static constexpr int kColumns = 1024;

    TabStops() {
        for (int c = 0; c < kColumns; c += 8) stops_.set(static_cast<std::size_t>(c));
    }

    bool isSetAt(int column) const { return inRange(column) && stops_.test(static_cast<std::size_t>(column)); }
    void setAt(int column) {
        if (inRange(column)) stops_.set(static_cast<std::size_t>(column));
    }
    void clearAt(int column) {
        if (inRange(column)) stops_.reset(static_cast<std::size_t>(column));
    }
    void clearAll() { stops_.reset(); }

    // The first stop at or after `from` and below `limit`, or -1.
    int find(int from, int limit) const {
        if (limit > kColumns) limit = kColumns;
        for (int c = from < 0 ? 0 : from; c < limit; ++c)
            if (stops_.test(static_cast<std::size_t>(c))) return c;
        return -1;
    }

private:
    static bool inRange(int column) { return column >= 0 && column < kColumns; }
    std::bitset<kColumns> stops_;
};

}  // namespace vk::terminal
