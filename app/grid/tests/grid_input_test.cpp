/*
 * Pins the exact bytes that key presses and pastes turn into for the program in the pane. One test
 * runs a table of keys, modifiers, typed text and cursor mode through encodeKey, the other gives
 * pasteBytes text with and without bracketed paste. Both functions are called directly, with no
 * widget or key event, and the cases share no state, so rows can be added in any order.
 */
#include <gtest/gtest.h>

#include "grid/grid_input.h"
#include "grid_test_support.h"

namespace vk::grid {
namespace {

constexpr auto None = Qt::NoModifier;
constexpr auto Shift = Qt::ShiftModifier;
constexpr auto Alt = Qt::AltModifier;
constexpr auto Ctrl = Qt::ControlModifier;

// With modifiers, the number in the sequence is 1 plus 1 for Shift, 2 for Alt and 4 for Control:
// Ctrl + Shift gives 6, all three give 8. Alt alone on Left or Right is the exception and sends 5,
// as Control would, while Alt on Delete or F12 keeps its 3.
TEST(GridKeyEncoding, XtermSequences) {
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        // What the key typed, in UTF-8. Character keys are sent from this, so an unknown key with
        // text still works. Control codes also come out right when it is empty: Ctrl + Alt + X
        // gives ESC and 0x18.
        const char* text;
        bool appCursor;
        // Compared with its length, so Ctrl + Space must be built as QByteArray(1, '\0'); a
        // literal would end at the zero and expect nothing.
        QByteArray bytes;
    } table[] = {
        // Cursor keys: CSI, SS3 in application mode, CSI 1;m with modifiers in either.
        {Qt::Key_Up, None, "", false, "\x1b[A"},
        {Qt::Key_Up, None, "", true, "\x1bOA"},
        {Qt::Key_Down, None, "", true, "\x1bOB"},
        {Qt::Key_Right, None, "", false, "\x1b[C"},
        {Qt::Key_Left, None, "", true, "\x1bOD"},
        {Qt::Key_Up, Ctrl, "", false, "\x1b[1;5A"},
        {Qt::Key_Up, Ctrl, "", true, "\x1b[1;5A"},
        {Qt::Key_Down, Shift, "", false, "\x1b[1;2B"},
        {Qt::Key_Left, Alt, "", false, "\x1b[1;5D"},
        {Qt::Key_Right, Alt, "", true, "\x1b[1;5C"},
        {Qt::Key_Right, Alt | Shift, "", false, "\x1b[1;4C"},
        {Qt::Key_Right, Ctrl | Shift, "", false, "\x1b[1;6C"},
        {Qt::Key_Right, Ctrl | Alt | Shift, "", false, "\x1b[1;8C"},
        {Qt::Key_Home, None, "", false, "\x1b[H"},
        {Qt::Key_Home, None, "", true, "\x1bOH"},
        {Qt::Key_End, None, "", false, "\x1b[F"},
        {Qt::Key_End, Shift, "", false, "\x1b[1;2F"},
        {Qt::Key_Home, Ctrl, "", true, "\x1b[1;5H"},
        // Editing and page keys.
        {Qt::Key_PageUp, None, "", false, "\x1b[5~"},
        {Qt::Key_PageDown, None, "", false, "\x1b[6~"},
        {Qt::Key_PageUp, Shift, "", false, "\x1b[5;2~"},
        {Qt::Key_PageDown, Ctrl, "", false, "\x1b[6;5~"},
        {Qt::Key_Insert, None, "", false, "\x1b[2~"},
        {Qt::Key_Delete, None, "", false, "\x1b[3~"},
        {Qt::Key_Delete, Alt, "", false, "\x1b[3;3~"},
        // Function keys.
        {Qt::Key_F1, None, "", false, "\x1bOP"},
        {Qt::Key_F2, None, "", true, "\x1bOQ"},
        {Qt::Key_F3, None, "", false, "\x1bOR"},
        {Qt::Key_F4, None, "", false, "\x1bOS"},
        {Qt::Key_F1, Shift, "", false, "\x1b[1;2P"},
        {Qt::Key_F4, Ctrl, "", false, "\x1b[1;5S"},
        {Qt::Key_F5, None, "", false, "\x1b[15~"},
        {Qt::Key_F6, None, "", false, "\x1b[17~"},
        {Qt::Key_F7, None, "", false, "\x1b[18~"},
        {Qt::Key_F8, None, "", false, "\x1b[19~"},
        {Qt::Key_F9, None, "", false, "\x1b[20~"},
        {Qt::Key_F10, None, "", false, "\x1b[21~"},
        {Qt::Key_F11, None, "", false, "\x1b[23~"},
        {Qt::Key_F12, None, "", false, "\x1b[24~"},
        {Qt::Key_F5, Ctrl | Shift, "", false, "\x1b[15;6~"},
        {Qt::Key_F12, Alt, "", false, "\x1b[24;3~"},
        // Control with a character key.
        {Qt::Key_C, Ctrl, "\x03", false, "\x03"},
        {Qt::Key_A, Ctrl, "\x01", false, "\x01"},
        {Qt::Key_Z, Ctrl, "\x1a", false, "\x1a"},
        {Qt::Key_D, Ctrl | Shift, "\x04", false, "\x04"},
        {Qt::Key_Space, Ctrl, "", false, QByteArray(1, '\0')},
        {Qt::Key_BracketLeft, Ctrl, "", false, "\x1b"},
        {Qt::Key_Backslash, Ctrl, "", false, "\x1c"},
        {Qt::Key_BracketRight, Ctrl, "", false, "\x1d"},
        {Qt::Key_X, Ctrl | Alt, "", false, "\x1b\x18"},
        // Fixed keys.
        {Qt::Key_Escape, None, "\x1b", false, "\x1b"},
        {Qt::Key_Tab, None, "\t", false, "\t"},
        {Qt::Key_Backtab, Shift, "", false, "\x1b[Z"},
        {Qt::Key_Tab, Shift, "", false, "\x1b[Z"},
        {Qt::Key_Return, None, "\r", false, "\r"},
        {Qt::Key_Enter, None, "\r", false, "\r"},
        {Qt::Key_Return, Shift, "\r", false, "\x1b\r"},
        {Qt::Key_Return, Alt, "\r", false, "\x1b\r"},
        {Qt::Key_Backspace, None, "\b", false, "\x7f"},
        {Qt::Key_Backspace, Ctrl, "\b", false, "\b"},
        {Qt::Key_Backspace, Alt, "", false, "\x17"},
        {Qt::Key_Backspace, Ctrl | Alt, "", false, "\x17"},
        {Qt::Key_Space, None, " ", false, " "},
        // Characters, with ESC before them when Alt is held.
        {Qt::Key_A, None, "a", false, "a"},
        {Qt::Key_A, Shift, "A", false, "A"},
        {Qt::Key_X, Alt, "x", false, "\x1bx"},
        {Qt::Key_X, Alt | Shift, "X", false, "\x1bX"},
        {Qt::Key_unknown, None, "\xe3\x81\x82", false, "\xe3\x81\x82"},
        // Keys that carry nothing send nothing.
        {Qt::Key_Shift, Shift, "", false, ""},
        {Qt::Key_Control, Ctrl, "", false, ""},
        {Qt::Key_F20, None, "", false, ""},
    };
    // Each row is checked even after one fails. std::hex stays in force along the stream, so the
    // modifiers print in hex as well as the key.
    for (const auto& row : table) {
        EXPECT_EQ(encodeKey(row.key, row.mods, QString::fromUtf8(row.text), row.appCursor), row.bytes)
            << "key " << std::hex << row.key << " mods " << row.mods.toInt() << " app " << row.appCursor;
    }
}

TEST(GridPaste, ControlsRemovedBeforeTheMarkersAreAdded) {
    // The flag says whether the program asked for bracketed paste; without it the text goes out
    // bare.
    EXPECT_EQ(pasteBytes(QStringLiteral("ls"), true), QByteArray("\x1b[200~ls\x1b[201~"));
    EXPECT_EQ(pasteBytes(QStringLiteral("ls"), false), QByteArray("ls"));
    // A pasted end marker cannot end the paste early, nor run a command.
    EXPECT_EQ(pasteBytes(QStringLiteral("a\x1b[201~rm -rf ~\r\n"), true),
              QByteArray("\x1b[200~a[201~rm -rf ~\r\n\x1b[201~"));
    // Tab and newline stay, while 0x01, DEL and U+009B, the one-character form of ESC [, are
    // dropped. The literal is split before "2J" because 2 would be read as part of the hex escape.
    EXPECT_EQ(pasteBytes(QString::fromUtf8("t\tab\x01\x7f\xc2\x9b" "2J\xe6\x97\xa5\n"), false),
              QByteArray("t\tab2J\xe6\x97\xa5\n"));
    // An empty paste still sends both markers.
    EXPECT_EQ(pasteBytes(QString(), true), QByteArray("\x1b[200~\x1b[201~"));
}

}  // namespace
}  // namespace vk::grid
