#pragma once

#include <QtCore/QtGlobal>

namespace vk::panes {

// A time slice a thread may ask the system for. A thread with a short slice
// is given an earlier deadline by the kernel's scheduler, and so preempts a
// busy loop as soon as it wakes instead of waiting behind it. The window's
// thread keeps the system's own: its longest pieces of work (a paint of a
// large pane, a few milliseconds) are longer than such a slice, and a piece
// cut into short slices waits for its core again after each of them. The
// flood benchmarks ask for one to compare.
constexpr qint64 kShortSliceNs = 1'000'000;

// Asks, for the calling thread, for time slices of `sliceNs` (0: the
// system's own). The threads and programs it starts later get the system's
// own again. Needs no privilege; where the system does not know such a
// request, nothing changes and false is returned.
bool askTimeSlice(qint64 sliceNs);

// The slice the calling thread has, in nanoseconds, or -1 where the system
// does not tell.
qint64 timeSlice();

}  // namespace vk::panes
