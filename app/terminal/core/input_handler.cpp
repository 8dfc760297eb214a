/*
 * Translates a key press into the bytes a host program reads. translateKey packs key, modifiers,
 * modes and platform into one event and sends it along a chain of handlers: the keytab rules
 * first, then the Control codes, then the Alt letters. The first handler that answers ends the
 * search. The handlers remember nothing between events, so the terminal modes have to come in with
 * each one.
 */
#include "terminal/core/input_handler.h"

#include "terminal/core/keytab.h"
#include "terminal/core/terminal_state.h"

namespace vk::terminal {

KeyInputModes keyInputModesOf(const TerminalState& terminal) {
    return KeyInputModes{.cursorKeys = terminal.cursorKeysMode(),
                         .appKeypad = terminal.appKeypadMode(),
                         .lineFeed = terminal.lineFeedMode(),
                         .altBuffer = terminal.isUsingAltBuffer()};
}

// An engaged but empty string counts as an answer too; a handler passes the event on by returning
// nullopt.
std::optional<std::string> CascadeInputHandler::call(const TerminalKeyboardEvent& event) const {
    for (const auto& h : handlers_)
        if (auto r = h->call(event)) return r;
    return std::nullopt;
}

std::optional<std::string> KeytabInputHandler::call(const TerminalKeyboardEvent& event) const {
    const KeytabRecord* record = Keytab::defaultKeytab().find(KeytabQuery{
        .key = event.key,
        .alt = event.alt,
        .appCursorKeys = event.modes.cursorKeys,
        .appKeyPad = event.modes.appKeypad,
        .appScreen = event.modes.altBuffer,
        .ctrl = event.ctrl,
        .mac = event.platform == TerminalTargetPlatform::macOS,
        .newLineMode = event.modes.lineFeed,
        .shift = event.shift,
    });
    // A shortcut record yields no text here, so the event goes on to the next handler in the
    // chain.
    if (!record || record->action.type != KeytabActionType::input) return std::nullopt;
    return insertModifiers(event, record->action.unescapedValue());
}

std::string KeytabInputHandler::insertModifiers(const TerminalKeyboardEvent& event, std::string text) {
    // The sum runs from 1 to 8, so it always fits one digit. Control+Up gives 1 + 4 = 5, which
    // turns "1;*A" into "1;5A".
    const int code = 1 + (event.shift ? 1 : 0) + (event.alt ? 2 : 0) + (event.ctrl ? 4 : 0);
    if (code == 1) return text;
    for (char& c : text)
        if (c == '*') c = static_cast<char>('0' + code);
    return text;
}

std::optional<std::string> CtrlInputHandler::call(const TerminalKeyboardEvent& event) const {
    // Control+C gives 1 + 2 = 3; with Alt held as well, ESC goes before that 3.
    if (!event.ctrl || event.shift) return std::nullopt;
    char code;
    if (isLetterKey(event.key))
        code = static_cast<char>(1 + letterIndex(event.key));
    else if (event.key == TerminalKey::bracketLeft)
        code = '\x1b';
    else if (event.key == TerminalKey::backslash)
        code = '\x1c';
    else if (event.key == TerminalKey::bracketRight)
        code = '\x1d';
    else
        return std::nullopt;
    // Alt puts ESC before the control character, as it does before a letter.
    if (event.alt) return std::string{'\x1b', code};
    return std::string(1, code);
}

std::optional<std::string> AltInputHandler::call(const TerminalKeyboardEvent& event) const {
    if (!event.alt || event.ctrl || event.shift || !isLetterKey(event.key)) return std::nullopt;
    return std::string{'\x1b', static_cast<char>('A' + letterIndex(event.key))};
}

// The order is the priority: a keytab record that yields text hides the two rules after it.
std::unique_ptr<TerminalInputHandler> makeDefaultInputHandler() {
    std::vector<std::unique_ptr<TerminalInputHandler>> list;
    list.push_back(std::make_unique<KeytabInputHandler>());
    list.push_back(std::make_unique<CtrlInputHandler>());
    list.push_back(std::make_unique<AltInputHandler>());
    return std::make_unique<CascadeInputHandler>(std::move(list));
}

std::optional<std::string> translateKey(TerminalKey key, KeyModifiers modifiers, const KeyInputModes& modes,
                                        TerminalTargetPlatform platform) {
    // Built on the first call and reused after that, which works because the handlers hold no
    // state of their own.
    static const std::unique_ptr<TerminalInputHandler> chain = makeDefaultInputHandler();
    return chain->call(TerminalKeyboardEvent{
        .key = key,
        .shift = modifiers.shift,
        .ctrl = modifiers.ctrl,
        .alt = modifiers.alt,
        .modes = modes,
        .platform = platform,
    });
}

}  // namespace vk::terminal
