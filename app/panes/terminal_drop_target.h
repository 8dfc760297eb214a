#pragma once

#include <functional>

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

namespace vk::panes {

// Dropped files as shell input: each path in single quotes for a POSIX shell
// (a quote inside as '\''), joined by spaces. Empty paths and paths with a
// control character (U+0000 to U+001F, U+007F) are left out, so a file name
// can never run a command or end a bracketed paste.
QString droppedPathInput(const QStringList& paths);

// A terminal area that takes files dropped on it: while enabled it accepts
// drags of local files, draws a 2-pixel frame in the theme's primary colour
// over its child while one hovers, and on a drop hands the quoted paths
// followed by one space to its callback.
class TerminalDropTarget : public QWidget {
public:
    TerminalDropTarget(QWidget* child, std::function<void(const QString&)> onDrop, QWidget* parent = nullptr);

    void setDropEnabled(bool enabled);
    bool dropEnabled() const { return enabled_; }
    bool dragging() const { return dragging_; }
    QWidget* child() const { return child_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setDragging(bool dragging);

    QWidget* child_;
    QWidget* frame_;
    std::function<void(const QString&)> onDrop_;
    bool enabled_ = false;
    bool dragging_ = false;
};

}  // namespace vk::panes
