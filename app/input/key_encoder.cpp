#include "input/key_encoder.h"

#include <algorithm>
#include <optional>
#include <string>

#include "input/key_map.h"
#include "terminal/core/terminal_state.h"
#include "wire/terminal_modes.h"

namespace vk::input {
namespace {

namespace bits = wire::TerminalModeBits;

terminal::KeyInputModes chainModes(const KeyModes& m) {
    return terminal::KeyInputModes{
        .cursorKeys = m.appCursorKeys, .appKeypad = m.appKeypad, .lineFeed = m.newLineMode, .altBuffer = m.altScreen};
}

// The Super (Meta) key is not the terminal's, nor is the keypad flag.
terminal::KeyModifiers chainModifiers(Qt::KeyboardModifiers m) {
    return terminal::KeyModifiers{.alt = (m & Qt::AltModifier) != 0,
                                  .ctrl = (m & Qt::ControlModifier) != 0,
                                  .shift = (m & Qt::ShiftModifier) != 0};
}

QByteArray chainBytes(terminal::TerminalKey key, terminal::KeyModifiers modifiers, const KeyModes& modes) {
    const std::optional<std::string> text = terminal::translateKey(key, modifiers, chainModes(modes));
    if (!text) return {};
    return QByteArray(text->data(), static_cast<qsizetype>(text->size()));
}

}  // namespace

KeyModes keyModesFromWire(std::uint32_t modeWord) {
    return KeyModes{.appCursorKeys = (modeWord & bits::AppCursor) != 0,
                    .appKeypad = (modeWord & bits::AppKeypad) != 0,
                    .newLineMode = (modeWord & bits::LineFeedNewLine) != 0,
                    .altScreen = (modeWord & bits::AltScreen) != 0};
}

KeyModes keyModesOf(const terminal::TerminalState& terminal) {
    return KeyModes{.appCursorKeys = terminal.cursorKeysMode(),
                    .appKeypad = terminal.appKeypadMode(),
                    .newLineMode = terminal.lineFeedMode(),
                    .altScreen = terminal.isUsingAltBuffer()};
}

bool isTypedText(const QString& text) {
    if (text.isEmpty()) return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate() || c.isPrint(); });
}

bool typesText(Qt::KeyboardModifiers modifiers, const QString& text) {
    return !(modifiers & (Qt::ControlModifier | Qt::MetaModifier)) && isTypedText(text);
}

QByteArray encodeKeyStroke(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text, const KeyModes& modes) {
    // Alt with a key that types a character is that character after ESC, in
    // the case it is typed (Alt+a ESC a, Alt+Shift+a ESC A), as programs
    // expect a Meta key to arrive. Keys that type nothing (arrows,
    // Backspace, Return) and Control+Alt go on to the keytab.
    if ((modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier) && isTypedText(text))
        return QByteArray(1, '\x1b') + text.toUtf8();
    const std::optional<terminal::TerminalKey> key = keyToTerminalKey(qtKey, modifiers);
    if (!key) return {};
    return chainBytes(*key, chainModifiers(modifiers), modes);
}

QByteArray encodeKey(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text, const KeyModes& modes) {
    QByteArray bytes = encodeKeyStroke(qtKey, modifiers, text, modes);
    if (bytes.isEmpty() && typesText(modifiers, text)) bytes = text.toUtf8();
    return bytes;
}

QByteArray encodeCommittedText(const QString& text, const KeyModes& modes) {
    if (const std::optional<terminal::TerminalKey> key = charToTerminalKey(text.trimmed())) {
        QByteArray bytes = chainBytes(*key, {}, modes);
        if (!bytes.isEmpty()) return bytes;
    }
    return text.toUtf8();
}

}  // namespace vk::input
