#pragma once

#include <QtCore/QtGlobal>

#include "panes/window_thread.h"

namespace vk::panes {

// The window's thread asks for its slice as the program's does;
// VK_BENCH_SLICE_US=<microseconds> asks for another one instead (0: the
// system's own), to compare.
inline void askBenchSlice() {
    bool given = false;
    const qint64 us = qEnvironmentVariableIntValue("VK_BENCH_SLICE_US", &given);
    (void)askTimeSlice(given ? us * 1000 : kWindowSliceNs);
}

}  // namespace vk::panes
