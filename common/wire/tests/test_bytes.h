#pragma once

#include <string>
#include <string_view>

namespace vk::wire::test {

// Bytes from pairs of hex digits; blanks between pairs are only for reading.
inline std::string hex(std::string_view digits) {
    std::string out;
    for (std::size_t i = 0; i + 1 < digits.size();) {
        if (digits[i] == ' ' || digits[i] == '\n') {
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(std::stoi(std::string(digits.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return out;
}

}  // namespace vk::wire::test
