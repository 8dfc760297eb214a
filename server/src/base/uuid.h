#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vk {

// A random (version 4) UUID.
class Uuid {
public:
    static Uuid random();
    // Accepts the hyphenated form, the 32-digit simple form, and either of them
    // in braces or behind "urn:uuid:"; digits in any letter case.
    static std::optional<Uuid> parse(std::string_view text);

    std::string hyphenated() const;  // lower case, 8-4-4-4-12
    std::string simple() const;      // lower case, 32 digits

    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace vk
