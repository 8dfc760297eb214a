// Golden grid frames for the client's decoder tests, made by this server's
// own encoder. The committed files must equal what the encoder writes now;
// with VK_UPDATE_GOLDEN=1 in the environment the test writes them anew.
// Each frame is described where it is made, and the client's tests check
// every field they decode to against that description.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "session/grid/encode.h"
#include "session/grid/grid_state.h"
#include "test_util.h"

namespace vk::grid::test {
namespace {

using session::grid::FrameBuilder;
using session::grid::make_trailer;
using vt::Color;
using vt::NamedColor;
namespace CF = vt::CellFlags;

struct Golden {
    const char* name;
    std::function<std::string()> make;
};

// Every colour tag (named, indexed, direct, default foreground, default
// background, cursor), every flag bit a frame carries, underline colours,
// zero-width characters, a wide character with its spacer and a leading
// spacer, as two rows (lines 0 and 2) of a 10-column full frame.
std::string every_cell_kind() {
    vt::Line line;
    line.extras = {{U"\u0301", std::nullopt}, {{}, Color::rgb(7, 8, 9)}, {U"\ufe0f", Color::indexed(99)}};
    line.cells = {
        {U'a', NamedColor::Red, NamedColor::Background, CF::Bold | CF::Italic, 0},
        {U'e', NamedColor::DimGreen, Color::indexed(200), CF::Dim | CF::Underline, 1},
        {U'b', Color::rgb(1, 2, 3), NamedColor::Cursor, CF::Inverse | CF::Undercurl, 2},
        {U'c', NamedColor::BrightForeground, NamedColor::Background, CF::Hidden | CF::Strikeout | CF::DoubleUnderline, 0},
        {U'\u2764', NamedColor::DimForeground, NamedColor::Background, CF::DottedUnderline, 3},
        {U'\u4e16', NamedColor::Foreground, NamedColor::Background, CF::WideChar | CF::DashedUnderline, 0},
        {U' ', NamedColor::Foreground, NamedColor::Background, CF::WideCharSpacer | CF::DashedUnderline, 0},
        {U' ', NamedColor::Foreground, NamedColor::Background, CF::LeadingWideCharSpacer, 0},
        {U'z', NamedColor::BrightWhite, NamedColor::Black, CF::WrapLine, 0},
        {U'z', NamedColor::BrightWhite, NamedColor::Black, 0, 0},
    };
    const vt::LineView view{line.cells, line.extras};
    FrameBuilder builder(wire::FrameKind::Full);
    builder.add_row(view, 0);
    builder.add_row(view, 2);
    return builder.finish(0, 1, 7, 0, 10,
                          make_trailer({3, 1, false}, vt::CursorShape::Beam, 10, 0x12));
}

// A 6x2 grid after "one\r\ntwo\r\nsix\r\nab\r\ncd": three history lines,
// asked for from line -10: base line -3, rows "one", "two", "six".
std::string history_rows() {
    auto grid = quiet_grid(6, 2);
    grid->advance("one\r\ntwo\r\nsix\r\nab\r\ncd");
    grid->snapshot();
    return grid->scrollback(-10, 200)->bytes;
}

// An 8x3 grid whose first damage frame is taken; then line 1 changes to
// "\e[1;31mhi" in bold red, the cursor turns into an underline ("\e[4 q")
// and hides ("\e[?25l"), application cursor keys and bracketed paste go on:
// a changed-rows frame of line 1 alone, cursor (2, 1), shape 1, hidden.
std::string changed_row() {
    auto grid = quiet_grid(8, 3);
    grid->damage_frame();
    grid->advance("\x1b[2;1H\x1b[1;31mhi\x1b[4 q\x1b[?25l\x1b[?1h\x1b[?2004h");
    return grid->damage_frame()->bytes;
}

// A blank 5x2 screen: a full frame of no rows.
std::string blank_screen() { return quiet_grid(5, 2)->snapshot()->bytes; }

// The alternate screen of a grid built from a cut replay: flags 3, and the
// mode word carries 0x1000.
std::string alternate_truncated() {
    auto grid = quiet_grid(4, 1);
    grid->set_replay_truncated();
    grid->advance("\x1b[?1049hA");
    return grid->snapshot()->bytes;
}

// 300 distinct direct foregrounds "x" on a 20x20 grid: the table is full at
// 255 entries and the runs of the attributes after the 254th carry id 0.
std::string table_overflow() {
    auto grid = quiet_grid(20, 20);
    std::string out;
    for (int i = 0; i < 300; ++i) out += "\x1b[38;2;0;" + std::to_string(i / 256) + ";" + std::to_string(i % 256) + "mx";
    grid->advance(out);
    return grid->snapshot()->bytes;
}

// Japanese text, a combining mark and an emoji with its variation selector
// on a 12x1 grid: "日本語" (three wide characters), "e" + U+0301, U+2764
// U+FE0F.
std::string multibyte_text() {
    auto grid = quiet_grid(12, 1);
    grid->advance("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e" "e\xcc\x81" "\xe2\x9d\xa4\xef\xb8\x8f");
    return grid->snapshot()->bytes;
}

const std::vector<Golden>& goldens() {
    static const std::vector<Golden> all = {
        {"every_cell_kind", every_cell_kind}, {"history_rows", history_rows},
        {"changed_row", changed_row},         {"blank_screen", blank_screen},
        {"alternate_truncated", alternate_truncated}, {"table_overflow", table_overflow},
        {"multibyte_text", multibyte_text},
    };
    return all;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(GoldenFrames, CommittedFilesAreWhatTheEncoderWrites) {
    const bool update = std::getenv("VK_UPDATE_GOLDEN") && std::string(std::getenv("VK_UPDATE_GOLDEN")) == "1";
    for (const Golden& g : goldens()) {
        const std::string path = std::string(VK_GOLDEN_DIR) + "/" + g.name + ".bin";
        const std::string bytes = g.make();
        if (update) {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
            continue;
        }
        EXPECT_EQ(to_hex(read_file(path)), to_hex(bytes))
            << g.name << ": the encoder changed; run with VK_UPDATE_GOLDEN=1 and check the client's decoder tests";
    }
}

}  // namespace
}  // namespace vk::grid::test
