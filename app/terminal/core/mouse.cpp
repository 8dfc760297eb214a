/*
 * Turns a mouse event into the escape sequence sent for it, or into nothing when the current mouse
 * mode does not ask for one. The default handler is a cascade that offers the event to the click
 * handler and then to the up/down handler. Both check the terminal's mouse mode first and their
 * modes do not overlap, so at most one answers. That one has the reporter format the event by the
 * terminal's report mode.
 */
#include "terminal/core/mouse.h"

#include "terminal/core/terminal_state.h"
#include "terminal/core/utf8.h"

namespace vk::terminal {

int mouseButtonId(TerminalMouseButton button) {
    switch (button) {
        case TerminalMouseButton::left: return 0;
        case TerminalMouseButton::middle: return 1;
        case TerminalMouseButton::right: return 2;
        case TerminalMouseButton::wheelUp: return 64;
        case TerminalMouseButton::wheelDown: return 65;
        case TerminalMouseButton::wheelLeft: return 66;
        case TerminalMouseButton::wheelRight: return 67;
    }
    return 0;
}

// Button ids end at 2 and wheel ids start at 64, so one comparison tells them apart.
bool isWheel(TerminalMouseButton button) { return mouseButtonId(button) >= 64; }

std::string toString(TerminalMouseButton button) {
    switch (button) {
        case TerminalMouseButton::left: return "TerminalMouseButton.left";
        case TerminalMouseButton::middle: return "TerminalMouseButton.middle";
        case TerminalMouseButton::right: return "TerminalMouseButton.right";
        case TerminalMouseButton::wheelUp: return "TerminalMouseButton.wheelUp";
        case TerminalMouseButton::wheelDown: return "TerminalMouseButton.wheelDown";
        case TerminalMouseButton::wheelLeft: return "TerminalMouseButton.wheelLeft";
        case TerminalMouseButton::wheelRight: return "TerminalMouseButton.wheelRight";
    }
    return "TerminalMouseButton.?";
}

std::string toString(TerminalMouseButtonState state) {
    return state == TerminalMouseButtonState::down ? "TerminalMouseButtonState.down" : "TerminalMouseButtonState.up";
}

std::optional<std::string> CascadeMouseHandler::call(const TerminalMouseEvent& event) const {
    // The first report ends the search, so order decides between handlers that would both answer.
    // An empty list gives nullopt.
    for (const auto& h : handlers_)
        if (auto r = h->call(event)) return r;
    return std::nullopt;
}

std::optional<std::string> ClickMouseHandler::call(const TerminalMouseEvent& event) const {
    if (event.terminal.mouseMode() != MouseMode::clickOnly) return std::nullopt;
    // Ids 0 to 2 pass; wheel ids, from 64 up, stop here.
    if (event.buttonState != TerminalMouseButtonState::down || mouseButtonId(event.button) >= 3) return std::nullopt;
    return MouseReporter::report(event.button, event.buttonState, event.position, event.terminal.mouseReportMode());
}

std::optional<std::string> UpDownMouseHandler::call(const TerminalMouseEvent& event) const {
    switch (event.terminal.mouseMode()) {
        case MouseMode::upDownScroll:
        case MouseMode::upDownScrollDrag:
        case MouseMode::upDownScrollMove: break;
        default: return std::nullopt;
    }
    if (isWheel(event.button) && event.buttonState == TerminalMouseButtonState::up) return std::nullopt;
    return MouseReporter::report(event.button, event.buttonState, event.position, event.terminal.mouseReportMode());
}

std::string MouseReporter::report(TerminalMouseButton button, TerminalMouseButtonState state, CellOffset position,
                                  MouseReportMode mode) {
    // Positions count from 0 but reports from 1, so the top left cell is sent as 1, 1.
    const int x = position.x + 1;
    const int y = position.y + 1;
    const bool up = state == TerminalMouseButtonState::up;
    // Code 3 means a release without saying of which button. The sgr form does not use it: it
    // sends the button's own id and marks the release by its final letter.
    const int b = up ? 3 : mouseButtonId(button);
    switch (mode) {
        case MouseReportMode::normal:
        case MouseReportMode::utf: {
            // With the offset of 32 added, 223 becomes 255, the largest one-byte value, and 2015
            // becomes 2047, the last code point that UTF-8 holds in two bytes. A coordinate past
            // the limit is sent as code point 0.
            const int limit = mode == MouseReportMode::normal ? 223 : 2015;
            const auto coordinate = [limit](int v) { return v > limit || v < 0 ? char32_t{0} : static_cast<char32_t>(32 + v); };
            std::string out = "\x1b[M";
            appendUtf8(out, static_cast<char32_t>(32 + b));
            appendUtf8(out, coordinate(x));
            appendUtf8(out, coordinate(y));
            return out;
        }
        case MouseReportMode::sgr:
            // Releasing the right button at column 4, row 9 gives ESC [<2;5;10m.
            return "\x1b[<" + std::to_string(mouseButtonId(button)) + ";" + std::to_string(x) + ";" +
                   std::to_string(y) + (up ? "m" : "M");
        case MouseReportMode::urxvt:
            // The same release gives ESC [35;5;10M here: 32 + 3, with M for presses and releases
            // alike.
            return "\x1b[" + std::to_string(32 + b) + ";" + std::to_string(x) + ";" + std::to_string(y) + "M";
    }
    return {};
}

std::unique_ptr<TerminalMouseHandler> makeDefaultMouseHandler() {
    std::vector<std::unique_ptr<TerminalMouseHandler>> list;
    list.push_back(std::make_unique<ClickMouseHandler>());
    list.push_back(std::make_unique<UpDownMouseHandler>());
    return std::make_unique<CascadeMouseHandler>(std::move(list));
}

}  // namespace vk::terminal
