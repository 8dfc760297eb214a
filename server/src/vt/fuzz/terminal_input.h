#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vk::vt::fuzz {

// How the terminal harnesses read an input: three bytes choose the columns,
// the lines and the read length; in the rest, a 0xff byte and the two after it
// are an operation of the harness, everything else is program output cut
// into reads. The recorded fixtures make fair seeds as they are.
struct TerminalInput {
    std::uint16_t columns = 0;
    std::uint16_t lines = 0;
    std::size_t read_length = 0;
    std::span<const std::uint8_t> rest;

    static std::optional<TerminalInput> of(const std::uint8_t* data, std::size_t size) {
        if (size < 3) return std::nullopt;
        return TerminalInput{static_cast<std::uint16_t>(1 + data[0] % 100), static_cast<std::uint16_t>(1 + data[1] % 40),
                             static_cast<std::size_t>(1 + data[2] % 64), std::span(data + 3, size - 3)};
    }

    // read(bytes) for each read, operation(a, b) for each operation.
    template <class Read, class Operation>
    void run(Read&& read, Operation&& operation) const {
        std::size_t i = 0;
        while (i < rest.size()) {
            if (rest[i] == 0xff && i + 2 < rest.size()) {
                operation(rest[i + 1], rest[i + 2]);
                i += 3;
                continue;
            }
            const std::size_t n = std::min(read_length, rest.size() - i);
            read(rest.subspan(i, n));
            i += n;
        }
    }
};

}  // namespace vk::vt::fuzz
