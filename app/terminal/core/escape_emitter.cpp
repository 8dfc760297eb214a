#include "terminal/core/escape_emitter.h"

namespace vk::terminal {
namespace {

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

}  // namespace

std::string EscapeEmitter::primaryDeviceAttributes() { return "\x1b[?1;2c"; }
std::string EscapeEmitter::secondaryDeviceAttributes() { return "\x1b[>0;0;0c"; }
std::string EscapeEmitter::tertiaryDeviceAttributes() { return "\x1bP!|00000000\x1b\\"; }
std::string EscapeEmitter::operatingStatus() { return "\x1b[0n"; }

std::string EscapeEmitter::cursorPosition(int x, int y) {
    return "\x1b[" + std::to_string(y + 1) + ";" + std::to_string(x + 1) + "R";
}

std::string EscapeEmitter::size(int rows, int columns) {
    return "\x1b[8;" + std::to_string(rows) + ";" + std::to_string(columns) + "t";
}

std::string EscapeEmitter::keyboardProtocolFlags() { return "\x1b[?0u"; }

std::string EscapeEmitter::bracketedPaste(std::string_view text) {
    std::string out(kPasteStart);
    const std::size_t base = out.size();
    // Checking after every byte also removes markers that only form once an
    // inner marker is gone.
    for (char c : text) {
        out.push_back(c);
        if (c != '~' || out.size() - base < kPasteStart.size()) continue;
        const std::string_view tail(out.data() + out.size() - kPasteStart.size(), kPasteStart.size());
        if (tail == kPasteStart || tail == kPasteEnd) out.resize(out.size() - kPasteStart.size());
    }
    out.append(kPasteEnd);
    return out;
}

}  // namespace vk::terminal
