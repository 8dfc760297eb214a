#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/channels/bounded_queue.h"
#include "base/channels/broadcast.h"
#include "session/grid/grid_state.h"
#include "session/grid/row_hash.h"
#include "vt/fuzz/terminal_input.h"
#include "wire/frame_decoder.h"
#include "wire/grid_model.h"
#include "wire/utf8.h"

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

// A client of one form of the frames: its screen must be the engine's after
// every frame, unless a frame ran out of attribute ids (those cells are drawn
// with the default by design) since the last full frame that did not. Lines
// that neither the frame nor the engine changed since they last matched are
// not compared again.
struct Client {
    explicit Client(const char* name) : name(name) {}

    const char* name;
    vk::wire::GridModel model;
    bool exact = true;
    std::vector<bool> touched;  // the lines the last frame may have changed

    void apply(std::string_view bytes) {
        const vk::wire::GridFrame f = vk::wire::decode_grid_frame(bytes);
        const bool lossy = f.attrs.size() >= vk::wire::kMaxAttributes;
        if (f.kind == vk::wire::FrameKind::Full) exact = !lossy;
        exact = exact && !lossy;
        const bool full = f.kind == vk::wire::FrameKind::Full;
        touched.assign(vk::wire::GridModel::kMaxRows, full);
        for (const vk::wire::GridRow& r : f.rows)
            if (r.index < touched.size()) touched[r.index] = true;
        for (std::size_t y = f.scroll.top; y < f.scroll.bottom && y < touched.size(); ++y) touched[y] = true;
        model.apply(f);
    }
    // `changed`: the engine's lines that changed since the last check.
    void check(const GridState& grid, const std::vector<bool>& changed) const {
        if (!exact) return;
        const vk::vt::Terminal& t = grid.terminal();
        if (model.columns() != t.columns() || model.screen().size() < t.screen_lines()) fail("client screen size");
        vk::vt::Line scratch;
        std::string text;
        for (int y = 0; y < t.screen_lines(); ++y) {
            const auto i = static_cast<std::size_t>(y);
            if (!changed[i] && !touched[i]) continue;
            const vk::vt::LineView want = t.line(y, scratch);
            const vk::wire::GridLine& got = model.screen()[i];
            if (got.cells.size() != want.cells.size()) fail("client line length");
            for (std::size_t x = 0; x < want.cells.size(); ++x) {
                const vk::vt::Cell& c = want.cells[x];
                const vk::vt::CellExtra* e = want.extra(c);
                text.clear();
                vk::wire::put_utf8(c.ch, text);
                if (e)
                    for (char32_t z : e->zero_width) vk::wire::put_utf8(z, text);
                // A full frame leaves out a row of blanks whatever their
                // foreground, which a space does not show.
                vk::wire::AttrDef attr = attr_from_cell(c, e);
                if (c.blank()) attr.fg = got.cells[x].attr.fg;
                if (got.cells[x].text == text && got.cells[x].attr == attr) continue;
                std::fprintf(stderr, "%s client, line %d cell %zu: [%s] want [%s]%s\n", name, y, x,
                             got.cells[x].text.c_str(), text.c_str(),
                             got.cells[x].text == text ? " with other attributes" : "");
                fail("client cell");
            }
        }
        const GridFrameTrailer want = make_trailer(t.cursor(), t.cursor_style().shape, t.columns(), t.mode());
        if (model.cursor_column() != want.cursor_column || model.cursor_line() != want.cursor_line ||
            model.mode() != want.mode)
            fail("client cursor or mode");
    }
};

// The engine's lines that changed since `hashes` were taken, which then
// become the current ones.
std::vector<bool> engine_changes(const GridState& grid, std::vector<std::uint64_t>& hashes) {
    const vk::vt::Terminal& t = grid.terminal();
    const auto lines = static_cast<std::size_t>(t.screen_lines());
    const bool all = hashes.size() != lines;
    hashes.resize(lines);
    std::vector<bool> changed(lines, all);
    vk::vt::Line scratch;
    for (std::size_t y = 0; y < lines; ++y) {
        const std::uint64_t h = row_hash(t.line(static_cast<int>(y), scratch));
        changed[y] = changed[y] || h != hashes[y];
        hashes[y] = h;
    }
    return changed;
}

}  // namespace

// A session's grid driven as its reader thread and its clients drive it: the
// output in reads with a damage frame after each, and operations chosen by
// their two bytes: resize, snapshot, history rows, search and copy. Two
// clients follow the frames, one of the kinds every reader knows and one of
// the compact kind, and each must show the engine's screen.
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
    const GridState::ScrollWatch scrolls(grid);
    Client plain("plain"), scrolled("scrolling");
    for (Client* c : {&plain, &scrolled}) c->model.resize_viewport(cols, rows);
    std::vector<std::uint64_t> compared;  // the engine's lines when the clients were last checked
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
            if (kind == wire::FrameKind::Full)
                for (Client* c : {&plain, &scrolled}) c->model.resize_viewport(grid.columns(), grid.rows());
            plain.apply(f->bytes);
            scrolled.apply(f->scrolled.empty() ? f->bytes : f->scrolled);
            const std::vector<bool> changed = engine_changes(grid, compared);
            plain.check(grid, changed);
            scrolled.check(grid, changed);
        },
        [&](std::uint8_t a, std::uint8_t b) {
            switch (a % 4) {
            case 0:
                grid.resize(static_cast<std::uint16_t>(1 + b % 120), static_cast<std::uint16_t>(1 + a / 4 % 50));
                break;
            case 1: {
                // A client attaching again: the snapshot is the point the
                // next frames count from.
                const GridFramePtr f = grid.snapshot();
                check(f, wire::FrameKind::Full, grid, grid.rows());
                const std::vector<bool> changed = engine_changes(grid, compared);
                for (Client* c : {&plain, &scrolled}) {
                    c->model.resize_viewport(grid.columns(), grid.rows());
                    c->apply(f->bytes);
                    c->check(grid, changed);
                }
                break;
            }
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
