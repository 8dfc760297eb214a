#include "frame_reader.h"

#include <stdexcept>

#include "session/grid/frame_format.h"

namespace vk::grid::test {
namespace {

using session::grid::WireColor;

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)[0]); }
    std::uint16_t u16() {
        auto b = take(2);
        return static_cast<std::uint16_t>(byte(b, 0) | byte(b, 1) << 8);
    }
    std::uint32_t u32() {
        auto b = take(4);
        return byte(b, 0) | byte(b, 1) << 8 | byte(b, 2) << 16 | byte(b, 3) << 24;
    }
    std::uint64_t u64() {
        const std::uint64_t low = u32();
        return low | std::uint64_t{u32()} << 32;
    }
    std::uint64_t varint() {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < wire::kMaxVarintBytes; ++i) {
            const std::uint8_t b = u8();
            v |= std::uint64_t{b & 0x7fu} << (7 * i);
            if (!(b & 0x80)) return v;
        }
        throw std::runtime_error("varint is too long");
    }
    std::string_view take(std::size_t n) {
        if (bytes_.size() - offset_ < n)
            throw std::runtime_error("frame cut short at " + std::to_string(offset_) + " needing " + std::to_string(n));
        auto out = bytes_.substr(offset_, n);
        offset_ += n;
        return out;
    }
    WireColor color() {
        WireColor c;
        c.tag = static_cast<wire::ColorTag>(u8());
        switch (c.tag) {
        case wire::ColorTag::Named:
        case wire::ColorTag::Indexed:
            c.payload[0] = u8();
            break;
        case wire::ColorTag::Rgb:
            c.payload = {u8(), u8(), u8()};
            break;
        case wire::ColorTag::DefaultForeground:
        case wire::ColorTag::DefaultBackground:
        case wire::ColorTag::Cursor:
            break;
        default:
            throw std::runtime_error("unknown colour tag " + std::to_string(static_cast<int>(c.tag)));
        }
        return c;
    }
    bool done() const { return offset_ == bytes_.size(); }

private:
    static std::uint32_t byte(std::string_view b, std::size_t i) { return static_cast<unsigned char>(b[i]); }

    std::string_view bytes_;
    std::size_t offset_ = 0;
};

std::string utf8(char32_t cp) {
    std::string out;
    session::grid::put_utf8(cp, out);
    return out;
}

}  // namespace

Frame decode(std::string_view bytes) {
    Reader r(bytes);
    Frame f;
    f.kind = r.u8();
    if (f.kind < 1 || f.kind > 4) throw std::runtime_error("unknown frame kind " + std::to_string(f.kind));
    f.flags = r.u8();
    f.epoch = r.u32();
    f.seq = r.u64();
    f.base_line = wire::unzigzag(r.u32());
    f.row_count = r.u16();
    f.columns = r.u16();
    f.reserved = r.u16();
    const std::uint8_t count = r.u8();
    for (int i = 0; i < count; ++i) {
        AttrDef d;
        d.fg = r.color();
        d.bg = r.color();
        d.flags = r.u32();
        if (r.u8() == wire::kMarkerPresent) d.underline = r.color();
        if (r.u8() == wire::kMarkerPresent) d.reserved = r.u16();
        f.attrs.push_back(d);
    }
    for (int i = 0; i < f.row_count; ++i) {
        Row row;
        row.index = r.varint();
        row.start_column = r.u16();
        const std::uint16_t runs = r.u16();
        for (int k = 0; k < runs; ++k) {
            Run run;
            run.attr = r.u8();
            run.cells = r.varint();
            run.text = std::string(r.take(r.varint()));
            row.runs.push_back(std::move(run));
        }
        f.rows.push_back(std::move(row));
    }
    f.trailer.cursor_column = r.u16();
    f.trailer.cursor_line = r.u16();
    f.trailer.cursor_visible = r.u8() == 1;
    f.trailer.cursor_shape = static_cast<wire::CursorShape>(r.u8());
    f.trailer.display_offset = r.u16();
    f.trailer.mode = r.u32();
    if (!r.done()) throw std::runtime_error("bytes after the trailer");
    return f;
}

ModelLine engine_line(const vt::Terminal& terminal, int line) {
    vt::Line scratch;
    const vt::LineView v = terminal.line(line, scratch);
    ModelLine out;
    for (const vt::Cell& c : v.cells) {
        out.text += utf8(c.ch);
        const vt::CellExtra* e = v.extra(c);
        if (e)
            for (char32_t z : e->zero_width) out.text += utf8(z);
        out.cells.push_back(AttrDef::from_cell(c, e));
    }
    return out;
}

ModelLine Model::build(const Frame& frame, const Row& row) const {
    ModelLine line;
    if (row.start_column != 0) throw std::runtime_error("row does not start at column 0");
    for (const Run& run : row.runs) {
        if (run.attr >= frame.attrs.size()) throw std::runtime_error("attribute id outside the table");
        line.text += run.text;
        line.cells.insert(line.cells.end(), run.cells, frame.attrs[run.attr]);
    }
    if (line.cells.size() != frame.columns)
        throw std::runtime_error("runs cover " + std::to_string(line.cells.size()) + " cells of " +
                                 std::to_string(frame.columns));
    return line;
}

void Model::apply(const Frame& f) {
    const bool screen_frame = f.kind == static_cast<std::uint8_t>(wire::FrameKind::Full) ||
                              f.kind == static_cast<std::uint8_t>(wire::FrameKind::Rows);
    if (screen_frame) {
        // Screen frames reach a client in the order they were built; history
        // frames are answers of their own and may overtake them.
        if (f.seq <= last_seq) throw std::runtime_error("seq did not grow");
        last_seq = f.seq;
    }
    if (f.attrs.empty() || !(f.attrs[0] == AttrDef::default_attr()))
        throw std::runtime_error("entry 0 is not the default attribute");
    switch (static_cast<wire::FrameKind>(f.kind)) {
    case wire::FrameKind::Full: {
        columns = f.columns;
        ModelLine blank{std::string(columns, ' '), std::vector<AttrDef>(columns)};
        screen.assign(rows, blank);
        for (const Row& row : f.rows) {
            const std::int64_t y = f.base_line + static_cast<std::int64_t>(row.index);
            if (y < 0 || y >= static_cast<std::int64_t>(rows)) throw std::runtime_error("full-frame row outside the screen");
            screen[static_cast<std::size_t>(y)] = build(f, row);
        }
        break;
    }
    case wire::FrameKind::Rows:
        for (const Row& row : f.rows) {
            const std::int64_t y = f.base_line + static_cast<std::int64_t>(row.index);
            if (y < 0 || y >= static_cast<std::int64_t>(screen.size()))
                throw std::runtime_error("changed row outside the screen");
            screen[static_cast<std::size_t>(y)] = build(f, row);
        }
        break;
    case wire::FrameKind::History:
        for (const Row& row : f.rows)
            history[static_cast<std::int32_t>(f.base_line + static_cast<std::int64_t>(row.index))] = build(f, row);
        break;
    case wire::FrameKind::StateOnly:
        break;
    }
    trailer = f.trailer;
    flags = f.flags;
}

std::optional<std::string> difference(const Model& model, const vt::Terminal& terminal) {
    if (model.columns != terminal.columns()) return "columns " + std::to_string(model.columns);
    if (model.screen.size() < terminal.screen_lines()) return "the model has fewer lines";
    for (int y = 0; y < terminal.screen_lines(); ++y) {
        const ModelLine want = engine_line(terminal, y);
        const ModelLine& got = model.screen[static_cast<std::size_t>(y)];
        if (got.text != want.text) return "line " + std::to_string(y) + ": [" + got.text + "] want [" + want.text + "]";
        if (!(got.cells == want.cells)) return "attributes of line " + std::to_string(y);
    }
    const Trailer want = session::grid::make_trailer(terminal.cursor(), terminal.cursor_style().shape,
                                                     terminal.columns(), terminal.mode());
    if (!(model.trailer == want))
        return "cursor " + std::to_string(model.trailer.cursor_column) + "," +
               std::to_string(model.trailer.cursor_line) + " want " + std::to_string(want.cursor_column) + "," +
               std::to_string(want.cursor_line) + "; mode " + std::to_string(model.trailer.mode) + " want " +
               std::to_string(want.mode);
    return std::nullopt;
}

}  // namespace vk::grid::test
