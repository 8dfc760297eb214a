#pragma once

#include <functional>

#include <QtWidgets/QWidget>

#include "screens/files/file_tree.h"

class QToolButton;

namespace vk::widgets {
class ElidedLabel;
}

namespace vk::screens {

// The explorer pane beside the tabs: a header bar with the workspace's name,
// "Reload" and "Go to the board", over the workspace's file tree.
//
//   FileTreePane pane(connection, workspace.path, workspace.name,
//                     [](const net::FileEntry& file) { /* open a file tab for file.path */ },
//                     [] { /* show the session board */ });
//
// The home window calls reload() when the selected workspace is refreshed,
// and setRoot() when another workspace is selected (open folders stay open);
// the tree follows the connection to another server by itself.
class FileTreePane : public QWidget {
public:
    FileTreePane(net::ServerConnection& connection, QString root, QString title, FileTree::OpenFile onOpenFile,
                 std::function<void()> onGoToBoard, QWidget* parent = nullptr);

    void reload();
    void setRoot(const QString& root, const QString& title);

    FileTree* tree() const { return tree_; }
    QString title() const;
    QToolButton* reloadButton() const { return reload_; }
    QToolButton* boardButton() const { return board_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateButtons();

    widgets::ElidedLabel* title_;
    QToolButton* reload_;
    QToolButton* board_;
    FileTree* tree_;
    std::function<void()> onGoToBoard_;
};

}  // namespace vk::screens
