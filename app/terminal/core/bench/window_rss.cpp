// What a program that asks for huge window sizes costs the client's
// emulator: resident memory before, at the peak and after, for a terminal
// the size of a pane with full scrollback. Prints one line of figures; run
// it once per figure set (the peak is the process's own).
#include <cstdio>
#include <string>

#include "terminal/core/terminal.h"
#include "testing/process_memory.h"

int main() {
    using vk::terminal::Terminal;
    Terminal t(5000);
    t.resize(100, 30);
    for (int i = 0; i < 6000; ++i) t.write("line " + std::to_string(i) + " " + std::string(80, 'x') + "\r\n");
    const double before = vk::testing::processMemoryMiB("VmRSS");
    t.write("\x1b[8;65535;65535t\x1b[8;0;0t\x1b[?3h\x1b[?3l\x1b[8;1000;1000t");
    const double after = vk::testing::processMemoryMiB("VmRSS");
    const double peak = vk::testing::processMemoryMiB("VmHWM");
    // The pane's view puts its own size back when it next lays out.
    t.resize(100, 30);
    const double viewBack = vk::testing::processMemoryMiB("VmRSS");
    std::printf(
        "huge windows: screen %dx%d; RSS before %.1f MiB, peak %.1f, after %.1f (+%.1f), "
        "after the view's size is back %.1f (+%.1f)\n",
        t.viewWidth(), t.viewHeight(), before, peak, after, after - before, viewBack, viewBack - before);
    return 0;
}
