/*
 * Sorts presses and releases into single and double taps, and turns pixel scrolling into
 * whole-line steps, using state kept between calls.
 */
#include "terminal/view/terminal_gestures.h"

#include <QtCore/QLineF>

namespace vk::terminal::view {

bool TerminalGestureDetector::tapDown(QPointF globalPosition, std::uint64_t timestampMs) {
    if (!lastTapUp_) return false;
    // The first test keeps the unsigned subtraction from wrapping when a press is stamped earlier
    // than the release.
    const bool inTime = timestampMs >= lastTapUpTime_ && timestampMs - lastTapUpTime_ <= kDoubleTapTimeoutMs;
    if (!inTime) {
        lastTapUp_.reset();
        return false;
    }
    if (QLineF(*lastTapUp_, globalPosition).length() > kDoubleTapSlop) return false;
    lastTapUp_.reset();
    isDoubleTap_ = true;
    return true;
}

bool TerminalGestureDetector::tapUp(QPointF globalPosition, std::uint64_t timestampMs) {
    const bool single = !isDoubleTap_;
    if (single) {
        lastTapUp_ = globalPosition;
        lastTapUpTime_ = timestampMs;
    }
    isDoubleTap_ = false;
    return single;
}

int TerminalScrollGestureHandler::scrollBy(double pixels, double lineHeight) {
    if (lineHeight <= 0) return 0;
    position_ += pixels;
    const int lines = static_cast<int>(position_ / lineHeight);
    // Counting from the running total keeps the fractions: with lines of 20 pixels, three scrolls
    // of 15 give 0, 1 and 1.
    const int delta = lines - lastLineOffset_;
    lastLineOffset_ = lines;
    return delta;
}

void TerminalScrollGestureHandler::reset() {
    position_ = 0;
    lastLineOffset_ = 0;
}

}  // namespace vk::terminal::view
