#include <gtest/gtest.h>

#include <random>

#include "vt/history.h"
#include "vt/terminal.h"
#include "test_support.h"

namespace vk::vt {
namespace {

using testing::line_text;

// Lines as the screen can hold them: wide characters with spacers, leading
// spacers, zero-width characters, underline colours, wrapped ends.
Line random_line(std::mt19937& rng, std::uint16_t cols) {
    static constexpr char32_t kChars[] = {U'a', U'Z', U' ', U'\u00e9', U'\u2500', U'\u65e5', U'\U0001F600', U'\t'};
    static const Color kColors[] = {NamedColor::Foreground, NamedColor::Red, Color::indexed(200), Color::rgb(1, 2, 3),
                                    NamedColor::Background};
    Line l;
    l.cells.assign(cols, Cell{});
    const std::size_t used = rng() % (cols + 1u);
    for (std::size_t i = 0; i < used; ++i) {
        Cell c;
        c.ch = kChars[rng() % std::size(kChars)];
        if (c.ch == U'\t') c.ch = U' ';
        c.fg = kColors[rng() % std::size(kColors)];
        c.bg = kColors[rng() % std::size(kColors)];
        c.flags = static_cast<std::uint16_t>(rng() & (CellFlags::Bold | CellFlags::Italic | CellFlags::Undercurl |
                                                       CellFlags::TabStart));
        bool wide = c.ch == U'\u65e5' || c.ch == U'\U0001F600';
        if (wide && i + 1 >= used) {
            c.ch = U'x';
            wide = false;
        }
        if (rng() % 5 == 0) {
            CellExtra e;
            if (rng() % 2) e.zero_width = U"\u0301\u200d";
            if (rng() % 2) e.underline = Color::indexed(static_cast<std::uint8_t>(rng()));
            l.extras.push_back(e);
            c.extra = static_cast<std::uint16_t>(l.extras.size());
        }
        if (wide) {
            c.flags |= CellFlags::WideChar;
            l.cells[i] = c;
            Cell s = c;
            s.ch = U' ';
            s.extra = 0;
            s.flags = static_cast<std::uint16_t>((c.flags & ~CellFlags::WideChar) | CellFlags::WideCharSpacer);
            l.cells[++i] = s;
        } else {
            l.cells[i] = c;
        }
    }
    if (rng() % 4 == 0) l.cells[cols - 1].flags |= CellFlags::LeadingWideCharSpacer;
    if (rng() % 3 == 0) l.cells[cols - 1].flags |= CellFlags::WrapLine;
    return l;
}

// Compares cell by cell, resolving extras (their numbering may differ).
void expect_same(const Line& a, const Line& b, int n) {
    ASSERT_EQ(a.cells.size(), b.cells.size()) << n;
    for (std::size_t i = 0; i < a.cells.size(); ++i) {
        Cell x = a.cells[i], y = b.cells[i];
        const CellExtra ex = x.extra ? a.extras[x.extra - 1] : CellExtra{};
        const CellExtra ey = y.extra ? b.extras[y.extra - 1] : CellExtra{};
        EXPECT_EQ(ex, ey) << "line " << n << " cell " << i;
        x.extra = y.extra = 0;
        EXPECT_EQ(x, y) << "line " << n << " cell " << i;
    }
}

TEST(HistoryRow, EncodingKeepsEveryCell) {
    std::mt19937 rng(7);
    for (int n = 0; n < 2000; ++n) {
        const std::uint16_t cols = static_cast<std::uint16_t>(1 + rng() % 40);
        const Line l = random_line(rng, cols);
        Line back;
        HistoryRow::encode(l, cols).decode(back, cols);
        expect_same(l, back, n);
    }
}

TEST(HistoryRow, ABlankLineTakesNoHeap) {
    Line l;
    l.cells.assign(80, Cell{});
    EXPECT_EQ(HistoryRow::encode(l, 80).heap_bytes(), 0u);
    l.cells[3].bg = NamedColor::Blue;
    EXPECT_GT(HistoryRow::encode(l, 80).heap_bytes(), 0u);
}

TEST(HistoryRing, KeepsTheNewestLinesUpToItsCapacity) {
    Terminal t({.columns = 8, .lines = 2, .history_lines = 3});
    for (int i = 0; i < 10; ++i) t.feed(std::to_string(i) + "\r\n");
    EXPECT_EQ(t.history_size(), 3u);
    EXPECT_EQ(t.total_lines(), 5u);
    EXPECT_EQ(line_text(t, -3), "6");
    EXPECT_EQ(line_text(t, -2), "7");
    EXPECT_EQ(line_text(t, -1), "8");
    EXPECT_EQ(line_text(t, 0), "9");
    EXPECT_EQ(line_text(t, 1), "");
    EXPECT_EQ(line_text(t, -4), "") << "outside the grid reads as blank";
    EXPECT_EQ(line_text(t, 2), "");
}

TEST(HistoryRing, ZeroCapacityKeepsNothing) {
    Terminal t({.columns = 8, .lines = 2, .history_lines = 0});
    for (int i = 0; i < 10; ++i) t.feed("x\r\n");
    EXPECT_EQ(t.history_size(), 0u);
}

TEST(HistoryRing, KeepsAttributesAndWideCharacters) {
    Terminal t({.columns = 6, .lines = 1, .history_lines = 10});
    t.feed("\x1b[1;38;2;9;8;7m\xe6\x97\xa5\x1b[0me\xcc\x81\x1b[4;58;5;3mu\x1b[0m\r\n");
    Line scratch;
    const LineView v = t.line(-1, scratch);
    EXPECT_EQ(v.cells[0].ch, U'\u65e5');
    EXPECT_EQ(v.cells[0].flags, CellFlags::Bold | CellFlags::WideChar);
    EXPECT_EQ(v.cells[0].fg, Color::rgb(9, 8, 7));
    EXPECT_EQ(v.cells[1].flags, CellFlags::Bold | CellFlags::WideCharSpacer);
    ASSERT_NE(v.extra(v.cells[2]), nullptr);
    EXPECT_EQ(v.extra(v.cells[2])->zero_width, U"\u0301");
    ASSERT_NE(v.extra(v.cells[3]), nullptr);
    EXPECT_EQ(v.extra(v.cells[3])->underline, Color::indexed(3));
}

TEST(HistoryRing, OnlyWholeScreenScrollsFeedIt) {
    Terminal t({.columns = 8, .lines = 4, .history_lines = 10});
    t.feed("\x1b[2;4r\x1b[4;1H1\n2\n3\n");
    EXPECT_EQ(t.history_size(), 0u);
    t.feed("\x1b[r\x1b[4;1H\n\x1b[S");
    EXPECT_EQ(t.history_size(), 2u);
    t.feed("\x1b[H\x1b[5M");
    EXPECT_EQ(t.history_size(), 2u) << "deleted lines are gone, not history";
}

TEST(HistoryRing, EraseScrollbackClearsIt) {
    Terminal t({.columns = 8, .lines = 2, .history_lines = 10});
    for (int i = 0; i < 5; ++i) t.feed("x\r\n");
    t.feed("\x1b[3J");
    EXPECT_EQ(t.history_size(), 0u);
    EXPECT_EQ(t.history_heap_bytes(), 0u);
}

}  // namespace
}  // namespace vk::vt
