#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "vt/terminal.h"
#include "test_support.h"

namespace vk::vt {
namespace {

// Recorded program output and the screen a terminal multiplexer showed for
// the same bytes; fixtures/README.md says how each was made.
std::string read_file(const std::string& name) {
    std::ifstream in(std::string(VK_ENGINE_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << "missing fixture " << name;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::string rstrip(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The attributes both sides report the same way.
constexpr std::uint16_t kCompared = CellFlags::Bold | CellFlags::Dim | CellFlags::Italic | CellFlags::AllUnderlines |
                                    CellFlags::Inverse | CellFlags::Strikeout;

class Fixtures : public ::testing::TestWithParam<const char*> {};

TEST_P(Fixtures, MatchTheRecordedScreen) {
    const std::string name = GetParam();
    Terminal t({.columns = 80, .lines = 24, .history_lines = 1000});
    t.feed(read_file(name + ".bin"));

    const auto expected = split_lines(read_file(name + ".txt"));
    ASSERT_EQ(expected.size(), 24u);
    for (int y = 0; y < 24; ++y) EXPECT_EQ(testing::line_text(t, y), rstrip(expected[y])) << "line " << y;

    int cx = 0, cy = 0, alt = 0;
    std::istringstream(read_file(name + ".cursor")) >> cx >> cy >> alt;
    EXPECT_EQ(t.cursor().column, std::min(cx, 79));
    EXPECT_EQ(t.cursor().line, cy);
    EXPECT_EQ((t.mode() & TerminalModeBits::AltScreen) != 0, alt == 1);

    // The captured attributes, replayed line by line into a clean terminal,
    // must give every cell the same colours and flags.
    Terminal attrs({.columns = 80, .lines = 24, .history_lines = 0});
    const auto ansi = split_lines(read_file(name + ".ansi"));
    for (std::size_t y = 0; y < ansi.size() && y < 24; ++y)
        attrs.feed("\x1b[" + std::to_string(y + 1) + ";1H" + ansi[y]);
    Line a, b;
    for (int y = 0; y < 24; ++y) {
        const LineView got = t.line(y, a), want = attrs.line(y, b);
        for (int x = 0; x < 80; ++x) {
            const Cell& g = got.cells[static_cast<std::size_t>(x)];
            const Cell& w = want.cells[static_cast<std::size_t>(x)];
            if (g.ch == U' ' && w.ch == U' ' && w.bg == Color(NamedColor::Background) && !(w.flags & kCompared))
                continue;  // trailing blanks are not captured with their attributes
            EXPECT_EQ(g.fg, w.fg) << "fg at line " << y << " column " << x;
            EXPECT_EQ(g.bg, w.bg) << "bg at line " << y << " column " << x;
            EXPECT_EQ(g.flags & kCompared, w.flags & kCompared) << "flags at line " << y << " column " << x;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Recorded, Fixtures,
                         ::testing::Values("ls_color", "shell_colors", "vim_draw", "vim_quit", "less_search",
                                           "progress", "cjk_emoji"));

}  // namespace
}  // namespace vk::vt
