/*
 * Each usable size restarts one single-shot timer, whose timeout records the pending size as the
 * last one and then passes it to the callback.
 */
#include "panes/session_resize.h"

#include <QtCore/QTimer>

namespace vk::panes {

SessionResize::SessionResize(std::function<void(int, int)> send, QObject* parent)
    : QObject(parent), send_(std::move(send)), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setInterval(kDelayMs);
    connect(timer_, &QTimer::timeout, this, [this] {
        setLast(pendingColumns_, pendingRows_);
        send_(lastColumns_, lastRows_);
    });
}

void SessionResize::schedule(int columns, int rows) {
    if (columns < 1 || rows < 1) return;
    // Stopping comes before the comparison: going from 80x24 to 100x30 and back within the delay
    // cancels the pending 100x30.
    timer_->stop();
    if (columns == lastColumns_ && rows == lastRows_) return;
    pendingColumns_ = columns;
    pendingRows_ = rows;
    timer_->start();
}

void SessionResize::setLast(int columns, int rows) {
    lastColumns_ = columns;
    lastRows_ = rows;
}

void SessionResize::stop() { timer_->stop(); }

}  // namespace vk::panes
