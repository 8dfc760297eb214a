#pragma once

#include <optional>

#include <QtCore/QString>
#include <QtCore/Qt>

#include "terminal/core/terminal_key.h"

namespace vk::input {

using terminal::TerminalKey;

// The terminal key of a Qt key; keys of the numeric keypad (Qt's keypad
// modifier) are keys of their own. None for keys the terminal has no name for.
std::optional<TerminalKey> keyToTerminalKey(int qtKey, Qt::KeyboardModifiers modifiers);

// The key whose label is this one character (either case), else none.
std::optional<TerminalKey> charToTerminalKey(const QString& text);

// The key's label: the character of a character key, else its name.
QString keyLabel(int qtKey);

}  // namespace vk::input
