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
    // DECXCPR: the cursor with its page, always the first.
    static std::string extendedCursorPosition(int x, int y);
    // The answer to CSI ? what n, empty for a status this terminal does
    // not give.
    static std::string_view decStatus(int what);
    static std::string terminalVersion();
    // DECRQM's answer: state 1 set, 2 reset, 0 not a mode.
    static std::string modeReport(int mode, bool dec, int state);
    // DECRQSS's answer: the setting as a program would set it, or empty for
    // a setting this terminal does not report.
    static std::string settingReport(std::string_view setting);
    // Wraps pasted text in the bracketed-paste markers. Markers inside the
    // text are removed first, so a paste can never end the bracket early and
    // have the rest read as typed input.
    static std::string bracketedPaste(std::string_view text);
};

}  // namespace vk::terminal
