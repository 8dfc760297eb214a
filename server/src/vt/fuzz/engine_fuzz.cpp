#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "vt/terminal.h"

using namespace vk::vt;

namespace {

void check(const Terminal& t) {
    const std::string broken = t.check_invariants();
    if (broken.empty()) return;
    std::fprintf(stderr, "%s\n", broken.c_str());
    __builtin_trap();
}

}  // namespace

// The first bytes choose the size and how the rest is cut into reads; a 0xff
// byte in the stream resizes the terminal to the two bytes after it. The
// engine's invariants are checked after every read and every resize.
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
            check(t);
            i += 3;
            continue;
        }
        const std::size_t n = std::min(chunk, size - i);
        t.feed(std::span(data + i, n));
        check(t);
        i += n;
    }
    t.flush_synchronized_update();
    check(t);

    // History lines are decoded, not kept as rows: read them all as the
    // grid's scrollback does.
    Line scratch;
    for (int y = -static_cast<int>(t.history_size()); y < 0; ++y) {
        const LineView v = t.line(y, scratch);
        if (v.cells.size() != t.columns()) __builtin_trap();
        for (const Cell& c : v.cells)
            if (c.extra > v.extras.size()) __builtin_trap();
    }
    (void)t.text({-100, 0}, {100, 200});
    return 0;
}
