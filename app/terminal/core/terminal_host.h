#pragma once

#include <string_view>

namespace vk::terminal {

// The side of a terminal that faces the program it shows: the one place a
// Terminal tells its owner anything. Calls are synchronous, from inside the
// Terminal call that caused them, and a host may write into, resize, re-host
// or destroy the terminal from any of them. Only toProgram must be written;
// a host leaves the rest as they are when it has no use for them.
class TerminalHost {
public:
    // Every text toward the program (UTF-8): keys, typed and pasted text,
    // mouse reports, replies to queries, in the order they came about.
    virtual void toProgram(std::string_view text) = 0;
    // At the start of every resize, before anything changes: the size asked
    // for (clamped), the view's cell size in pixels or 0.
    virtual void sizeChanging(int columns, int rows, int cellWidth, int cellHeight);
    // OSC 0 and 2: the program names its window.
    virtual void titleChanged(std::string_view title);
    virtual void bell();
    // OSC 52: the program loads the clipboard. The data is Base64 as the
    // program sent it, never empty; which selection it named is not told.
    virtual void clipboardStore(std::string_view base64);

protected:
    // A host is never destroyed through this interface.
    ~TerminalHost() = default;
};

}  // namespace vk::terminal
