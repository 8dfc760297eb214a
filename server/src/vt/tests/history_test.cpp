/*
 * Builds lines of styled cells, stores them in the scrollback ring and requires every cell to read
 * back unchanged. The History tests call push and decode directly, on hand-made lines or on random
 * ones from a fixed seed, and compare through expect_same. Where a ring laps, a plain vector of
 * the lines it should still hold is trimmed in step with it; decode index 0 is the oldest line
 * held and size() - 1 the newest. The HistoryRing tests feed bytes to a Terminal instead and read
 * history at negative line numbers, -1 being the newest.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "vt/history.h"
#include "vt/terminal.h"
#include "test_support.h"

namespace vk::vt {
namespace {

using testing::line_text;

// Lines as the screen can hold them: wide characters with spacers, leading
// spacers, zero-width characters, underline colours, wrapped ends.
Line random_line(std::mt19937& rng, std::uint16_t cols) {
    // The tab is turned into a space once drawn, so two of the eight draws give a blank cell,
    // which may still carry colours and flags.
    static constexpr char32_t kChars[] = {U'a', U'Z', U' ', U'\u00e9', U'\u2500', U'\u65e5', U'\U0001F600', U'\t'};
    static const Color kColors[] = {NamedColor::Foreground, NamedColor::Red, Color::indexed(200), Color::rgb(1, 2, 3),
                                    NamedColor::Background};
    Line l;
    l.cells.assign(cols, Cell{});
    // Anything from 0 to cols inclusive, so wholly blank and completely filled lines both occur.
    // Cells from used onward stay default.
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
        // A wide character needs a second cell inside the used part. On the last used cell it
        // becomes a narrow x; otherwise, with cols 1 and used 1, the spacer would be written to
        // cells[1], past the end of the line.
        if (wide && i + 1 >= used) {
            c.ch = U'x';
            wide = false;
        }
        // About one cell in five gets an entry, and a quarter of those entries have neither a mark
        // nor a colour. Such a cell must compare equal to one that has no entry at all.
        if (rng() % 5 == 0) {
            CellExtra e;
            if (rng() % 2) e.zero_width = U"\u0301\u200d";
            if (rng() % 2) e.underline = Color::indexed(static_cast<std::uint8_t>(rng()));
            l.extras.push_back(e);
            // The index is 1-based and taken after the push, so the first entry is 1 and 0 stays
            // free to mean no extra.
            c.extra = static_cast<std::uint16_t>(l.extras.size());
        }
        if (wide) {
            c.flags |= CellFlags::WideChar;
            l.cells[i] = c;
            // The spacer keeps the colours and the other flags of its wide half, but has blank
            // text and no extra, and swaps the WideChar bit for WideCharSpacer.
            Cell s = c;
            s.ch = U' ';
            s.extra = 0;
            s.flags = static_cast<std::uint16_t>((c.flags & ~CellFlags::WideChar) | CellFlags::WideCharSpacer);
            // Stepping i here uses up the second cell, so the next turn of the loop starts after
            // the pair and does not overwrite the spacer.
            l.cells[++i] = s;
        } else {
            l.cells[i] = c;
        }
    }
    // Both marks go on the last column even when it lies beyond the used cells, so a blank default
    // cell can carry nothing but a flag and must still be kept.
    if (rng() % 4 == 0) l.cells[cols - 1].flags |= CellFlags::LeadingWideCharSpacer;
    if (rng() % 3 == 0) l.cells[cols - 1].flags |= CellFlags::WrapLine;
    return l;
}

// Compares cell by cell, resolving extras (their numbering may differ).
void expect_same(const Line& a, const Line& b, int n) {
    // Stops before b.cells is indexed past its end. ASSERT leaves only this helper, not the test
    // that called it, which is why the longer loops look at HasFailure themselves.
    ASSERT_EQ(a.cells.size(), b.cells.size()) << n;
    for (std::size_t i = 0; i < a.cells.size(); ++i) {
        Cell x = a.cells[i], y = b.cells[i];
        // Index 0 means no extra and stands for an empty one. A cell pointing at entry 2 in one
        // line and entry 1 in the other is equal if the two entries hold the same thing.
        const CellExtra ex = x.extra ? a.extras[x.extra - 1] : CellExtra{};
        const CellExtra ey = y.extra ? b.extras[y.extra - 1] : CellExtra{};
        EXPECT_EQ(ex, ey) << "line " << n << " cell " << i;
        // With the extras already compared, clearing both indexes lets the whole-cell comparison
        // cover the rest without failing on different numbering.
        x.extra = y.extra = 0;
        EXPECT_EQ(x, y) << "line " << n << " cell " << i;
    }
}

TEST(History, EncodingKeepsEveryCell) {
    std::mt19937 rng(7);
    // With room for one line, each push replaces the one before, so index 0 is the line just
    // pushed.
    History h(1);
    for (int n = 0; n < 2000; ++n) {
        // Widths run from 1 to 40, so single-column lines are covered too.
        const std::uint16_t cols = static_cast<std::uint16_t>(1 + rng() % 40);
        const Line l = random_line(rng, cols);
        h.push(l, cols);
        Line back;
        h.decode(0, back, cols);
        expect_same(l, back, n);
    }
}

// A line of one long run with one cell set apart, at every column: long runs
// are taken many cells at a time, and whatever breaks a run must still be
// seen wherever it falls.
TEST(History, ACellSetApartInALongRunIsKeptAtEveryColumn) {
    struct Apart {
        const char* name;
        void (*change)(Line&, std::size_t col);
    };
    // Each change touches the given column and leaves the rest of the run alone, except the wide
    // case, which also takes the column after it. The lambdas capture nothing, as they must to
    // convert to plain function pointers.
    static const Apart kCases[] = {
        {"foreground", [](Line& l, std::size_t c) { l.cells[c].fg = NamedColor::Red; }},
        {"background", [](Line& l, std::size_t c) { l.cells[c].bg = Color::rgb(1, 2, 3); }},
        {"flags", [](Line& l, std::size_t c) { l.cells[c].flags |= CellFlags::Bold; }},
        {"tab_start", [](Line& l, std::size_t c) { l.cells[c].flags |= CellFlags::TabStart; }},
        {"wrap_mark", [](Line& l, std::size_t c) { l.cells[c].flags |= CellFlags::WrapLine; }},
        {"red_wrap_mark",
         [](Line& l, std::size_t c) {
             l.cells[c].flags |= CellFlags::WrapLine;
             l.cells[c].fg = NamedColor::Red;
         }},
        {"wide_wrap_mark",
         [](Line& l, std::size_t c) {
             l.cells[c].flags |= CellFlags::WrapLine;
             // U+00E9 takes one cell and gets no WideChar flag here, so this case joins a wrap
             // mark with a character outside ASCII.
             l.cells[c].ch = U'\u00e9';
         }},
        {"non_ascii", [](Line& l, std::size_t c) { l.cells[c].ch = U'\u00e9'; }},
        {"delete_byte", [](Line& l, std::size_t c) { l.cells[c].ch = 0x7f; }},
        {"control", [](Line& l, std::size_t c) { l.cells[c].ch = 0x01; }},
        {"astral", [](Line& l, std::size_t c) { l.cells[c].ch = U'\U0001D11E'; }},
        {"combining_mark",
         [](Line& l, std::size_t c) {
             l.extras.push_back({U"\u0301", std::nullopt, false});
             l.cells[c].extra = static_cast<std::uint16_t>(l.extras.size());
         }},
        {"underline_colour",
         [](Line& l, std::size_t c) {
             l.extras.push_back({U"", Color::indexed(9), false});
             l.cells[c].extra = static_cast<std::uint16_t>(l.extras.size());
         }},
        {"wide",
         [](Line& l, std::size_t c) {
             // There is no room for a spacer after the last column, so there the line stays an
             // unbroken run and is checked as such.
             if (c + 1 >= l.cells.size()) return;
             l.cells[c].ch = U'\u65e5';
             l.cells[c].flags |= CellFlags::WideChar;
             l.cells[c + 1].ch = U' ';
             l.cells[c + 1].flags |= CellFlags::WideCharSpacer;
         }},
    };
    // Runs shorter than a block, of whole blocks, and of blocks with a few
    // cells after them, which are read again as a block that overlaps.
    History h(3);
    // 15, 16 and 17 lie around sixteen cells, 32 and 33 are two sixteens without and with one cell
    // over, and 70 is four sixteens and six over.
    for (const std::uint16_t cols : {15, 16, 17, 32, 33, 70}) {
        for (const Apart& a : kCases) {
            for (std::size_t col = 0; col < cols; ++col) {
                Line l;
                l.cells.assign(cols, Cell{});
                for (std::size_t i = 0; i < cols; ++i) {
                    // Neighbouring letters differ, so a cell that is shifted, dropped or doubled
                    // shows up as a wrong letter, while the single colour keeps the line one run
                    // of style.
                    l.cells[i].ch = static_cast<char32_t>('a' + i % 26);
                    l.cells[i].fg = Color::indexed(200);
                }
                a.change(l, col);
                h.push(l, cols);
                Line back;
                // The ring holds three lines and is shared by all cases, so the newest is at index
                // 0, then 1, then 2 from there on.
                h.decode(h.size() - 1, back, cols);
                SCOPED_TRACE(std::string(a.name) + " in " + std::to_string(cols) + " columns");
                expect_same(l, back, static_cast<int>(col));
            }
        }
    }
}

// Lines of changing lengths through rings at capacity, lap after lap: the
// shared store wraps around, grows for long lines and gives room back for
// short ones, and every line kept must read back as it went in.
TEST(History, EveryLineKeptReadsBackThroughWrapsGrowthAndShrinking) {
    struct Phase {
        int lines;
        std::uint16_t cols;
        // Short text in one style, as a scrolling prompt leaves, rather than
        // lines of every kind: these take the oldest line's room in place,
        // up to the end of the store and through its shrinking.
        bool one_style = false;
    };
    // The phases of a case run in order on the same ring, so each begins with whatever the
    // previous one left in the store.
    struct Case {
        const char* name;
        std::size_t capacity;
        std::vector<Phase> phases;
    };
    // The line counts are chosen against the capacity: 2000 narrow lines through a ring of 64 make
    // about 31 laps, long after the last wide line has gone.
    const Case kCases[] = {
        {"one_line", 1, {{50, 40}}},
        {"narrow_many_laps", 7, {{300, 12}}},
        {"wide_then_narrow_then_wide", 64, {{400, 400}, {2000, 8}, {400, 400}}},
        {"growing_widths", 33, {{100, 4}, {100, 40}, {100, 200}, {100, 1000}}},
        {"one_style_many_laps", 7, {{300, 12, true}, {50, 40}, {300, 20, true}}},
        {"wide_then_one_style", 64, {{400, 400}, {3000, 15, true}, {100, 400}, {500, 15, true}}},
        {"one_style_one_line", 1, {{50, 15, true}}},
    };
    const auto one_style_line = [](std::mt19937& rng, std::uint16_t cols) {
        static const Color kColors[] = {NamedColor::Foreground, NamedColor::Red, Color::rgb(1, 2, 3)};
        Line l;
        l.cells.assign(cols, Cell{});
        // The style is drawn once for the line and only the letter changes from cell to cell.
        // Letters are never blank, so the used part is a solid prefix followed by default cells.
        Cell c;
        c.fg = kColors[rng() % std::size(kColors)];
        c.bg = rng() % 4 ? Color(NamedColor::Background) : Color(NamedColor::Blue);
        c.flags = rng() % 3 ? 0 : CellFlags::Bold;
        const std::size_t used = rng() % (cols + 1u);
        for (std::size_t i = 0; i < used; ++i) {
            c.ch = static_cast<char32_t>('a' + rng() % 26);
            l.cells[i] = c;
        }
        return l;
    };
    // One generator runs through all cases, so adding, removing or reordering a case changes the
    // lines that later cases get.
    std::mt19937 rng(11);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        History h(c.capacity);
        std::vector<std::pair<Line, std::uint16_t>> kept;  // newest last
        int pushed = 0;
        for (const Phase& p : c.phases) {
            for (int i = 0; i < p.lines; ++i, ++pushed) {
                Line l = p.one_style ? one_style_line(rng, p.cols) : random_line(rng, p.cols);
                // The push must come before the line is moved into kept, since the move leaves l
                // without its cells.
                h.push(l, p.cols);
                kept.emplace_back(std::move(l), p.cols);
                // Drops the oldest just as the ring does, so index k means the same line in both.
                if (kept.size() > c.capacity) kept.erase(kept.begin());
                ASSERT_EQ(h.size(), kept.size());
                // Checking all of them each time finds a line overwritten by
                // a neighbour as soon as it happens.
                for (std::size_t k = 0; k < kept.size(); ++k) {
                    Line back;
                    h.decode(k, back, kept[k].second);
                    expect_same(kept[k].first, back, pushed);
                    // Ends the whole test at the first bad line; carrying on would report the same
                    // damage again for each later push.
                    if (::testing::Test::HasFailure()) return;
                }
            }
        }
        // Short lines after long ones: most of the room went back.
        if (c.phases.size() > 1 && c.phases[1].cols < c.phases[0].cols) {
            // Only the first two widths are compared, which selects the two cases that start at
            // 400 columns and then narrow. The measurement is taken after the last phase, on the
            // lines the ring holds then.
            History fresh(c.capacity);
            for (const auto& [l, cols] : kept) fresh.push(l, cols);
            // A new ring given the same lines shows what they need. The factor and the fixed 64
            // KiB allow for spare room: if the new ring takes 100 KiB, up to 464 KiB passes.
            EXPECT_LE(h.heap_bytes(), 4 * fresh.heap_bytes() + 64 * 1024);
        }
    }
}

// Short lines, blank lines and lines whose used cells are a short prefix of
// a wide row, in the default style and in others: each reads back at its
// own width, wider and narrower, alone and between long lines in a ring
// that laps, as the cells that went in.
TEST(History, ShortAndBlankLinesReadBackAsTheyWentIn) {
    struct Case {
        const char* name;
        std::uint16_t cols;
        void (*make)(Line&);
    };
    // Writes from column 0 with no bounds check, so the text must fit in the columns of its case.
    const auto text = [](Line& l, const char* s) {
        for (std::size_t i = 0; s[i]; ++i) l.cells[i].ch = static_cast<unsigned char>(s[i]);
    };
    // A lambda without captures may use a static variable but not an ordinary local one, and the
    // cases below need lambdas without captures to become function pointers.
    static const auto kText = text;
    static const Case kCases[] = {
        {"one_cell", 200, [](Line& l) { kText(l, "y"); }},
        {"prompt_prefix", 200, [](Line& l) { kText(l, "$ ls -la"); }},
        {"blank", 200, [](Line&) {}},
        {"blank_one_column", 1, [](Line&) {}},
        {"one_column", 1, [](Line& l) { kText(l, "z"); }},
        {"fifteen_cells", 15, [](Line& l) { kText(l, "abcdefghijklmno"); }},
        {"sixteen_cells", 16, [](Line& l) { kText(l, "abcdefghijklmnop"); }},
        {"seventeen_of_wide_row", 120, [](Line& l) { kText(l, "abcdefghijklmnopq"); }},
        {"inner_spaces", 80, [](Line& l) { kText(l, "a  b   c"); }},
        {"red_prefix", 200,
         [](Line& l) {
             kText(l, "error");
             for (int i = 0; i < 5; ++i) l.cells[i].fg = NamedColor::Red;
         }},
        {"bold_prefix", 80,
         [](Line& l) {
             kText(l, "ok");
             l.cells[0].flags = l.cells[1].flags = CellFlags::Bold;
         }},
        {"tab_start", 80,
         [](Line& l) {
             kText(l, "a b");
             // The cell between the letters is blank text but no longer equal to a default cell,
             // so it cannot be treated as a plain space.
             l.cells[1].flags = CellFlags::TabStart;
         }},
        {"coloured_background_blanks", 80,
         [](Line& l) {
             // These cells have no text, yet their background makes them count as used, giving a
             // used length of 4.
             for (int i = 0; i < 4; ++i) l.cells[i].bg = Color::rgb(1, 2, 3);
         }},
        {"default_then_coloured", 80,
         [](Line& l) {
             kText(l, "ab");
             l.cells[1].fg = Color::indexed(200);
         }},
        {"coloured_then_default", 80,
         [](Line& l) {
             kText(l, "ab");
             l.cells[0].bg = NamedColor::Blue;
         }},
        {"wrap_mark_on_last", 8,
         [](Line& l) {
             kText(l, "abcdefgh");
             l.cells[7].flags = CellFlags::WrapLine;
         }},
        {"wrap_mark_on_only_cell", 1,
         [](Line& l) {
             kText(l, "w");
             l.cells[0].flags = CellFlags::WrapLine;
         }},
        {"wrap_mark_on_styled_last", 4,
         [](Line& l) {
             kText(l, "abcd");
             for (int i = 0; i < 4; ++i) l.cells[i].fg = NamedColor::Green;
             l.cells[3].flags = CellFlags::WrapLine;
         }},
        {"non_ascii", 80,
         [](Line& l) {
             kText(l, "cafe");
             l.cells[3].ch = U'\u00e9';
         }},
        {"delete_byte", 80, [](Line& l) { l.cells[0].ch = 0x7f; }},
        {"wide", 80,
         [](Line& l) {
             l.cells[0].ch = U'\u65e5';
             l.cells[0].flags = CellFlags::WideChar;
             l.cells[1].flags = CellFlags::WideCharSpacer;
             l.cells[2].ch = U'x';
         }},
        {"combining_mark", 80,
         [](Line& l) {
             kText(l, "e");
             l.extras.push_back({U"\u0301", std::nullopt, false});
             l.cells[0].extra = 1;
         }},
    };
    Line wide_line;
    {
        // A random line may carry a flag on its last column, so it is later pushed with all 300
        // columns given as used.
        std::mt19937 rng(3);
        wide_line = random_line(rng, 300);
    }
    History ring(4);
    std::vector<std::pair<Line, std::uint16_t>> kept;  // newest last
    const auto push_kept = [&](const Line& l, std::uint16_t cols, std::uint16_t used) {
        ring.push(l, cols, used);
        kept.emplace_back(l, cols);
        if (kept.size() > ring.capacity()) kept.erase(kept.begin());
    };
    // Lap 0 pushes only the short lines, lap 1 puts the wide line after each of them, and lap 2
    // goes back to short ones in the store that the wide lines left behind.
    for (int lap = 0; lap < 3; ++lap) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.name);
            Line l;
            l.cells.assign(c.cols, Cell{});
            c.make(l);
            // What the screen passes as used: up to the last cell written.
            std::uint16_t used = 0;
            for (std::uint16_t i = 0; i < c.cols; ++i)
                if (!(l.cells[i] == Cell{})) used = static_cast<std::uint16_t>(i + 1);
            History alone(1);
            alone.push(l, c.cols, used);
            // For the one-column cases a width of 2 is a wider read, not a narrower one. For
            // wrap_mark_on_last, 15 columns keep the mark in column 7 and 2 columns cut it off.
            for (const std::uint16_t width :
                 {c.cols, static_cast<std::uint16_t>(c.cols + 7), static_cast<std::uint16_t>(2)}) {
                // Narrower reads keep the first cells, wider ones add blanks.
                Line want = l;
                // Extras are left as they are; expect_same looks only at entries that a remaining
                // cell points to.
                want.cells.resize(width, Cell{});
                Line back;
                alone.decode(0, back, width);
                SCOPED_TRACE("width " + std::to_string(width));
                expect_same(want, back, lap);
            }
            push_kept(l, c.cols, used);
            if (lap % 2) push_kept(wide_line, 300, 300);
            for (std::size_t k = 0; k < kept.size(); ++k) {
                Line back;
                ring.decode(k, back, kept[k].second);
                expect_same(kept[k].first, back, lap);
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
    // A ring of one-cell default lines holds about their text and a header
    // each, without a run per line.
    History ones(1000);
    Line y;
    y.cells.assign(200, Cell{});
    y.cells[0].ch = U'y';
    for (int i = 0; i < 1000; ++i) ones.push(y, 200, 1);
    // The two rings differ only in the colour of one cell per line, so the difference in heap use
    // comes from storing that style.
    Line styled = y;
    styled.cells[0].fg = NamedColor::Red;
    History reds(1000);
    for (int i = 0; i < 1000; ++i) reds.push(styled, 200, 1);
    EXPECT_LT(ones.heap_bytes(), reds.heap_bytes());
}

TEST(History, BlankLinesTakeNoStoreAndAFullRingDoesNotGrow) {
    Line blank;
    blank.cells.assign(80, Cell{});
    Line coloured = blank;
    // One blank cell with a background is enough to make the line need room in the store.
    coloured.cells[3].bg = NamedColor::Blue;
    History blanks(500), lines(500);
    for (int i = 0; i < 500; ++i) {
        blanks.push(blank, 80);
        lines.push(coloured, 80);
    }
    EXPECT_LT(blanks.heap_bytes(), lines.heap_bytes());
    // With 8-byte pointers this allows 16000 bytes, or 32 for each line.
    EXPECT_LE(blanks.heap_bytes(), 500 * 2 * sizeof(void*) * 2) << "no more than the index of lines";
    // Lap after lap of the same lines: the room of the oldest is reused.
    const std::size_t full = lines.heap_bytes();
    // The size was taken with the ring exactly full, and 5000 more pushes make ten laps, so any
    // growth per line or per lap breaks the equality.
    for (int i = 0; i < 5000; ++i) lines.push(coloured, 80);
    EXPECT_EQ(lines.heap_bytes(), full);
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
    // On a one-line screen the line feed sends the only row to history. The wide character fills
    // columns 0 and 1, the e with its accent column 2, and the u with underline colour 3 column 3.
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
    // Resetting the margins makes the whole screen scroll again: the line feed on the last row and
    // the scroll-up each send one line.
    t.feed("\x1b[r\x1b[4;1H\n\x1b[S");
    EXPECT_EQ(t.history_size(), 2u);
    t.feed("\x1b[H\x1b[5M");
    EXPECT_EQ(t.history_size(), 2u) << "deleted lines are gone, not history";
}

// Lines that leave in one scroll of several go to history in screen order,
// as line feeds would have sent them, through rings that lap.
TEST(HistoryRing, ScrollingSeveralLinesKeepsTheirOrder) {
    struct Case {
        const char* name;
        int scroll;
        std::size_t capacity;
    };
    const Case kCases[] = {
        {"one", 1, 5},
        {"three", 3, 5},
        {"the_whole_screen", 4, 5},
        {"more_than_the_screen", 9, 5},
        {"more_than_the_ring_holds", 4, 3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Terminal t({.columns = 10, .lines = 4, .history_lines = c.capacity});
        std::vector<std::string> gone;  // oldest first
        // Labels keep counting across rounds, L0 to L15, so a line from the wrong round or in the
        // wrong place cannot match by chance.
        int next = 0;
        for (int round = 0; round < 4; ++round) {
            std::vector<std::string> screen;
            for (int y = 0; y < 4; ++y) {
                screen.push_back("L" + std::to_string(next++));
                // Every row is erased and relabelled in each round, so rows that stayed on screen
                // after the last scroll are replaced without ever reaching history.
                t.feed("\x1b[" + std::to_string(y + 1) + ";1H\x1b[2K" + screen.back());
            }
            t.feed("\x1b[" + std::to_string(c.scroll) + "S");
            // A scroll of 9 on four rows counts as four: only the rows that were on screen go to
            // history, with no blank ones after them.
            for (int k = 0; k < std::min(c.scroll, 4); ++k) gone.push_back(screen[k]);
        }
        ASSERT_EQ(t.history_size(), std::min(gone.size(), c.capacity));
        // Counts back from the newest, so -1 must be the last line that left, -2 the one before
        // it, and so on to the oldest held.
        for (std::size_t k = 1; k <= t.history_size(); ++k)
            EXPECT_EQ(line_text(t, -static_cast<int>(k)), gone[gone.size() - k]) << k;
    }
}

TEST(HistoryRing, EraseScrollbackClearsIt) {
    Terminal t({.columns = 8, .lines = 2, .history_lines = 10});
    for (int i = 0; i < 5; ++i) t.feed("x\r\n");
    t.feed("\x1b[3J");
    EXPECT_EQ(t.history_size(), 0u);
    // Four lines were held before the erase, so the store itself must be given up, not just the
    // count set to zero.
    EXPECT_EQ(t.history_heap_bytes(), 0u);
}

// Lines with runs of colour, wide characters and combining marks, some
// longer than the screen is wide, scrolled through the ring many times over,
// then re-wrapped narrower and back: every line still held reads as written.
TEST(HistoryRing, ReflowAfterManyScrollsKeepsEveryLineItHolds) {
    struct Case {
        const char* name;
        std::uint16_t cols, lines;
        std::size_t capacity;
        std::uint16_t narrow;
    };
    const Case kCases[] = {
        {"wide_screen", 80, 10, 50, 33},
        {"narrow_screen", 13, 4, 40, 7},
        {"tiny_ring", 20, 4, 3, 10},
    };
    // Returns the visible text and the same text with its escape sequences; the first is what a
    // row should read as, the second is what gets fed.
    const auto text_of = [](int i) {
        std::string plain = "L" + std::to_string(i) + "-", styled = plain;
        for (int k = 0; k < i % 5 * 6; ++k) {
            const std::string piece(1, static_cast<char>('a' + k % 26));
            plain += piece;
            styled += "\x1b[3" + std::to_string(k % 8) + "m" + piece;
        }
        plain +=
            "\xe6\x97\xa5\xe6\x9c\xac"
            "e\xcc\x81-end";
        styled +=
            "\x1b[0m\xe6\x97\xa5\x1b[4m\xe6\x9c\xac\x1b[0m"
            "e\xcc\x81-end";
        return std::pair{plain, styled};
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Terminal t({.columns = c.cols, .lines = c.lines, .history_lines = c.capacity});
        constexpr int kLines = 400;
        for (int i = 0; i < kLines; ++i) t.feed(text_of(i).second + "\r\n");
        // The second resize works on what the first left, so rows split for the narrow width have
        // to be joined again.
        for (const std::uint16_t width : {c.narrow, c.cols}) {
            t.resize(width, c.lines);
            // Logical lines, joined across wraps, oldest first.
            std::vector<std::string> logical;
            bool continues = false;
            Line scratch;
            for (int y = -static_cast<int>(t.history_size()); y < t.screen_lines(); ++y) {
                const std::string row = line_text(t, y);
                if (continues)
                    logical.back() += row;
                else
                    logical.push_back(row);
                // The wrap mark on a row says that the next row continues it, so it is kept for
                // the following turn, also across the step from history to the screen.
                continues = t.line(y, scratch).wrapped();
            }
            while (!logical.empty() && logical.back().empty()) logical.pop_back();
            // The oldest line is checked only by its ending, so at least one more is needed for a
            // full comparison.
            ASSERT_GE(logical.size(), 2u) << width;
            // With the empty rows at the bottom removed, the last logical line is number 399, and
            // counting back gives the oldest: 12 lines held would start at 388.
            const int first = kLines - static_cast<int>(logical.size());
            for (std::size_t k = 0; k < logical.size(); ++k) {
                const std::string expected = text_of(first + static_cast<int>(k)).first;
                // The oldest may have lost its first rows to the capacity.
                if (k == 0)
                    EXPECT_TRUE(expected.ends_with(logical[k])) << width << ": " << logical[k];
                else
                    EXPECT_EQ(logical[k], expected) << width << " line " << k;
            }
        }
    }
}

}  // namespace
}  // namespace vk::vt
