/*
 * Declares the path from a mouse event to its report: an event carries the button, its state, the
 * cell and the terminal, a handler decides by the terminal's modes whether to answer, and the
 * reporter builds the text. Handlers keep no state between events, so one handler can serve many
 * calls.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "terminal/core/buffer_range.h"
#include "terminal/core/modes.h"

namespace vk::terminal {

// Declared only, since the event holds just a reference; code that reads the modes includes the
// full type.
class TerminalState;

// Buttons with their numbers in reports (the xterm mouse protocol).
enum class TerminalMouseButton { left, middle, right, wheelUp, wheelDown, wheelLeft, wheelRight };
enum class TerminalMouseButtonState { down, up };

int mouseButtonId(TerminalMouseButton button);
bool isWheel(TerminalMouseButton button);
std::string toString(TerminalMouseButton button);
std::string toString(TerminalMouseButtonState state);

struct TerminalMouseEvent {
    TerminalMouseButton button;
    TerminalMouseButtonState buttonState;
    // Column and screen row, 0-based.
    CellOffset position;
    // Not owned: the terminal must outlive the event.
    const TerminalState& terminal;
};

class TerminalMouseHandler {
public:
    // Handlers are owned and destroyed through pointers to this base.
    virtual ~TerminalMouseHandler() = default;
    // Returning nullopt means the handler has no report, which lets a cascade try the next one.
    virtual std::optional<std::string> call(const TerminalMouseEvent& event) const = 0;
};

class CascadeMouseHandler : public TerminalMouseHandler {
public:
    // Takes over the handlers; their order in the list is the order they are asked in.
    explicit CascadeMouseHandler(std::vector<std::unique_ptr<TerminalMouseHandler>> handlers)
        : handlers_(std::move(handlers)) {}
    std::optional<std::string> call(const TerminalMouseEvent& event) const override;

private:
    std::vector<std::unique_ptr<TerminalMouseHandler>> handlers_;
};

// Mode 9: presses of the first three buttons only.
class ClickMouseHandler : public TerminalMouseHandler {
public:
    std::optional<std::string> call(const TerminalMouseEvent& event) const override;
};

// Modes 1000-1003: presses and releases, wheel steps without their release.
class UpDownMouseHandler : public TerminalMouseHandler {
public:
    std::optional<std::string> call(const TerminalMouseEvent& event) const override;
};

class MouseReporter {
public:
    static std::string report(TerminalMouseButton button, TerminalMouseButtonState state, CellOffset position,
                              MouseReportMode mode);
};

std::unique_ptr<TerminalMouseHandler> makeDefaultMouseHandler();

}  // namespace vk::terminal
