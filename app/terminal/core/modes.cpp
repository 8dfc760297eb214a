/*
 * Turns the terminal's mouse and platform settings into readable names of the form type, dot,
 * value, one overload for each enum.
 */
#include "terminal/core/modes.h"

namespace vk::terminal {

std::string toString(MouseMode mode) {
    switch (mode) {
        case MouseMode::none: return "MouseMode.none";
        case MouseMode::clickOnly: return "MouseMode.clickOnly";
        case MouseMode::upDownScroll: return "MouseMode.upDownScroll";
        case MouseMode::upDownScrollDrag: return "MouseMode.upDownScrollDrag";
        case MouseMode::upDownScrollMove: return "MouseMode.upDownScrollMove";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer. The
    // switch has no default, so a compiler that checks enum switches can point out an enumerator
    // added without a name here.
    return "MouseMode.?";
}

std::string toString(MouseReportMode mode) {
    switch (mode) {
        case MouseReportMode::normal: return "MouseReportMode.normal";
        case MouseReportMode::utf: return "MouseReportMode.utf";
        case MouseReportMode::sgr: return "MouseReportMode.sgr";
        case MouseReportMode::urxvt: return "MouseReportMode.urxvt";
    }
    return "MouseReportMode.?";
}

std::string toString(TerminalTargetPlatform platform) {
    switch (platform) {
        case TerminalTargetPlatform::unknown: return "TerminalTargetPlatform.unknown";
        case TerminalTargetPlatform::macOS: return "TerminalTargetPlatform.macOS";
    }
    return "TerminalTargetPlatform.?";
}

}  // namespace vk::terminal
