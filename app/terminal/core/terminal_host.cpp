/*
 * Empty defaults, so a host that implements only toProgram can ignore the other notifications.
 */
#include "terminal/core/terminal_host.h"

namespace vk::terminal {

void TerminalHost::sizeChanging(int, int, int, int) {}
void TerminalHost::titleChanged(std::string_view) {}
void TerminalHost::bell() {}
void TerminalHost::clipboardStore(std::string_view) {}

}  // namespace vk::terminal
