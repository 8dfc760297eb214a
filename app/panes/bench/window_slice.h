#pragma once

#include <QtCore/QtGlobal>

#include "panes/window_thread.h"

namespace vk::panes {

// The window's thread keeps the system's slice, as the program's does;
// VK_BENCH_SLICE_US=<microseconds> asks for another one, to compare.
inline void askBenchSlice() {
    bool given = false;
    const qint64 us = qEnvironmentVariableIntValue("VK_BENCH_SLICE_US", &given);
    if (given) (void)askTimeSlice(us * 1000);
}

}  // namespace vk::panes
