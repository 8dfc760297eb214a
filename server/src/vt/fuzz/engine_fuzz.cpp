#include <cstddef>
#include <cstdint>

#include "vt/terminal.h"

using namespace vk::vt;

// The first bytes choose the size and how the rest is cut into reads; a 0xff
// byte in the stream resizes the terminal to the two bytes after it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const auto cols = static_cast<std::uint16_t>(1 + data[0] % 100);
    const auto lines = static_cast<std::uint16_t>(1 + data[1] % 40);
    const std::size_t chunk = 1 + data[2] % 64;
    data += 3;
    size -= 3;

    std::size_t replies = 0;
    Terminal t({.columns = cols, .lines = lines, .history_lines = 50, .sync_buffer_limit = 4096},
               [&](Event&& e) {
                   if (auto* w = std::get_if<event::PtyWrite>(&e)) replies += w->bytes.size();
               });
    std::size_t i = 0;
    while (i < size) {
        if (data[i] == 0xff && i + 2 < size) {
            t.resize(static_cast<std::uint16_t>(1 + data[i + 1] % 120), static_cast<std::uint16_t>(1 + data[i + 2] % 50));
            i += 3;
            continue;
        }
        const std::size_t n = std::min(chunk, size - i);
        t.feed(std::span(data + i, n));
        i += n;
    }
    t.flush_synchronized_update();

    Line scratch;
    for (int y = -static_cast<int>(t.history_size()); y < t.screen_lines(); ++y) {
        const LineView v = t.line(y, scratch);
        for (const Cell& c : v.cells)
            if (c.extra > v.extras.size()) __builtin_trap();
        if (v.cells.size() != t.columns()) __builtin_trap();
    }
    const auto cur = t.cursor();
    if (cur.column >= t.columns() || cur.line >= t.screen_lines()) __builtin_trap();
    (void)t.text({-100, 0}, {100, 200});
    return 0;
}
