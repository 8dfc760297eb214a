#pragma once

// The one shortcut policy of every terminal pane and screen. On Linux the
// copy, paste, select-all and search shortcuts need Shift with Ctrl, so that
// plain Ctrl+letter always reaches the program (Ctrl+C must interrupt it);
// on macOS they keep their Command form.

class QKeyEvent;
class QKeySequence;

namespace vk::platform {

enum class ShortcutAction {
    None,       // the key belongs to the program in the terminal
    Copy,
    Paste,
    SelectAll,
    Search,
};

// The action a key press stands for.
ShortcutAction shortcutFor(const QKeyEvent& event);

// The key sequence shown in menus and tooltips for an action.
QKeySequence shortcutSequence(ShortcutAction action);

}  // namespace vk::platform
