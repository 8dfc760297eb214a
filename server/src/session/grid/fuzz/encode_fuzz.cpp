#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "base/channels/bounded_queue.h"
#include "base/channels/broadcast.h"
#include "session/grid/grid_state.h"
#include "vt/fuzz/terminal_input.h"

using namespace vk::session::grid;

namespace {

std::uint16_t u16_at(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

void fail(const char* what) {
    std::fprintf(stderr, "bad frame: %s\n", what);
    __builtin_trap();
}

// What can be checked of a frame without decoding its rows: the header and
// the trailer at their fixed places, against the grid that made it.
void check(const GridFramePtr& f, wire::FrameKind kind, const GridState& grid, std::size_t max_rows) {
    if (!f) return;
    const std::string_view b = f->bytes;
    if (b.size() < wire::kHeaderSize + 1 + wire::kTrailerSize) fail("shorter than header, table and trailer");
    if (static_cast<std::uint8_t>(b[wire::HeaderOffset::Kind]) != static_cast<std::uint8_t>(kind)) fail("kind");
    if (u16_at(b, wire::HeaderOffset::Columns) != grid.columns()) fail("columns");
    if (u16_at(b, wire::HeaderOffset::RowCount) > max_rows) fail("row count");
    if (b[wire::kHeaderSize] == 0) fail("empty attribute table");
    const std::size_t trailer = b.size() - wire::kTrailerSize;
    if (u16_at(b, trailer) >= grid.columns() || u16_at(b, trailer + 2) >= grid.rows()) fail("cursor off the screen");
    if (f->seq != grid.seq()) fail("seq");
}

}  // namespace

// A session's grid driven as its reader thread and its clients drive it: the
// output in reads with a damage frame after each, and operations chosen by
// their two bytes: resize, snapshot, history rows, search and copy.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = vk::vt::fuzz::TerminalInput::of(data, size);
    if (!input) return 0;
    const std::uint16_t cols = input->columns, rows = input->lines;

    // Answers and control events go where a session sends them, and are
    // taken away after every read, as its writer and its clients do.
    auto queue = vk::channels::bounded_queue<std::string>(256);
    auto& answers = queue.second;
    auto ctrl = vk::channels::broadcast<std::shared_ptr<const CtrlEvent>>(64);
    auto events = ctrl.subscribe();
    GridState grid(cols, rows, 50, GridEventProxy(queue.first, ctrl, cols, rows));
    const auto drain = [&] {
        std::string answer;
        while (answers.try_recv(answer) == vk::channels::RecvStatus::Received) {
        }
        std::shared_ptr<const CtrlEvent> event;
        while (events.try_recv(event).value()) {
        }
    };
    input->run(
        [&](std::span<const std::uint8_t> bytes) {
            grid.advance(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            drain();
            const GridFramePtr f = grid.damage_frame();
            if (!f) return;
            const auto kind = static_cast<wire::FrameKind>(f->bytes[wire::HeaderOffset::Kind]);
            if (kind != wire::FrameKind::Full && kind != wire::FrameKind::Rows) fail("damage frame kind");
            check(f, kind, grid, grid.rows());
        },
        [&](std::uint8_t a, std::uint8_t b) {
            switch (a % 4) {
            case 0:
                grid.resize(static_cast<std::uint16_t>(1 + b % 120), static_cast<std::uint16_t>(1 + a / 4 % 50));
                break;
            case 1:
                check(grid.snapshot(), wire::FrameKind::Full, grid, grid.rows());
                break;
            case 2:
                check(grid.scrollback(-static_cast<std::int64_t>(b), a / 4), wire::FrameKind::History, grid, a / 4);
                break;
            default: {
                const char query[2] = {static_cast<char>(a), static_cast<char>(b)};
                (void)grid.search(std::string_view(query, 1 + b % 2), b % 2 ? -b : b, a & 4);
                (void)grid.bounds_to_string(-static_cast<std::int64_t>(b), a, b / 4, 1000 - b);
                break;
            }
            }
        });
    return 0;
}
