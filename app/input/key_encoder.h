#pragma once

// What a key press sends to the program, the same for every pane: the
// pane that runs a local emulator and the pane that shows the server's
// screen both ask here, with the modes of the screen they show.

#include <cstdint>

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/Qt>

#include "terminal/core/input_handler.h"
#include "terminal/core/terminal_key.h"

namespace vk::terminal {
class TerminalState;
}

namespace vk::input {

// The modes of the screen a key goes to that change what it sends. The
// program's keyboard-protocol flags are not among them: the engines answer
// the flags query with 0 and keep none.
struct KeyModes {
    bool appCursorKeys = false;  // DEC 1
    bool appKeypad = false;      // ESC =
    bool newLineMode = false;    // ANSI 20: Return sends CR LF
    bool altScreen = false;      // the alternate screen is shown

    friend bool operator==(const KeyModes&, const KeyModes&) = default;
};

// From the mode word of a grid frame (wire::TerminalModeBits).
KeyModes keyModesFromWire(std::uint32_t modeWord);
// From a local emulator.
KeyModes keyModesOf(const terminal::TerminalState& terminal);

// The bytes of a key press: the Qt key, its modifiers and the text the
// platform says it types. Empty: the key is not the program's (a modifier
// alone, a key with no rule, Control with a key that has no control code),
// and its user may take it.
QByteArray encodeKey(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text, const KeyModes& modes);

// The part of encodeKey that does not type: the keytab's rules and Alt
// before a typed character. A pane whose typing goes through an input
// method asks this first and lets typed text take that way.
QByteArray encodeKeyStroke(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text, const KeyModes& modes);

// Visible characters only: no control codes (Qt gives Return "\r",
// Backspace "\b", Control+A "\x01").
bool isTypedText(const QString& text);

// The text a key press types when no rule took it: its characters, unless
// Control or Super is held or the text is a control code.
bool typesText(Qt::KeyboardModifiers modifiers, const QString& text);

// What committed input-method text sends: a single character that names a
// key with a rule of its own sends that key's bytes, anything else its
// UTF-8.
QByteArray encodeCommittedText(const QString& text, const KeyModes& modes);

}  // namespace vk::input
