#include <gtest/gtest.h>

#include "input/key_encoder.h"
#include "terminal/core/terminal.h"
#include "wire/terminal_modes.h"

namespace vk::input {
namespace {

constexpr auto None = Qt::NoModifier;
constexpr auto Shift = Qt::ShiftModifier;
constexpr auto Alt = Qt::AltModifier;
constexpr auto Ctrl = Qt::ControlModifier;

TEST(KeyEncoding, KeysAndModifiersInTheMainScreen) {
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        const char* text;
        bool appCursor;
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
        // In the main screen no rule takes Shift with Left or Right; Shift
        // with Up or Down goes to the program.
        {Qt::Key_Right, Alt | Shift, "", false, ""},
        {Qt::Key_Right, Ctrl | Shift, "", false, ""},
        {Qt::Key_Left, Shift, "", false, ""},
        {Qt::Key_Up, Alt | Shift, "", false, "\x1b[1;4A"},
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
        {Qt::Key_F1, Shift, "", false, "\x1bO2P"},
        {Qt::Key_F4, Ctrl, "", false, "\x1bO5S"},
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
        // Control+Shift+letter is left to the user (copy and paste live there).
        {Qt::Key_D, Ctrl | Shift, "\x04", false, ""},
        {Qt::Key_Space, Ctrl, "", false, QByteArray(1, '\0')},
        {Qt::Key_BracketLeft, Ctrl, "", false, "\x1b"},
        {Qt::Key_Backslash, Ctrl, "", false, "\x1c"},
        {Qt::Key_BracketRight, Ctrl, "", false, "\x1d"},
        // Control+Alt: ESC before the control code.
        {Qt::Key_X, Ctrl | Alt, "", false, "\x1b\x18"},
        {Qt::Key_A, Ctrl | Alt, "\x01", false, "\x1b\x01"},
        {Qt::Key_BracketLeft, Ctrl | Alt, "\x1b", false, "\x1b\x1b"},
        {Qt::Key_A, Ctrl | Alt | Shift, "\x01", false, ""},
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
        {Qt::Key_1, Alt, "1", false, "\0331"},
        {Qt::Key_Space, Alt, " ", false, "\x1b "},
        // Alt with a letter that types nothing: ESC and the capital.
        {Qt::Key_Q, Alt, "", false, "\x1bQ"},
        // Super is not the terminal's: it neither types nor changes a key.
        {Qt::Key_A, Qt::MetaModifier, "a", false, ""},
        {Qt::Key_Up, Qt::MetaModifier, "", false, "\x1b[A"},
        {Qt::Key_unknown, None, "\xe3\x81\x82", false, "\xe3\x81\x82"},
        // Keys that carry nothing send nothing.
        {Qt::Key_Shift, Shift, "", false, ""},
        {Qt::Key_Control, Ctrl, "", false, ""},
        {Qt::Key_F20, None, "", false, ""},
    };
    for (const auto& row : table) {
        const KeyModes modes{.appCursorKeys = row.appCursor};
        EXPECT_EQ(encodeKey(row.key, row.mods, QString::fromUtf8(row.text), modes), row.bytes)
            << "key " << std::hex << row.key << " mods " << row.mods.toInt() << " app " << row.appCursor;
    }
}

// The modes of the screen the key goes to, one at a time and together.
TEST(KeyEncoding, ModesOfTheScreen) {
    const KeyModes plain{};
    const KeyModes cursor{.appCursorKeys = true};
    const KeyModes keypad{.appKeypad = true};
    const KeyModes both{.appCursorKeys = true, .appKeypad = true};
    const KeyModes newLine{.newLineMode = true};
    const KeyModes alt{.altScreen = true};
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        const char* text;
        KeyModes modes;
        QByteArray bytes;
    } table[] = {
        // The application keypad alone leaves the cursor keys as they are.
        {Qt::Key_Up, None, "", keypad, "\x1b[A"},
        {Qt::Key_Up, None, "", both, "\x1bOA"},
        {Qt::Key_End, None, "", both, "\x1bOF"},
        {Qt::Key_Left, Ctrl, "", cursor, "\x1b[1;5D"},
        // No rule of this keyboard sends keypad sequences: the keypad types.
        {Qt::Key_5, Qt::KeypadModifier, "5", keypad, "5"},
        {Qt::Key_Plus, Qt::KeypadModifier, "+", keypad, "+"},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", keypad, "\r"},
        // New-line mode: Return and Enter send CR LF; ESC CR stays.
        {Qt::Key_Return, None, "\r", newLine, "\r\n"},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", newLine, "\r\n"},
        {Qt::Key_Return, Ctrl, "\r", newLine, "\r\n"},
        {Qt::Key_Return, Shift, "\r", newLine, "\x1b\r"},
        {Qt::Key_Return, Alt, "\r", newLine, "\x1b\r"},
        {Qt::Key_Return, None, "\r", alt, "\r"},
        // The alternate screen gives Shift with every cursor key to the program.
        {Qt::Key_Left, Shift, "", alt, "\x1b[1;2D"},
        {Qt::Key_Right, Alt | Shift, "", alt, "\x1b[1;4C"},
        {Qt::Key_Right, Ctrl | Shift, "", alt, "\x1b[1;6C"},
        {Qt::Key_Right, Ctrl | Alt | Shift, "", alt, "\x1b[1;8C"},
        {Qt::Key_Up, Shift, "", alt, "\x1b[1;2A"},
        {Qt::Key_Left, Shift, "", plain, ""},
        {Qt::Key_Right, Alt, "", alt, "\x1b[1;5C"},
        {Qt::Key_PageUp, Shift, "", alt, "\x1b[5;2~"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(encodeKey(row.key, row.mods, QString::fromUtf8(row.text), row.modes), row.bytes)
            << "key " << std::hex << row.key << " mods " << row.mods.toInt() << " cursor " << row.modes.appCursorKeys
            << " keypad " << row.modes.appKeypad << " newline " << row.modes.newLineMode << " alt "
            << row.modes.altScreen;
    }
}

// The grid pane reads its modes from the server's mode word, the raw pane
// from its own emulator: the same program output gives the same modes.
TEST(KeyEncoding, ModesFromTheWireAndFromTheEmulatorAgree) {
    namespace bits = wire::TerminalModeBits;
    const struct {
        const char* output;
        std::uint32_t modeWord;
        KeyModes modes;
    } table[] = {
        {"", bits::ShowCursor | bits::LineWrap, {}},
        {"\x1b[?1h", bits::AppCursor, {.appCursorKeys = true}},
        {"\x1b=", bits::AppKeypad, {.appKeypad = true}},
        {"\x1b[20h", bits::LineFeedNewLine, {.newLineMode = true}},
        {"\x1b[?1049h", bits::AltScreen, {.altScreen = true}},
        {"\x1b[?1h\x1b=\x1b[20h\x1b[?1049h",
         bits::AppCursor | bits::AppKeypad | bits::LineFeedNewLine | bits::AltScreen,
         {.appCursorKeys = true, .appKeypad = true, .newLineMode = true, .altScreen = true}},
        // Bits that do not touch keys change nothing.
        {"\x1b[?2004h\x1b[?1000h", bits::BracketedPaste | bits::MouseReportClick, {}},
    };
    for (const auto& row : table) {
        terminal::Terminal t(100);
        t.write(row.output);
        EXPECT_EQ(keyModesOf(t), row.modes) << row.output;
        EXPECT_EQ(keyModesFromWire(row.modeWord), row.modes) << std::hex << row.modeWord;
    }
}

TEST(KeyEncoding, CommittedTextGoesAsTyped) {
    const struct {
        const char* text;
        QByteArray bytes;
    } table[] = {
        {"a", "a"},
        {"A", "A"},
        {" ", " "},
        {"ls -l", "ls -l"},
        {"\xe6\xbc\xa2\xe5\xad\x97", "\xe6\xbc\xa2\xe5\xad\x97"},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(encodeCommittedText(QString::fromUtf8(row.text), KeyModes{}), row.bytes) << row.text;
        EXPECT_EQ(encodeCommittedText(QString::fromUtf8(row.text), KeyModes{.newLineMode = true}), row.bytes)
            << row.text;
    }
}

}  // namespace
}  // namespace vk::input
