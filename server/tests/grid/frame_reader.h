#pragma once

// A reader of grid frames written from the wire layout alone, and a model
// screen that applies them the way a grid client does, for checking what the
// server sends against the engine's own screen.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/grid/encode.h"
#include "vt/terminal.h"

namespace vk::grid::test {

using session::grid::AttrDef;
using session::grid::Trailer;

struct Run {
    std::uint8_t attr = 0;
    std::uint64_t cells = 0;
    std::string text;
};

struct Row {
    std::uint64_t index = 0;
    std::uint16_t start_column = 0;
    std::vector<Run> runs;
};

struct Frame {
    std::uint8_t kind = 0;
    std::uint8_t flags = 0;
    std::uint32_t epoch = 0;
    std::uint64_t seq = 0;
    std::int32_t base_line = 0;
    std::uint16_t row_count = 0;
    std::uint16_t columns = 0;
    std::uint16_t reserved = 0;
    std::vector<AttrDef> attrs;
    std::vector<Row> rows;
    Trailer trailer;
};

// Throws std::runtime_error on a malformed frame or bytes after the trailer.
Frame decode(std::string_view bytes);

// One line as a client holds it: the text of all its cells in order, and the
// attribute of each cell.
struct ModelLine {
    std::string text;
    std::vector<AttrDef> cells;
    friend bool operator==(const ModelLine&, const ModelLine&) = default;
};

// The same line read straight from the engine.
ModelLine engine_line(const vt::Terminal& terminal, int line);

class Model {
public:
    // Applies one frame; throws when the frame breaks a rule a client relies
    // on (cell counts that do not cover the row, an id outside the table).
    void apply(const Frame& frame);

    // The screen's height is the viewport's: a full frame leaves blank rows out.
    std::size_t rows = 24;
    std::uint16_t columns = 0;
    std::vector<ModelLine> screen;
    std::map<std::int32_t, ModelLine> history;
    Trailer trailer;
    std::uint8_t flags = 0;
    std::uint64_t last_seq = 0;  // of the last full or changed-rows frame

private:
    ModelLine build(const Frame& frame, const Row& row) const;
};

// Where the model differs from the engine (screen lines, cursor, mode), or
// nothing when it matches.
std::optional<std::string> difference(const Model& model, const vt::Terminal& terminal);

}  // namespace vk::grid::test
