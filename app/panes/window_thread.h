#pragma once

#include <QtCore/QtGlobal>

namespace vk::panes {

// The time slice the window's thread asks the system for. A thread with a
// short slice is given an earlier deadline by the kernel's scheduler, and so
// preempts a busy loop as soon as it wakes instead of waiting behind it: the
// window's thread works in short bursts (a feed slice, a paint) between its
// waits, and each of them would otherwise queue behind every busy thread
// on its core. Its share of the core stays what its weight gives.
constexpr qint64 kWindowSliceNs = 1'000'000;

// Asks, for the calling thread, for time slices of `sliceNs` (0: the
// system's own). The threads and programs it starts later get the system's
// own again. Needs no privilege; where the system does not know such a
// request, nothing changes and false is returned.
bool askTimeSlice(qint64 sliceNs = kWindowSliceNs);

// The slice the calling thread has, in nanoseconds, or -1 where the system
// does not tell.
qint64 timeSlice();

}  // namespace vk::panes
