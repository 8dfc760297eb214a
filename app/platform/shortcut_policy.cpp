/*
 * Maps between key presses and shortcut actions through one table, so the key that triggers an
 * action and the sequence shown for it cannot drift apart. Both directions use the same required
 * modifiers.
 */
#include "platform/shortcut_policy.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace vk::platform {

namespace {

// On macOS Qt reports the Command key as ControlModifier.
#ifdef Q_OS_MACOS
constexpr Qt::KeyboardModifiers kShortcutModifiers = Qt::ControlModifier;
#else
constexpr Qt::KeyboardModifiers kShortcutModifiers = Qt::ControlModifier | Qt::ShiftModifier;
#endif

constexpr Qt::KeyboardModifiers kRelevantModifiers =
    Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;

struct Binding {
    Qt::Key key;
    ShortcutAction action;
};

constexpr Binding kBindings[] = {
    {Qt::Key_C, ShortcutAction::Copy},
    {Qt::Key_V, ShortcutAction::Paste},
    {Qt::Key_A, ShortcutAction::SelectAll},
    {Qt::Key_F, ShortcutAction::Search},
};

}  // namespace

ShortcutAction shortcutFor(const QKeyEvent& event) {
    // Masking first drops bits such as the keypad one; the exact comparison then refuses extras,
    // so Ctrl+Shift+Alt+C gives None.
    if ((event.modifiers() & kRelevantModifiers) != kShortcutModifiers) return ShortcutAction::None;
    for (const Binding& b : kBindings) {
        if (event.key() == b.key) return b.action;
    }
    return ShortcutAction::None;
}

QKeySequence shortcutSequence(ShortcutAction action) {
    for (const Binding& b : kBindings) {
        if (b.action == action) return QKeySequence(kShortcutModifiers | b.key);
    }
    // None has no row and ends here.
    return {};
}

}  // namespace vk::platform
