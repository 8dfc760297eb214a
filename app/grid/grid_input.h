#pragma once

// What the grid pane sends for the user's keys and pastes: the pane encodes
// them itself, as xterm does, since no local terminal stands between it and
// the program.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/Qt>

namespace vk::grid {

// The bytes of a key press (Qt::Key, its modifiers and the text it carries),
// or nothing for a key the program is not sent. `applicationCursor`: the
// program asked for application cursor keys (mode bit 0x2).
QByteArray encodeKey(int key, Qt::KeyboardModifiers modifiers, const QString& text, bool applicationCursor);

// Pasted or dropped text as it is sent: ESC and every other control
// character but tab, line feed and carriage return removed (so the text
// cannot end bracketed paste or issue commands of its own), wrapped in the
// bracketed-paste markers when the program asked for them (mode bit 0x10).
QByteArray pasteBytes(const QString& text, bool bracketedPaste);

}  // namespace vk::grid
