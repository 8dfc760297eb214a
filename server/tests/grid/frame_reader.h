#pragma once

// Grid frames as the tests read them: the shared decoder and client model of
// common/wire, with the rules the server keeps for every frame it sends
// checked on the way, and a comparison of the model with the engine's own
// screen.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vt/terminal.h"
#include "wire/frame.h"
#include "wire/grid_model.h"

namespace vk::grid::test {

using wire::AttrDef;
using Frame = wire::GridFrame;
using Row = wire::GridRow;
using Run = wire::GridRun;
using Trailer = wire::GridFrameTrailer;

// The decoded frame; throws on a malformed frame and on bytes after the
// trailer, which a client would ignore but the server never sends.
Frame decode(std::string_view bytes);

// One line as the client model holds it: the text of all its cells in order,
// and the attribute of each cell.
struct ModelLine {
    std::string text;
    std::vector<AttrDef> cells;
    friend bool operator==(const ModelLine&, const ModelLine&) = default;
};

// A grid client: frames go into the shared model after checks of what a
// client relies on (screen frames in the order they were built, entry 0 the
// default attribute, rows that start at column 0 unless a scrolled-rows frame
// keeps their start, runs that end within the frame's columns with ids inside
// its table, screen rows inside the screen, no display offset); a broken rule
// throws. The public fields other than `rows` mirror the model after each
// frame.
class Model {
public:
    void apply(const Frame& frame);
    const wire::GridModel& shared() const { return model_; }

    // After a resize the client asked for: frames built for the old size may
    // still be on their way, so the new height is taken with the first full
    // frame of the new width.
    void resize(std::uint16_t new_columns, std::size_t new_rows) {
        rows = new_rows;
        rows_columns_ = new_columns;
    }

    // The viewport's height, taken with the next full frame, which leaves
    // blank rows out.
    std::size_t rows = 24;
    std::uint16_t columns = 0;
    std::vector<ModelLine> screen;
    std::map<std::int32_t, ModelLine> history;
    Trailer trailer;
    std::uint64_t last_seq = 0;  // of the last full or changed-rows frame

private:
    wire::GridModel model_;
    std::uint16_t rows_columns_ = 0;  // the width `rows` waits for; 0 for any
};

// Where the model differs from the engine (the text and attribute of each
// screen cell, cursor, mode), or nothing when it matches.
std::optional<std::string> difference(const Model& model, const vt::Terminal& terminal);

}  // namespace vk::grid::test
