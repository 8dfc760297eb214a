#pragma once

#include <functional>
#include <optional>

#include <QtCore/QString>

#include "net/records.h"

class QDialog;
class QWidget;

// The project tree's two workspace dialogs. Each opens window-modal at once
// and returns; the answer comes through the callback when it closes, and
// never when the parent is destroyed first (the dialog goes with it).
namespace vk::screens {

// Asks for the name of a new workspace of the project: the field's text on
// "Create" or Enter (as typed, possibly blank), nothing on "Cancel".
QDialog* askWorkspaceName(QWidget* parent, const net::Project& project,
                          std::function<void(std::optional<QString>)> done);

// Asks whether to delete the workspace and its files.
QDialog* confirmWorkspaceRemoval(QWidget* parent, const net::Workspace& workspace, std::function<void(bool)> done);

}  // namespace vk::screens
