/*
 * Checks both directions of the shortcut policy: a table of key events with the action each must
 * give, and a round trip that feeds each shown sequence back in as a key press. The round trip
 * takes its modifiers from the policy itself, so it holds for whichever modifier set is compiled
 * in.
 */
#include "platform/shortcut_policy.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QKeySequence>

namespace vk::platform {
namespace {

struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    ShortcutAction expected;
};

TEST(ShortcutPolicy, CtrlShiftLettersAreShortcutsAndPlainCtrlReachesTheProgram) {
    // Only the exact modifier pair counts: Ctrl alone or an added Alt gives None, while the keypad
    // bit is masked out and Copy still results. The pair is the one used outside macOS.
    const Case cases[] = {
        {"copy", Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, ShortcutAction::Copy},
        {"paste", Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, ShortcutAction::Paste},
        {"select all", Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, ShortcutAction::SelectAll},
        {"search", Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier, ShortcutAction::Search},
        {"ctrl+c interrupts", Qt::Key_C, Qt::ControlModifier, ShortcutAction::None},
        {"ctrl+v", Qt::Key_V, Qt::ControlModifier, ShortcutAction::None},
        {"ctrl+a", Qt::Key_A, Qt::ControlModifier, ShortcutAction::None},
        {"ctrl+f", Qt::Key_F, Qt::ControlModifier, ShortcutAction::None},
        {"shift+c types C", Qt::Key_C, Qt::ShiftModifier, ShortcutAction::None},
        {"ctrl+alt+shift+c", Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier,
         ShortcutAction::None},
        {"ctrl+shift+x", Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier, ShortcutAction::None},
        {"keypad modifier ignored", Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier,
         ShortcutAction::Copy},
    };
    for (const Case& c : cases) {
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(shortcutFor(event), c.expected) << c.name;
    }
}

TEST(ShortcutPolicy, MenusShowTheSequenceThatTriggersTheAction) {
    for (ShortcutAction action :
         {ShortcutAction::Copy, ShortcutAction::Paste, ShortcutAction::SelectAll, ShortcutAction::Search}) {
        // Each sequence holds a single combination, so index 0 is the whole of it.
        const QKeyCombination combination = shortcutSequence(action)[0];
        QKeyEvent event(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
        EXPECT_EQ(shortcutFor(event), action);
    }
    // None has no binding, so there is nothing to show.
    EXPECT_TRUE(shortcutSequence(ShortcutAction::None).isEmpty());
}

}  // namespace
}  // namespace vk::platform
