#pragma once

#include <string>
#include <string_view>

namespace vk::terminal {

// The texts the terminal sends back to the host program.
class EscapeEmitter {
public:
    static std::string primaryDeviceAttributes();
    static std::string secondaryDeviceAttributes();
    static std::string tertiaryDeviceAttributes();
    static std::string operatingStatus();
    // `x` and `y` are 0-based; the report is 1-based.
    static std::string cursorPosition(int x, int y);
    static std::string size(int rows, int columns);
    // No flag of the keyboard protocol is in use: keys are sent as always.
    static std::string keyboardProtocolFlags();
    // Wraps pasted text in the bracketed-paste markers. Markers inside the
    // text are removed first, so a paste can never end the bracket early and
    // have the rest read as typed input.
    static std::string bracketedPaste(std::string_view text);
};

}  // namespace vk::terminal
