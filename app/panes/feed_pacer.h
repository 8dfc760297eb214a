#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QtGlobal>

namespace vk::panes {

// How a pane feeds a flood on the window's thread: in slices, the event loop
// turning between them, and, only while the thread is starved of a core (it
// waited to run while it had work), with a pause after each slice that
// leaves the thread idle for a multiple of the CPU time it spent since the
// previous one. A thread that works without pause on a machine with more to
// run than cores is behind every other runnable thread each time it loses
// its core, with the window's input and painting waiting on it; one that
// uses less than its share gets its core back as soon as it asks. With
// cores to spare nothing waits, and the feed runs at the emulator's speed.
class FeedPacer {
public:
    explicit FeedPacer(qint64 sliceNs) : sliceNs_(sliceNs) {}

    // A drain starts its slice.
    void startSlice();
    // Its time is up.
    bool sliceOver() const;
    // At the end of a slice with more left to feed: how long to wait before
    // the next one, in milliseconds (0 while the thread gets a core when it
    // asks).
    int endSlice();

    // Whether the thread was found starved within the last while.
    bool pacing() const;

    // The time the calling thread has waited for a core so far, in
    // nanoseconds, or -1 where the system does not tell.
    static qint64 threadWaitNs();
    // The CPU time the calling thread has used so far, in nanoseconds.
    static qint64 threadCpuNs();

private:
    qint64 sliceNs_;
    QElapsedTimer clock_;
    qint64 startNs_ = 0;
    qint64 startCpuNs_ = 0;
    qint64 startWaitNs_ = -1;
    // Where the previous slice ended: in time, the thread's CPU time and its
    // time waiting for a core.
    qint64 lastEndNs_ = -1;
    qint64 lastEndCpuNs_ = 0;
    qint64 lastEndWaitNs_ = -1;
    qint64 paceUntilNs_ = -1;
};

}  // namespace vk::panes
