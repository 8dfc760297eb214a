/*
 * Checks how input is matched to a TerminalKey, from a Qt key code with its modifiers and from a
 * piece of text, and what label keyLabel gives a Qt key. The first test runs a table through
 * keyToTerminalKey, and the second calls the text functions directly. In both lookups std::nullopt
 * is an expected answer, meaning that no key matches.
 */
#include <gtest/gtest.h>

#include "input/key_map.h"

namespace vk::input {

using terminal::TerminalKey;
namespace {

// The modifiers take part in the choice: Qt::Key_7 is digit7 on its own but numpad7 with
// KeypadModifier, and Qt::Key_Plus has a key only with KeypadModifier.
TEST(KeyMap, QtKeysMapToTheTerminalKeysOfTheSameName) {
    const struct {
        int qt;
        Qt::KeyboardModifiers modifiers;
        std::optional<TerminalKey> key;
    } cases[] = {
        {Qt::Key_A, Qt::NoModifier, TerminalKey::keyA},
        {Qt::Key_Z, Qt::ShiftModifier, TerminalKey::keyZ},
        {Qt::Key_7, Qt::NoModifier, TerminalKey::digit7},
        {Qt::Key_7, Qt::KeypadModifier, TerminalKey::numpad7},
        {Qt::Key_Plus, Qt::KeypadModifier, TerminalKey::numpadAdd},
        {Qt::Key_Enter, Qt::KeypadModifier, TerminalKey::numpadEnter},
        {Qt::Key_Return, Qt::NoModifier, TerminalKey::returnKey},
        {Qt::Key_Backtab, Qt::ShiftModifier, TerminalKey::tab},
        {Qt::Key_F12, Qt::NoModifier, TerminalKey::f12},
        {Qt::Key_PageDown, Qt::NoModifier, TerminalKey::pageDown},
        {Qt::Key_Delete, Qt::NoModifier, TerminalKey::deleteKey},
        {Qt::Key_Apostrophe, Qt::NoModifier, TerminalKey::quote},
        {Qt::Key_Henkan, Qt::NoModifier, TerminalKey::convert},
        // Shifted symbols have no key of their own: their text is typed.
        {Qt::Key_Exclam, Qt::ShiftModifier, std::nullopt},
        {Qt::Key_Plus, Qt::NoModifier, std::nullopt},
    };
    // Hex makes a failing code easy to find among Qt's key constants, which are written that way.
    for (const auto& c : cases) EXPECT_EQ(keyToTerminalKey(c.qt, c.modifiers), c.key) << std::hex << c.qt;
}

TEST(KeyMap, OneCharacterFindsTheKeyWithThatLabelInEitherCase) {
    EXPECT_EQ(charToTerminalKey(QStringLiteral("a")), TerminalKey::keyA);
    EXPECT_EQ(charToTerminalKey(QStringLiteral("A")), TerminalKey::keyA);
    EXPECT_EQ(charToTerminalKey(QStringLiteral("5")), TerminalKey::digit5);
    EXPECT_EQ(charToTerminalKey(QStringLiteral(";")), TerminalKey::semicolon);
    EXPECT_EQ(charToTerminalKey(QStringLiteral(" ")), TerminalKey::space);
    EXPECT_EQ(charToTerminalKey(QStringLiteral("ab")), std::nullopt);
    // keyLabel gives "F1" for Qt::Key_F1, yet that text finds no key here, so the two functions
    // are not inverses for every key.
    EXPECT_EQ(charToTerminalKey(QStringLiteral("F1")), std::nullopt);
    EXPECT_EQ(charToTerminalKey(QStringLiteral("漢")), std::nullopt);
    EXPECT_EQ(charToTerminalKey(QString()), std::nullopt);
    EXPECT_EQ(keyLabel(Qt::Key_A), QStringLiteral("A"));
    EXPECT_EQ(keyLabel(Qt::Key_F1), QStringLiteral("F1"));
}

}  // namespace
}  // namespace vk::input
