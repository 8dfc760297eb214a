#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>

#include "vt/terminal.h"

namespace vk::vt {
namespace {

constexpr std::size_t kInputBytes = 4 << 20;

std::string words_line(std::mt19937& rng, std::size_t max_len) {
    static const char* kWords[] = {"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "server",
                                   "grid", "frame", "session", "cursor", "0x1f", "42", "--verbose", "src/main.cpp"};
    std::string line;
    const std::size_t target = 10 + rng() % (max_len - 10);
    while (line.size() < target) {
        if (!line.empty()) line += ' ';
        line += kWords[rng() % std::size(kWords)];
    }
    line.resize(std::min(line.size(), max_len));
    return line;
}

std::string plain_text(std::size_t width) {
    std::mt19937 rng(1);
    std::string out;
    while (out.size() < kInputBytes) out += words_line(rng, width) + "\r\n";
    return out;
}

std::string dense_sgr() {
    std::mt19937 rng(2);
    std::string out;
    while (out.size() < kInputBytes) {
        for (int i = 0; i < 180; ++i) {
            switch (rng() % 4) {
            case 0: out += "\x1b[38;5;" + std::to_string(rng() % 256) + "m"; break;
            case 1: out += "\x1b[38;2;" + std::to_string(rng() % 256) + ";" + std::to_string(rng() % 256) + ";9m"; break;
            case 2: out += "\x1b[1;3" + std::to_string(rng() % 8) + ";4" + std::to_string(rng() % 8) + "m"; break;
            default: out += "\x1b[0m"; break;
            }
            out += static_cast<char>('a' + rng() % 26);
        }
        out += "\x1b[0m\r\n";
    }
    return out;
}

std::string redraws(int cols, int lines) {
    std::mt19937 rng(3);
    std::string out;
    while (out.size() < kInputBytes) {
        for (int y = 1; y <= lines; ++y) {
            out += "\x1b[" + std::to_string(y) + ";1H\x1b[" + (y % 2 ? "44" : "0") + "m";
            out += words_line(rng, static_cast<std::size_t>(cols));
            out += "\x1b[K";
        }
        out += "\x1b[" + std::to_string(lines) + ";1H";
    }
    return out;
}

std::string cjk_emoji() {
    static const char* kPieces[] = {"日本語", "の", "テキスト", "中文", "한국어", "😀", "👍", "🎉", "e\xcc\x81",
                                    "❤\xef\xb8\x8f", "👨\xe2\x80\x8d👩", " ", "abc"};
    std::mt19937 rng(4);
    std::string out;
    while (out.size() < kInputBytes) {
        for (int i = 0; i < 40; ++i) out += kPieces[rng() % std::size(kPieces)];
        out += "\r\n";
    }
    return out;
}

// A short line and a line feed every 3 bytes, as `yes` writes them.
std::string short_lines() {
    std::string out;
    while (out.size() < kInputBytes) out += "y\r\n";
    return out;
}

// Every cell with colours from the palette for both planes and three
// attributes, a frame at a time.
std::string dense_cells(int cols, int lines) {
    std::mt19937 rng(5);
    std::string out;
    while (out.size() < kInputBytes) {
        out += "\x1b[H";
        for (int i = 0; i < cols * lines; ++i) {
            out += "\x1b[38;5;" + std::to_string(rng() % 256) + ";48;5;" + std::to_string(rng() % 256) + ";1;3;4m";
            out += static_cast<char>('!' + rng() % 94);
        }
    }
    return out;
}

// Frames of runs of one to eight characters, each run in colours of its own;
// with `synchronized`, each frame is one synchronized update.
std::string medium_cells(int cols, int lines, bool synchronized) {
    std::mt19937 rng(6);
    std::string out;
    while (out.size() < kInputBytes) {
        if (synchronized) out += "\x1b[?2026h";
        out += "\x1b[H";
        for (int y = 0; y < lines; ++y) {
            for (int x = 0; x < cols;) {
                const int run = std::min(cols - x, 1 + static_cast<int>(rng() % 8));
                out += "\x1b[3" + std::to_string(rng() % 8) + ";4" + std::to_string(rng() % 8) + "m";
                for (int i = 0; i < run; ++i) out += static_cast<char>('a' + rng() % 26);
                x += run;
            }
        }
        out += "\x1b[m";
        if (synchronized) out += "\x1b[?2026l";
    }
    return out;
}

// Screenfuls of letters without attributes, each written from the top left
// corner: the printable text alone, every line filled to its end.
std::string light_cells(int cols, int lines) {
    std::string out;
    for (int frame = 0; out.size() < kInputBytes; ++frame) {
        out += "\x1b[H";
        for (int i = 0; i < cols * lines; ++i) out += static_cast<char>('A' + (i + frame) % 26);
    }
    return out;
}

// Numbered lines, as `seq` writes them through a terminal (which turns each
// line feed into a carriage return and a line feed).
std::string numbered_lines() {
    std::string out;
    for (int i = 0; out.size() < kInputBytes; ++i) out += std::to_string(i) + "\r\n";
    return out;
}

void run(benchmark::State& state, const std::string& input, std::uint16_t cols, std::uint16_t lines,
         const std::string& setup = {}) {
    Terminal t({.columns = cols, .lines = lines, .history_lines = 2000});
    t.feed(setup);
    for (auto _ : state) {
        t.feed(input);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_PlainText(benchmark::State& state) {
    const auto cols = static_cast<std::uint16_t>(state.range(0));
    static const std::string input80 = plain_text(80), input200 = plain_text(200);
    run(state, cols == 80 ? input80 : input200, cols, static_cast<std::uint16_t>(state.range(1)));
}
BENCHMARK(BM_PlainText)->Args({80, 24})->Args({200, 50});

// The same output at growing heights: scrolling must cost the same.
void BM_ScrollByHeight(benchmark::State& state) {
    static const std::string input = plain_text(200);
    run(state, input, 200, static_cast<std::uint16_t>(state.range(0)));
}
BENCHMARK(BM_ScrollByHeight)->Arg(25)->Arg(50)->Arg(200)->Arg(1000);

void BM_DenseSgr(benchmark::State& state) {
    static const std::string input = dense_sgr();
    run(state, input, 200, 50);
}
BENCHMARK(BM_DenseSgr);

// Short lines scrolled by line feeds on a 200x50 screen: the whole screen
// (region 0), or lines 1 to N with what is below them held, as a status line
// or a footer is.
void BM_ScrollRegion(benchmark::State& state) {
    static const std::string input = short_lines();
    const int region = static_cast<int>(state.range(0));
    const std::string setup =
        region == 0 ? "\x1b[50;1H" : "\x1b[1;" + std::to_string(region) + "r\x1b[" + std::to_string(region) + ";1H";
    run(state, input, 200, 50, setup);
}
BENCHMARK(BM_ScrollRegion)->Arg(0)->Arg(49)->Arg(25);

void BM_LightCells(benchmark::State& state) {
    static const std::string input = light_cells(200, 50);
    run(state, input, 200, 50);
}
BENCHMARK(BM_LightCells);

// Numbered lines scrolled on a 200x50 screen: the whole screen, all but the
// bottom line, all but the top line, and the top or bottom half.
void BM_Scrolling(benchmark::State& state) {
    static const std::string input = numbered_lines();
    static const char* kSetups[] = {"\x1b[50;1H", "\x1b[1;49r\x1b[49;1H", "\x1b[2;50r\x1b[50;1H",
                                    "\x1b[1;25r\x1b[25;1H", "\x1b[26;50r\x1b[50;1H"};
    run(state, input, 200, 50, kSetups[state.range(0)]);
}
BENCHMARK(BM_Scrolling)->ArgName("region")->DenseRange(0, 4);

void BM_DenseCells(benchmark::State& state) {
    static const std::string input = dense_cells(200, 50);
    run(state, input, 200, 50);
}
BENCHMARK(BM_DenseCells);

// The same frames of medium cells, plain and each in a synchronized update.
void BM_MediumCells(benchmark::State& state) {
    static const std::string plain = medium_cells(200, 50, false), synchronized = medium_cells(200, 50, true);
    run(state, state.range(0) ? synchronized : plain, 200, 50);
}
BENCHMARK(BM_MediumCells)->ArgName("sync")->Arg(0)->Arg(1);

void BM_CursorRedraw(benchmark::State& state) {
    static const std::string input = redraws(200, 50);
    run(state, input, 200, 50);
}
BENCHMARK(BM_CursorRedraw);

void BM_CjkEmoji(benchmark::State& state) {
    static const std::string input = cjk_emoji();
    run(state, input, 200, 50);
}
BENCHMARK(BM_CjkEmoji);

// Heap bytes per cell of a full history of ordinary text (lines of words of
// varying length, as a shell or a build log writes them).
void BM_HistoryMemory(benchmark::State& state) {
    const auto cols = static_cast<std::uint16_t>(state.range(0));
    const std::string input = plain_text(cols);
    constexpr std::size_t kLines = 10000;
    double per_cell = 0;
    for (auto _ : state) {
        Terminal t({.columns = cols, .lines = 24, .history_lines = kLines});
        t.feed(input);
        per_cell = static_cast<double>(t.history_heap_bytes()) / static_cast<double>(t.history_size() * cols);
    }
    state.counters["bytes_per_cell"] = per_cell;
}
BENCHMARK(BM_HistoryMemory)->Arg(80)->Arg(200)->Iterations(1);

void BM_ResizeReflow(benchmark::State& state) {
    const std::string input = plain_text(200);
    Terminal t({.columns = 200, .lines = 50, .history_lines = 2000});
    t.feed(input);
    bool narrow = false;
    for (auto _ : state) {
        t.resize(narrow ? 200 : 120, 50);
        narrow = !narrow;
    }
}
BENCHMARK(BM_ResizeReflow)->Unit(benchmark::kMillisecond);

// One line of words in one style on its way into a full history, the cells
// already in the cache: the encoding alone.
void BM_HistoryPush(benchmark::State& state) {
    const auto cols = static_cast<std::uint16_t>(state.range(0));
    Line line;
    line.cells.assign(cols, Cell{});
    std::mt19937 rng(8);
    const std::string text = words_line(rng, cols);
    for (std::size_t i = 0; i < text.size(); ++i) line.cells[i].ch = static_cast<unsigned char>(text[i]);
    History h(2000);
    for (auto _ : state) h.push(line, cols, static_cast<std::uint16_t>(text.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_HistoryPush)->Arg(200);

}  // namespace
}  // namespace vk::vt
