/*
 * Builds the byte sequences sent back to the host: fixed identity and status answers, reports
 * filled in from arguments, and pasted text inside its markers. Nothing here keeps state or sends
 * anything; each call just returns its text.
 */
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
    // The row goes first, so x 4, y 0 is reported as 1;5.
    return "\x1b[" + std::to_string(y + 1) + ";" + std::to_string(x + 1) + "R";
}

std::string EscapeEmitter::size(int rows, int columns) {
    return "\x1b[8;" + std::to_string(rows) + ";" + std::to_string(columns) + "t";
}

std::string EscapeEmitter::keyboardProtocolFlags() { return "\x1b[?0u"; }

std::string EscapeEmitter::extendedCursorPosition(int x, int y) {
    return "\x1b[?" + std::to_string(y + 1) + ";" + std::to_string(x + 1) + ";1R";
}

// The views point at string literals, so they stay valid after the call.
std::string_view EscapeEmitter::decStatus(int what) {
    // No printer, user-defined keys unlocked, a North American keyboard, a
    // locator of no known kind, no macro space in use, data intact.
    switch (what) {
        case 15: return "\x1b[?13n";
        case 25: return "\x1b[?20n";
        case 26: return "\x1b[?27;1;0;0n";
        case 55: return "\x1b[?53n";
        case 56: return "\x1b[?57;0n";
        case 62: return "\x1b[0000*{";
        case 75: return "\x1b[?70n";
        default: return {};
    }
}

std::string EscapeEmitter::terminalVersion() { return "\x1bP>|velkaro(10)\x1b\\"; }

std::string EscapeEmitter::modeReport(int mode, bool dec, int state) {
    // Only DEC modes carry the question mark: mode 25, set, gives ?25;1$y, while ANSI mode 4,
    // reset, gives 4;2$y.
    return std::string(dec ? "\x1b[?" : "\x1b[") + std::to_string(mode) + ";" + std::to_string(state) + "$y";
}

std::string EscapeEmitter::settingReport(std::string_view setting) {
    // The digit before $r tells the host whether the request was recognised: 0 here, 1 when a
    // setting follows.
    if (setting.empty()) return "\x1bP0$r\x1b\\";
    return "\x1bP1$r" + std::string(setting) + "\x1b\\";
}

std::string EscapeEmitter::bracketedPaste(std::string_view text) {
    std::string out(kPasteStart);
    // Marks where the pasted text starts, so that the check below never matches the opening marker
    // itself.
    const std::size_t base = out.size();
    // Checking after every byte also removes markers that only form once an
    // inner marker is gone.
    for (char c : text) {
        out.push_back(c);
        // Both markers are six bytes long and end in a tilde, so only a tilde with at least six
        // pasted bytes kept can complete one.
        if (c != '~' || out.size() - base < kPasteStart.size()) continue;
        const std::string_view tail(out.data() + out.size() - kPasteStart.size(), kPasteStart.size());
        // With ESC[20, ESC[201~ and 1~ pasted in a row, the middle marker is cut first; the last
        // two bytes then complete another ESC[201~, which is cut as well.
        if (tail == kPasteStart || tail == kPasteEnd) out.resize(out.size() - kPasteStart.size());
    }
    out.append(kPasteEnd);
    return out;
}

}  // namespace vk::terminal
