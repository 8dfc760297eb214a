#include "grid/grid_input.h"

#include <optional>

namespace vk::grid {
namespace {

constexpr char kEsc = '\x1b';

// xterm's modifier parameter: 1 plus Shift 1, Alt 2, Control 4.
int modifierParameter(Qt::KeyboardModifiers m) {
    return 1 + (m & Qt::ShiftModifier ? 1 : 0) + (m & Qt::AltModifier ? 2 : 0) + (m & Qt::ControlModifier ? 4 : 0);
}

// Keys whose sequence ends in a letter: ESC [ letter, ESC O letter in
// application mode (cursor keys, Home, End) or for F1-F4, and
// ESC [ 1 ; m letter with modifiers.
struct LetterKey {
    int key;
    char final;
    bool ss3;  // ESC O without modifiers (F1-F4 always, cursor keys in application mode)
    bool cursor;
};
constexpr LetterKey kLetterKeys[] = {
    {Qt::Key_Up, 'A', false, true},    {Qt::Key_Down, 'B', false, true}, {Qt::Key_Right, 'C', false, true},
    {Qt::Key_Left, 'D', false, true},  {Qt::Key_Home, 'H', false, true}, {Qt::Key_End, 'F', false, true},
    {Qt::Key_F1, 'P', true, false},    {Qt::Key_F2, 'Q', true, false},   {Qt::Key_F3, 'R', true, false},
    {Qt::Key_F4, 'S', true, false},
};

// Keys whose sequence is ESC [ n ~, ESC [ n ; m ~ with modifiers.
struct TildeKey {
    int key;
    int number;
};
constexpr TildeKey kTildeKeys[] = {
    {Qt::Key_Insert, 2}, {Qt::Key_Delete, 3}, {Qt::Key_PageUp, 5}, {Qt::Key_PageDown, 6},
    {Qt::Key_F5, 15},    {Qt::Key_F6, 17},    {Qt::Key_F7, 18},    {Qt::Key_F8, 19},
    {Qt::Key_F9, 20},    {Qt::Key_F10, 21},   {Qt::Key_F11, 23},   {Qt::Key_F12, 24},
};

QByteArray csi(const QByteArray& body) { return QByteArray(1, kEsc) + '[' + body; }

// Control with a single-character key label: the C0 byte it stands for.
std::optional<char> controlByte(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<char>(key - Qt::Key_A + 1);
    switch (key) {
    case Qt::Key_Space: return '\0';
    case Qt::Key_BracketLeft: return '\x1b';
    case Qt::Key_Backslash: return '\x1c';
    case Qt::Key_BracketRight: return '\x1d';
    default: return std::nullopt;
    }
}

}  // namespace

QByteArray encodeKey(int key, Qt::KeyboardModifiers modifiers, const QString& text, bool applicationCursor) {
    const Qt::KeyboardModifiers mods = modifiers & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier);
    const bool shift = mods & Qt::ShiftModifier;
    const bool alt = mods & Qt::AltModifier;
    const bool control = mods & Qt::ControlModifier;

    for (const LetterKey& k : kLetterKeys) {
        if (k.key != key) continue;
        // Alt+Right and Alt+Left send the Control form, which shells bind
        // to moving by word.
        const bool wordMove = mods == Qt::AltModifier && (key == Qt::Key_Right || key == Qt::Key_Left);
        if (wordMove) return csi(QByteArray("1;5") + k.final);
        if (mods) return csi("1;" + QByteArray::number(modifierParameter(mods)) + k.final);
        if (k.ss3 || (k.cursor && applicationCursor)) return QByteArray(1, kEsc) + 'O' + k.final;
        return csi(QByteArray(1, k.final));
    }
    for (const TildeKey& k : kTildeKeys) {
        if (k.key != key) continue;
        QByteArray body = QByteArray::number(k.number);
        if (mods) body += ';' + QByteArray::number(modifierParameter(mods));
        return csi(body + '~');
    }
    if (control) {
        if (const auto byte = controlByte(key)) return alt ? QByteArray(1, kEsc) + *byte : QByteArray(1, *byte);
    }

    QByteArray out;
    switch (key) {
    case Qt::Key_Escape: out = QByteArray(1, kEsc); break;
    case Qt::Key_Tab: out = QByteArray(1, '\t'); break;
    case Qt::Key_Backtab: return csi("Z");
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return shift || alt ? QByteArray("\x1b\r") : QByteArray("\r");
    // Alt+Backspace deletes the previous word (Control-W), with Control too;
    // Control+Backspace is BS.
    case Qt::Key_Backspace:
        if (alt) return QByteArray(1, '\x17');
        return QByteArray(1, control ? '\b' : '\x7f');
    case Qt::Key_Space: out = QByteArray(1, ' '); break;
    default: out = text.toUtf8(); break;
    }
    if (key == Qt::Key_Tab && shift) return csi("Z");
    if (out.isEmpty()) return {};
    return alt ? QByteArray(1, kEsc) + out : out;
}

QByteArray pasteBytes(const QString& text, bool bracketedPaste) {
    QString clean;
    clean.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool control = u < 0x20 || (u >= 0x7f && u <= 0x9f);
        if (control && u != '\t' && u != '\n' && u != '\r') continue;
        clean.append(c);
    }
    QByteArray out = clean.toUtf8();
    if (bracketedPaste) out = "\x1b[200~" + out + "\x1b[201~";
    return out;
}

}  // namespace vk::grid
