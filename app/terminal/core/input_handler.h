#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "terminal/core/modes.h"
#include "terminal/core/terminal_key.h"

namespace vk::terminal {

class TerminalState;

struct KeyModifiers {
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
};

// The terminal modes that change what a key sends. Whoever holds the
// terminal's state fills it: the local emulator from itself, a client of a
// remote screen from the mode word the server sends.
struct KeyInputModes {
    bool cursorKeys = false;  // DEC 1: application cursor keys
    bool appKeypad = false;   // ESC =, DEC 66: application keypad
    bool lineFeed = false;    // ANSI 20: Return sends CR LF
    bool altBuffer = false;   // the alternate screen is shown
};

KeyInputModes keyInputModesOf(const TerminalState& terminal);

struct TerminalKeyboardEvent {
    TerminalKey key;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    KeyInputModes modes;
    TerminalTargetPlatform platform = TerminalTargetPlatform::unknown;
};

// Turns a key event into the text the host program expects, or none.
class TerminalInputHandler {
public:
    virtual ~TerminalInputHandler() = default;
    virtual std::optional<std::string> call(const TerminalKeyboardEvent& event) const = 0;
};

class CascadeInputHandler : public TerminalInputHandler {
public:
    explicit CascadeInputHandler(std::vector<std::unique_ptr<TerminalInputHandler>> handlers)
        : handlers_(std::move(handlers)) {}
    std::optional<std::string> call(const TerminalKeyboardEvent& event) const override;

private:
    std::vector<std::unique_ptr<TerminalInputHandler>> handlers_;
};

// The built-in keytab. A record whose action is a shortcut sends nothing.
class KeytabInputHandler : public TerminalInputHandler {
public:
    std::optional<std::string> call(const TerminalKeyboardEvent& event) const override;
    // Every "*" becomes the modifier code (2 Shift ... 8 Shift+Alt+Control).
    static std::string insertModifiers(const TerminalKeyboardEvent& event, std::string text);
};

// Control + a letter: the control codes 1-26; Control + [, \ or ]: ESC,
// FS and GS. With Alt held too, ESC comes before the code.
class CtrlInputHandler : public TerminalInputHandler {
public:
    std::optional<std::string> call(const TerminalKeyboardEvent& event) const override;
};

// Alt + a letter: ESC and the capital letter.
class AltInputHandler : public TerminalInputHandler {
public:
    std::optional<std::string> call(const TerminalKeyboardEvent& event) const override;
};

std::unique_ptr<TerminalInputHandler> makeDefaultInputHandler();

// The text the default chain (keytab, then Control, then Alt) gives a key
// with these modifiers under these modes, or none when no rule takes it.
std::optional<std::string> translateKey(TerminalKey key, KeyModifiers modifiers, const KeyInputModes& modes,
                                        TerminalTargetPlatform platform = TerminalTargetPlatform::unknown);

}  // namespace vk::terminal
