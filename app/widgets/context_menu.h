#pragma once

#include <functional>

#include <QtCore/QList>
#include <QtCore/QPoint>
#include <QtCore/QString>

class QMenu;
class QWidget;

namespace vk::widgets {

// One entry of a context menu; without an action it shows disabled.
struct ContextMenuAction {
    QString label;
    std::function<void()> action;
};

// Opens a popup menu of the actions at a global position (the pointer's) and
// returns at once. A chosen entry's action runs after the menu has closed,
// if context still exists and is shown; dismissing the menu runs nothing.
// Gives the menu, which deletes itself when it closes.
QMenu* showContextActions(QWidget* context, const QPoint& globalPos, const QList<ContextMenuAction>& actions);

}  // namespace vk::widgets
