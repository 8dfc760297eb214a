/*
 * Filters text one UTF-16 unit at a time, encodes the rest as UTF-8 and has EscapeEmitter wrap it
 * for bracketed paste.
 */
#include "input/paste_policy.h"

#include <string>

#include "terminal/core/escape_emitter.h"

namespace vk::input {

QByteArray pasteBytes(const QString& text, bool bracketedPaste) {
    QString clean;
    clean.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The second range is DEL and the C1 controls, among them U+009B, the one-character form
        // of CSI.
        const bool control = u < 0x20 || (u >= 0x7f && u <= 0x9f);
        if (control && u != '\t' && u != '\n' && u != '\r') continue;
        clean.append(c);
    }
    QByteArray out = clean.toUtf8();
    if (!bracketedPaste) return out;
    const std::string wrapped = terminal::EscapeEmitter::bracketedPaste(out.toStdString());
    return QByteArray(wrapped.data(), static_cast<qsizetype>(wrapped.size()));
}

}  // namespace vk::input
