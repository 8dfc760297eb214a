#pragma once

#include <string>

namespace vk::terminal {

enum class MouseMode { none, clickOnly, upDownScroll, upDownScrollDrag, upDownScrollMove };
enum class MouseReportMode { normal, utf, sgr, urxvt };
// Only macOS changes key input (the keytab's Mac condition).
enum class TerminalTargetPlatform { unknown, macOS };

std::string toString(MouseMode mode);
std::string toString(MouseReportMode mode);
std::string toString(TerminalTargetPlatform platform);

}  // namespace vk::terminal
