/*
 * Turns a key into its printable name through a table expanded from the same list as the enum, so
 * position i names enumerator i.
 */
#include "terminal/core/terminal_key.h"

#include <array>
#include <string_view>

namespace vk::terminal {
namespace {

constexpr std::string_view kNames[] = {
#define VK_TERMINAL_KEY_NAME(name) #name,
    VK_TERMINAL_KEYS(VK_TERMINAL_KEY_NAME)
#undef VK_TERMINAL_KEY_NAME
};

}  // namespace

std::string toString(TerminalKey key) {
    const auto i = static_cast<std::size_t>(key);
    // A negative value becomes huge when cast to size_t, so this check catches it too.
    if (i >= std::size(kNames)) return "TerminalKey.?";
    return "TerminalKey." + std::string(kNames[i]);
}

}  // namespace vk::terminal
