/*
 * Measures how fast Terminal takes in different kinds of output and how long a width change takes.
 * The text builders make a unit of whole lines or frames, repeatTo grows it to at least 4 MiB, and
 * runWrites feeds it to one terminal in 64 KiB pieces. The line feed and reflow benchmarks run
 * their own loops, because they need the terminal in a certain state first. Payloads and terminals
 * are set up before the timed loop, and a terminal keeps its contents from one iteration to the
 * next.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "terminal/core/terminal.h"

namespace vk::terminal {
namespace {

constexpr std::size_t kPayload = std::size_t{4} << 20;
// A piece can end inside an escape sequence or a UTF-8 character, so the terminal has to carry its
// parsing state from one write to the next.
constexpr std::size_t kChunk = 64 * 1024;

// Adds whole units, so the result may pass kPayload by less than one unit but never stops in
// mid-sequence. The unit must not be empty, or the loop would not end.
std::string repeatTo(const std::string& unit) {
    std::string out;
    while (out.size() < kPayload) out += unit;
    return out;
}

// Lines of log-like ASCII text a little narrower than the screen.
std::string plainText(int columns) {
    std::string unit;
    for (int line = 0; line < 64; ++line) {
        std::string l = "[";
        l += std::to_string(line);
        l += "] ";
        while (static_cast<int>(l.size()) < columns - 8) l += "lorem ipsum dolor sit amet ";
        // The fill loop overshoots, so the line is cut to its exact length, 72 characters at 80
        // columns. With fewer than 8 columns the cast would turn a negative length into a huge
        // one.
        l.resize(static_cast<std::size_t>(columns - 8));
        unit += l + "\r\n";
    }
    return repeatTo(unit);
}

// A colour change around every word, as syntax highlighters and ls write.
std::string denseSgr(int columns) {
    std::string unit;
    int k = 0;
    for (int line = 0; line < 64; ++line) {
        int width = 0;
        // Only the words count towards the width, as escape sequences take no cells. At 80 columns
        // the loop stops at 70 cells, after 14 words, so the line doesn't wrap.
        while (width < columns - 12) {
            // k is raised before the cases read it, so the first sequence selects colour 1, not 0.
            // It also runs on across lines, which keeps the colours changing from line to line.
            switch (k++ % 4) {
                case 0: unit += "\x1b[38;5;" + std::to_string(k % 256) + "m"; break;
                case 1: unit += "\x1b[1;3" + std::to_string(k % 8) + "m"; break;
                case 2: unit += "\x1b[38;2;" + std::to_string(k % 256) + ";80;200;48;5;236m"; break;
                default: unit += "\x1b[0m"; break;
            }
            unit += "word ";
            width += 5;
        }
        unit += "\x1b[m\r\n";
    }
    return repeatTo(unit);
}

// Full-screen redraws of a TUI: every row addressed, rewritten and cleared.
std::string cursorRedraw(int columns, int rows) {
    std::string unit = "\x1b[?25l";
    for (int frame = 0; frame < 8; ++frame) {
        for (int row = 1; row <= rows; ++row) {
            // Adding the frame number shifts the colours, so row 1 is drawn in colour 1 in frame 0
            // and in colour 2 in frame 1.
            unit += "\x1b[" + std::to_string(row) + ";1H\x1b[3" + std::to_string((row + frame) % 8) + "m";
            std::string text = "row " + std::to_string(row) + " frame " + std::to_string(frame) + " ";
            while (static_cast<int>(text.size()) < columns - 4) text += "| status ";
            // Stops 4 cells short of the right edge, which leaves something for the
            // erase-to-end-of-line sequence to clear.
            text.resize(static_cast<std::size_t>(columns - 4));
            unit += text + "\x1b[K";
        }
        unit += "\x1b[m\x1b[" + std::to_string(rows) + ";1H";
    }
    return repeatTo(unit + "\x1b[?25h");
}

// Japanese text: wide characters through the UTF-8 and width paths.
std::string cjkText(int columns) {
    const std::string phrase = "日本語の端末出力を表示します。";  // 15 characters, 30 cells
    std::string unit;
    for (int line = 0; line < 64; ++line) {
        int cells = 0;
        // At 80 columns two phrases fit, 60 cells in 90 bytes, since each character takes three
        // bytes; at 200 columns six fit. Below 32 columns the lines would be empty.
        while (cells + 30 <= columns - 2) {
            unit += phrase;
            cells += 30;
        }
        unit += "\r\n";
    }
    return repeatTo(unit);
}

void runWrites(benchmark::State& state, const std::string& payload, int columns, int rows) {
    Terminal t(5000);
    t.resize(columns, rows);
    for (auto _ : state) {
        for (std::size_t i = 0; i < payload.size(); i += kChunk)
            t.write(std::string_view(payload).substr(i, kChunk));
        // Using a result of the writes keeps the compiler from dropping them as dead work.
        benchmark::DoNotOptimize(t.buffer().cursorX());
    }
    // Counts the payload's real size, which can be a little over kPayload.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(payload.size()));
}

void BM_PlainText(benchmark::State& state) {
    const int c = static_cast<int>(state.range(0)), r = static_cast<int>(state.range(1));
    runWrites(state, plainText(c), c, r);
}
void BM_DenseSgr(benchmark::State& state) {
    const int c = static_cast<int>(state.range(0)), r = static_cast<int>(state.range(1));
    runWrites(state, denseSgr(c), c, r);
}
void BM_CursorRedraw(benchmark::State& state) {
    const int c = static_cast<int>(state.range(0)), r = static_cast<int>(state.range(1));
    runWrites(state, cursorRedraw(c, r), c, r);
}
void BM_CjkText(benchmark::State& state) {
    const int c = static_cast<int>(state.range(0)), r = static_cast<int>(state.range(1));
    runWrites(state, cjkText(c), c, r);
}

// Bare line feeds, the cheapest bytes for a host to send: every one scrolls.
// With a scroll region the region's lines move on every line feed.
void BM_LineFeedFlood(benchmark::State& state) {
    const int c = static_cast<int>(state.range(0)), r = static_cast<int>(state.range(1));
    Terminal t(5000);
    t.resize(c, r);
    // A full ring: 5000 - rows lines of scrollback above the screen.
    if (state.range(3) != 0) t.write(std::string(4999, '\n'));
    // The region runs from row 2 to the last row, so row 1 stays put while the others move.
    if (state.range(2) != 0) t.write("\x1b[2;" + std::to_string(r) + "r");
    // Comes after the region is set, because setting one moves the cursor home. From the bottom
    // row the very first line feed already scrolls.
    t.write("\x1b[" + std::to_string(r) + ";1H");
    const std::string payload(std::size_t{1} << 20, '\n');
    for (auto _ : state) t.write(payload);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(payload.size()));
}

// Width changes with a full ring of scrollback.
void BM_ReflowFullRing(benchmark::State& state) {
    Terminal t(5000);
    t.write(plainText(80));
    int width = 80;
    for (auto _ : state) {
        // Alternates so that every iteration really changes the width, the first one to 67. The
        // 72-character lines fit in one row at 80 columns but need two at 67.
        width = width == 80 ? 67 : 80;
        t.resize(width, 24);
    }
}

BENCHMARK(BM_PlainText)->Args({80, 24})->Args({200, 50})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DenseSgr)->Args({80, 24})->Args({200, 50})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CursorRedraw)->Args({80, 24})->Args({200, 50})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CjkText)->Args({80, 24})->Args({200, 50})->Unit(benchmark::kMillisecond);
// The arguments are columns, rows, whether to set a scroll region and whether to fill the
// scrollback first.
BENCHMARK(BM_LineFeedFlood)
    ->Args({80, 24, 0, 0})
    ->Args({80, 24, 1, 1})
    ->Args({1000, 5000, 0, 0})
    ->Args({1000, 5000, 1, 0})
    ->Args({1000, 2500, 1, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReflowFullRing)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vk::terminal

BENCHMARK_MAIN();
