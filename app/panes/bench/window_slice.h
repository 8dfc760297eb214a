#pragma once

#ifdef __linux__
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#endif

#include <QtCore/QtGlobal>

namespace vk::panes {

// A time slice a thread may ask the system for, to compare the window
// thread's longest waits with it and without. A thread with a short slice is
// given an earlier deadline by the kernel's scheduler, and so preempts a busy
// loop as soon as it wakes; the program keeps the system's own slice, since
// its longest pieces of work (a paint of a large pane, a few milliseconds)
// are longer than such a slice and wait for a core again after each one.
// Asks, for the calling thread, for time slices of `sliceNs` (0: the
// system's own); threads and programs it starts later get the system's own
// again. Needs no privilege; false where the system does not know it.
// timeSlice() tells the calling thread's slice in nanoseconds, or -1.

namespace slice_detail {

#ifdef __linux__
// The kernel's struct sched_attr, which the C library does not declare.
struct SchedAttr {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime;  // for SCHED_OTHER: the slice, 0 for the default
    std::uint64_t deadline;
    std::uint64_t period;
};
// Children and threads started later go back to the defaults.
constexpr std::uint64_t kResetOnFork = 0x01;

inline bool readAttr(SchedAttr& attr) {
    attr = {};
    return ::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) == 0;
}
#endif

}  // namespace slice_detail

inline bool askTimeSlice(qint64 sliceNs) {
#ifdef __linux__
    slice_detail::SchedAttr attr{};
    // Only the slice changes: the policy, the nice value and the rest stay as
    // the thread has them (setting them anew may need privilege).
    if (!slice_detail::readAttr(attr) || attr.policy != 0 /* SCHED_OTHER */) return false;
    attr.size = sizeof attr;
    attr.runtime = static_cast<std::uint64_t>(sliceNs);
    attr.flags |= slice_detail::kResetOnFork;
    return ::syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
#else
    (void)sliceNs;
    return false;
#endif
}

inline qint64 timeSlice() {
#ifdef __linux__
    slice_detail::SchedAttr attr{};
    return slice_detail::readAttr(attr) ? static_cast<qint64>(attr.runtime) : -1;
#else
    return -1;
#endif
}

// VK_BENCH_SLICE_US=<microseconds> makes a flood benchmark's window thread
// ask for that slice.
inline void askBenchSlice() {
    bool given = false;
    const qint64 us = qEnvironmentVariableIntValue("VK_BENCH_SLICE_US", &given);
    if (given) (void)askTimeSlice(us * 1000);
}

}  // namespace vk::panes
