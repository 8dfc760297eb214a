/*
 * Helpers for grid tests. Two of them turn hex text into raw bytes and back, so byte strings can
 * be written and compared in readable form. The third builds a grid whose event proxy gets the
 * same size as the grid.
 */
#pragma once

#include <cctype>
#include <memory>
#include <string>
#include <string_view>

#include "session/grid/grid_state.h"

namespace vk::grid::test {

// Bytes from hex digits; blanks between them are only for reading.
inline std::string hex(std::string_view digits) {
    std::string out;
    int high = -1;
    for (char c : digits) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            // The first digit of a pair is the high half: "1b" gives 1 << 4 | 11 = 27. A last
            // digit without a partner adds no byte.
            out.push_back(static_cast<char>(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

inline std::string to_hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty()) out.push_back(' ');
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

// A grid that answers nobody and announces nothing.
inline std::unique_ptr<session::grid::GridState> quiet_grid(std::uint16_t cols, std::uint16_t rows,
                                                            std::size_t history = 100) {
    return std::make_unique<session::grid::GridState>(cols, rows, history, session::grid::GridEventProxy({}, {}, cols, rows));
}

}  // namespace vk::grid::test
