#pragma once

#include <cstdint>
#include <optional>

#include <QtCore/QPointF>

namespace vk::terminal::view {

// Tells single taps from double taps by the events' own timestamps: a
// press within 300 ms and 100 logical pixels of the last single tap's
// release is a double tap, and its release is no single tap.
class TerminalGestureDetector {
public:
    static constexpr std::uint64_t kDoubleTapTimeoutMs = 300;
    static constexpr double kDoubleTapSlop = 100;

    // True when the press is the second of a double tap.
    bool tapDown(QPointF globalPosition, std::uint64_t timestampMs);
    // True when the release ends a single tap.
    bool tapUp(QPointF globalPosition, std::uint64_t timestampMs);
    // The press became a drag: its release is no tap.
    void cancel() { isDoubleTap_ = false; }

private:
    std::optional<QPointF> lastTapUp_;
    std::uint64_t lastTapUpTime_ = 0;
    bool isDoubleTap_ = false;
};

// Scrolling on the alternate screen, where there is no scrollback: an
// endless scroll position whose whole-line steps become wheel steps.
class TerminalScrollGestureHandler {
public:
    // Moves the position by `pixels` (negative: upwards) and gives the wheel
    // steps that crossed whole lines: negative upwards, positive downwards.
    int scrollBy(double pixels, double lineHeight);
    void reset();

private:
    double position_ = 0;
    int lastLineOffset_ = 0;
};

}  // namespace vk::terminal::view
