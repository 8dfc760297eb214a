#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace vk::input {

// Pasted or dropped text as every pane sends it: ESC and every other
// control character but tab, line feed and carriage return removed (so the
// text cannot end a bracketed paste or issue commands of its own), wrapped
// in the bracketed-paste markers when the program asked for them.
QByteArray pasteBytes(const QString& text, bool bracketedPaste);

}  // namespace vk::input
