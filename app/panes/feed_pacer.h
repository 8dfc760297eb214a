#pragma once

#include <QtCore/QtGlobal>

#include <optional>

namespace vk::panes {

// What a pacer reads of its thread and the machine. The system's own is the
// default; a test hands in one that tells what it wants.
class PaceClock {
public:
    virtual ~PaceClock() = default;
    // A steady time, in nanoseconds.
    virtual qint64 nowNs() = 0;
    // The CPU time the calling thread has used so far, in nanoseconds.
    virtual qint64 threadCpuNs() = 0;
    // The time the calling thread has waited for a core so far, in
    // nanoseconds, or -1 where the system does not tell.
    virtual qint64 threadWaitNs() = 0;
    // The idle time so far of all the cores the calling thread may run on,
    // added up, in nanoseconds, or -1 where the system does not tell.
    virtual qint64 coresIdleNs() = 0;

    // The system's.
    static PaceClock& system();
    // The one given, or the system's where none is.
    static PaceClock& given(PaceClock* clock) { return clock ? *clock : system(); }
};

// How a pane feeds a flood on the window's thread: in slices, the event loop
// turning between them, and, only while the thread is starved of a core (it
// waited to run while it had work), with a pause after each slice that
// leaves the thread idle for a multiple of the CPU time it spent since the
// previous one. A thread that works without pause on a machine with more to
// run than cores is behind every other runnable thread each time it loses
// its core, with the window's input and painting waiting on it; one that
// uses less than its share gets its core back as soon as it asks.
//
// A paced thread sleeps and so no longer waits for its core: whether it
// would still be starved without the pauses is told by the cores it may run
// on. While none of them has time to spare, it goes on pacing; as soon as one
// idles, it stops and feeds at the emulator's speed.
class FeedPacer {
public:
    explicit FeedPacer(qint64 sliceNs, PaceClock& clock = PaceClock::system()) : sliceNs_(sliceNs), clock_(clock) {}

    // A drain starts its slice.
    void startSlice();
    // Its time is up.
    bool sliceOver() const;
    // At the end of a slice with more left to feed: how long to wait before
    // the next one, in milliseconds (0 while the thread gets a core when it
    // asks).
    int endSlice();
    // At the end of a drain that fed all there was: the thread is judged as
    // at a slice's end, and nothing waits.
    void drained() { (void)judge(); }

    // Whether the thread was found starved, and its cores busy since.
    bool pacing() const;
    // All the pauses it asked for so far, in milliseconds.
    qint64 pausedMs() const { return pausedMs_; }

    // The system's readings, for the calling thread.
    static qint64 threadWaitNs();
    static qint64 threadCpuNs();

private:
    // Whether the thread is starved, and the pause that follows the slice.
    int judge();
    // Whether the cores the thread may run on had time to spare since the
    // last look; looks at most once a while, and tells nothing in between.
    std::optional<bool> coresSpare(qint64 nowNs);

    qint64 sliceNs_;
    PaceClock& clock_;
    qint64 startNs_ = -1;
    qint64 startCpuNs_ = 0;
    qint64 startWaitNs_ = -1;
    // Where the previous slice ended: in time, the thread's CPU time and its
    // time waiting for a core.
    qint64 lastEndNs_ = -1;
    qint64 lastEndCpuNs_ = 0;
    qint64 lastEndWaitNs_ = -1;
    qint64 paceUntilNs_ = -1;
    qint64 pausedMs_ = 0;
    // The cores' idle time at the last look, and when that was.
    qint64 spareAtNs_ = -1;
    qint64 spareSeenNs_ = -1;
};

}  // namespace vk::panes
