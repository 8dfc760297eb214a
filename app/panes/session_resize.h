#pragma once

#include <functional>

#include <QtCore/QObject>

class QTimer;

namespace vk::panes {

// Keeps a session's size in step with its pane: a burst of size changes
// sends one resize, kDelayMs after the last change, and none when the burst
// ends at the size last sent.
class SessionResize : public QObject {
public:
    static constexpr int kDelayMs = 150;

    SessionResize(std::function<void(int columns, int rows)> send, QObject* parent);

    // A change of the pane's size in cells; below one cell it is ignored.
    void schedule(int columns, int rows);
    // The size the pane handed to the connection itself (when it started).
    void setLast(int columns, int rows);
    void stop();
    int lastColumns() const { return lastColumns_; }
    int lastRows() const { return lastRows_; }

private:
    std::function<void(int, int)> send_;
    QTimer* timer_;
    int lastColumns_ = 0, lastRows_ = 0;
    int pendingColumns_ = 0, pendingRows_ = 0;
};

}  // namespace vk::panes
