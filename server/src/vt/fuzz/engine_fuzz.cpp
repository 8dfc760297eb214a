#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "vt/fuzz/terminal_input.h"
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

// Program output into one terminal; an operation resizes it to its two
// bytes. The engine's invariants are checked after every read and resize.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::TerminalInput::of(data, size);
    if (!input) return 0;
    std::size_t replies = 0;
    Terminal t({.columns = input->columns, .lines = input->lines, .history_lines = 50, .sync_buffer_limit = 4096},
               [&](Event&& e) {
                   if (auto* w = std::get_if<event::PtyWrite>(&e)) replies += w->bytes.size();
               });
    input->run(
        [&](std::span<const std::uint8_t> bytes) {
            t.feed(bytes);
            check(t);
        },
        [&](std::uint8_t a, std::uint8_t b) {
            t.resize(static_cast<std::uint16_t>(1 + a % 120), static_cast<std::uint16_t>(1 + b % 50));
            check(t);
        });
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
