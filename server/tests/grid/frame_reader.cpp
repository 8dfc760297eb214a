/*
 * Carries frame bytes through the checks into a client model and compares that model with the
 * engine's screen. `decode` parses, `Model::apply` checks the frame before the shared model takes
 * it and then refreshes the public copies, and `difference` reads both sides. A broken rule
 * throws, while a mismatch comes back as text. Between frames, `last_seq` and the awaited width
 * decide what the next one is checked against.
 */
#include "frame_reader.h"

#include <stdexcept>

#include "session/grid/encode.h"
#include "wire/frame_decoder.h"
#include "wire/utf8.h"

namespace vk::grid::test {
namespace {

[[noreturn]] void broken(const std::string& rule) { throw std::runtime_error(rule); }

// `rows`: the height of the screen the frame's rows must lie in.
void check(const Frame& f, std::size_t rows, std::uint64_t last_seq) {
    const bool screen_frame =
        f.kind == wire::FrameKind::Full || f.kind == wire::FrameKind::Rows || f.kind == wire::FrameKind::ScrolledRows;
    // Screen frames reach a client in the order they were built; history
    // frames are answers of their own and may overtake them.
    if (screen_frame && f.seq <= last_seq) broken("seq did not grow");
    // `at` throws on an empty table, so a frame without entry 0 fails here too.
    if (!(f.attrs.at(0) == AttrDef::default_attr())) broken("entry 0 is not the default attribute");
    if (f.trailer.display_offset != 0) broken("the view is scrolled");
    const wire::GridScroll& s = f.scroll;
    // At least one line of the region must stay: with top 0 and bottom 3 a count of 2 passes, a
    // count of 3 does not. A count of 0 means no scroll, and its bounds are not looked at.
    if (f.kind == wire::FrameKind::ScrolledRows && s.count > 0 && !(s.top + s.count < s.bottom && s.bottom <= rows))
        broken("scroll of " + std::to_string(s.count) + " in lines " + std::to_string(s.top) + ".." +
               std::to_string(s.bottom) + " of " + std::to_string(rows));
    for (const Row& row : f.rows) {
        // Only a scrolled-rows frame leaves the start of a row as it was.
        if (row.start_column != 0 && f.kind != wire::FrameKind::ScrolledRows) broken("row does not start at column 0");
        // Counting begins at the kept start: on 8 columns, a row from column 4 with runs of 3 and
        // 2 cells reaches 9 and is refused.
        std::uint64_t cells = row.start_column;
        for (const Run& run : row.runs) {
            if (run.attr >= f.attrs.size()) broken("attribute id outside the table");
            cells += run.cells;
        }
        // A row may stop early: the cells after it are default blanks.
        if (cells > f.columns)
            broken("runs cover " + std::to_string(cells) + " cells of " + std::to_string(f.columns));
        // Signed, because history lies at negative lines: base -3 with index 2 is line -1, which
        // only a screen frame may not hold.
        const std::int64_t y = f.base_line + static_cast<std::int64_t>(row.index);
        if (screen_frame && (y < 0 || y >= static_cast<std::int64_t>(rows))) broken("row outside the screen");
    }
}

ModelLine mirror(const wire::GridLine& line) {
    ModelLine out{line.text(), {}};
    out.cells.reserve(line.cells.size());
    for (const wire::GridCell& c : line.cells) out.cells.push_back(c.attr);
    return out;
}

// A cell as the engine holds it, in the model's terms.
wire::GridCell engine_cell(const vt::LineView& line, const vt::Cell& c) {
    wire::GridCell out;
    // Emptied first, since the character and then its zero-width marks are appended in order.
    out.text.clear();
    wire::put_utf8(c.ch, out.text);
    const vt::CellExtra* e = line.extra(c);
    if (e)
        for (char32_t z : e->zero_width) wire::put_utf8(z, out.text);
    out.attr = session::grid::attr_from_cell(c, e);
    return out;
}

}  // namespace

Frame decode(std::string_view bytes) {
    Frame f = wire::decode_grid_frame(bytes);
    // The decoder merely counts leftover bytes; here they become an error.
    if (f.trailing_bytes != 0) broken(std::to_string(f.trailing_bytes) + " bytes after the trailer");
    return f;
}

void Model::apply(const Frame& f) {
    // A new height takes effect with the next full frame: changed rows still
    // on their way were made for the screen before it.
    const bool full = f.kind == wire::FrameKind::Full;
    // After `resize(100, 30)` a full frame 80 columns wide is still checked against the old
    // height, and the first one of 100 columns brings in the 30 rows. An awaited width of 0
    // accepts any full frame.
    const bool new_height = full && (rows_columns_ == 0 || f.columns == rows_columns_);
    if (new_height) rows_columns_ = 0;
    check(f, new_height ? rows : model_.rows(), last_seq);
    // History frames are left out: if one with seq 5 overtook changed rows with seq 4, recording
    // the 5 would make the 4 look out of order.
    if (full || f.kind == wire::FrameKind::Rows || f.kind == wire::FrameKind::ScrolledRows) last_seq = f.seq;
    // Done before the frame is applied, because a full frame omits blank rows and so cannot show
    // the height itself. The width is passed unchanged.
    if (new_height && rows != model_.rows()) model_.resize_viewport(model_.columns(), static_cast<std::uint16_t>(rows));
    model_.apply(f);

    columns = model_.columns();
    screen.clear();
    for (const wire::GridLine& line : model_.screen()) screen.push_back(mirror(line));
    // A history frame can replace lines without changing their number, so the size alone would not
    // tell when to copy again.
    if (f.kind == wire::FrameKind::History || history.size() != model_.history().size()) {
        history.clear();
        for (const auto& [n, line] : model_.history()) history.emplace(n, mirror(line));
    }
    // The constant 0 is the display offset, which `check` has already required of the frame.
    trailer = {model_.cursor_column(), model_.cursor_line(), model_.cursor_visible(), model_.cursor_shape(), 0,
               model_.mode()};
}

// Returns the first mismatch found, going from dimensions to cells to the trailer.
std::optional<std::string> difference(const Model& model, const vt::Terminal& terminal) {
    const wire::GridModel& m = model.shared();
    if (m.columns() != terminal.columns()) return "columns " + std::to_string(m.columns());
    // Must precede the loop, which indexes the model by the engine's line numbers. Extra model
    // lines are not compared.
    if (m.screen().size() < terminal.screen_lines()) return "the model has fewer lines";
    vt::Line scratch;
    for (int y = 0; y < terminal.screen_lines(); ++y) {
        const vt::LineView want = terminal.line(y, scratch);
        const wire::GridLine& got = m.screen()[static_cast<std::size_t>(y)];
        // Equal lengths are settled first, as the loop below uses one index for both lines.
        if (got.cells.size() != want.cells.size())
            return "line " + std::to_string(y) + " has " + std::to_string(got.cells.size()) + " cells";
        for (std::size_t x = 0; x < want.cells.size(); ++x) {
            const wire::GridCell cell = engine_cell(want, want.cells[x]);
            if (got.cells[x] == cell) continue;
            // Attributes are mentioned separately because two cells may print the same text and
            // still differ.
            return "line " + std::to_string(y) + " cell " + std::to_string(x) + ": [" + got.cells[x].text + "]" +
                   (got.cells[x].attr == cell.attr ? "" : " with other attributes") + " want [" + cell.text +
                   "] in [" + got.text() + "]";
        }
    }
    // Built by the encoder's own function, so the cursor is converted the same way as in a frame.
    const Trailer want = session::grid::make_trailer(terminal.cursor(), terminal.cursor_style().shape,
                                                     terminal.columns(), terminal.mode());
    // The message prints only position and mode; if those agree, the difference lies in another
    // trailer field, such as the cursor's shape or visibility.
    if (!(model.trailer == want))
        return "cursor " + std::to_string(model.trailer.cursor_column) + "," +
               std::to_string(model.trailer.cursor_line) + " want " + std::to_string(want.cursor_column) + "," +
               std::to_string(want.cursor_line) + "; mode " + std::to_string(model.trailer.mode) + " want " +
               std::to_string(want.mode);
    return std::nullopt;
}

}  // namespace vk::grid::test
