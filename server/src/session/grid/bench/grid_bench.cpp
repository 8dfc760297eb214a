#include <benchmark/benchmark.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "session/grid/grid_state.h"

namespace vk::session::grid {
namespace {

// One read of the PTY is at most this much; programs that write fast fill it.
constexpr std::size_t kRead = 4096;

std::string words(std::mt19937& rng, std::size_t max_len) {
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

// A log that scrolls: timestamped lines, some of them coloured.
std::vector<std::string> scrolling_log(int cols) {
    std::mt19937 rng(1);
    std::vector<std::string> reads;
    std::string read;
    for (int i = 0; reads.size() < 400; ++i) {
        std::string line = "2026-12-15T12:00:" + std::to_string(10 + i % 50) + "Z ";
        line += i % 7 == 0 ? "\x1b[31mERROR\x1b[0m " : i % 3 == 0 ? "\x1b[33mWARN\x1b[0m  " : "INFO  ";
        line += words(rng, static_cast<std::size_t>(cols - 30)) + "\r\n";
        if (read.size() + line.size() > kRead) {
            reads.push_back(std::move(read));
            read.clear();
        }
        read += line;
    }
    return reads;
}

// A full-screen program redrawing a dashboard: every read repaints the whole
// screen with cursor moves and colours, and about a third of the rows change.
std::vector<std::string> full_screen_redraws(int cols, int rows) {
    std::mt19937 rng(2);
    std::vector<std::string> lines(static_cast<std::size_t>(rows));
    for (auto& l : lines) l = words(rng, static_cast<std::size_t>(cols - 12));
    std::vector<std::string> reads;
    for (int frame = 0; frame < 400; ++frame) {
        std::string r = "\x1b[?2026h\x1b[H";
        for (int y = 0; y < rows; ++y) {
            if (rng() % 3 == 0) lines[static_cast<std::size_t>(y)] = words(rng, static_cast<std::size_t>(cols - 12));
            r += "\x1b[" + std::to_string(y + 1) + ";1H";
            r += y == 0 ? "\x1b[7m" : y % 5 == 0 ? "\x1b[1;32m" : "\x1b[0m";
            r += std::to_string(1000 + y) + " \x1b[38;5;" + std::to_string(16 + y * 7 % 200) + "m";
            r += lines[static_cast<std::size_t>(y)] + "\x1b[0m\x1b[K";
        }
        r += "\x1b[" + std::to_string(rows) + ";1H\x1b[?2026l";
        reads.push_back(std::move(r));
    }
    return reads;
}

// East Asian text and emoji, some of it coloured, in reads of 64 bytes:
// each read ends inside a line, as a program that prints a little at a time
// leaves it.
std::vector<std::string> wide_text_reads() {
    static const char* kPieces[] = {
        "日本語",    "の", "テキスト",      "中文",           "한국어",   // words
        "😀",         "👍",  "❤\xef\xb8\x8f", "👨\xe2\x80\x8d👩",             // emoji, with VS16, joined by a ZWJ
        "e\xcc\x81", " ",  "abc",           "\x1b[1;35m",     "\x1b[0m",  // a combining acute, ASCII, colour
    };
    std::mt19937 rng(4);
    std::string out;
    for (int line = 0; line < 400; ++line) {
        for (int i = 0; i < 30; ++i) out += kPieces[rng() % std::size(kPieces)];
        out += "\x1b[0m\r\n";
    }
    std::vector<std::string> reads;
    for (std::size_t at = 0; at < out.size(); at += 64) reads.push_back(out.substr(at, 64));
    return reads;
}

// Feed one read and build the frame for the watchers, as the reader thread
// does. `frames`: 0 as it does while nobody watches, 1 for watchers of the
// kinds every reader knows, 2 with a watcher of the compact form as well.
// Reported per read: time, frame bytes against raw bytes (the compact form's
// where it is built).
void run_reads(benchmark::State& state, const std::vector<std::string>& reads, int cols, int rows, int frames_on = 1) {
    GridState grid(static_cast<std::uint16_t>(cols), static_cast<std::uint16_t>(rows), 2000,
                   GridEventProxy({}, {}, static_cast<std::uint16_t>(cols), static_cast<std::uint16_t>(rows)));
    std::optional<GridState::ScrollWatch> compact;
    if (frames_on == 2) compact.emplace(grid);
    grid.damage_frame();
    std::size_t i = 0, raw = 0, framed = 0, frames = 0;
    for (auto _ : state) {
        const std::string& r = reads[i++ % reads.size()];
        grid.advance(r);
        GridFramePtr f = frames_on ? grid.damage_frame() : nullptr;
        raw += r.size();
        if (f) {
            framed += f->scrolled.empty() ? f->bytes.size() : f->scrolled.size();
            ++frames;
        }
        benchmark::DoNotOptimize(f);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(raw));
    state.counters["raw_per_read"] = benchmark::Counter(static_cast<double>(raw) / static_cast<double>(state.iterations()));
    state.counters["frame_per_read"] =
        benchmark::Counter(static_cast<double>(framed) / static_cast<double>(state.iterations()));
    state.counters["frame_to_raw"] = benchmark::Counter(static_cast<double>(framed) / static_cast<double>(raw));
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames));
}

void BM_ScrollingLog(benchmark::State& state) {
    const int cols = static_cast<int>(state.range(0)), rows = static_cast<int>(state.range(1));
    run_reads(state, scrolling_log(cols), cols, rows, static_cast<int>(state.range(2)));
}
BENCHMARK(BM_ScrollingLog)
    ->ArgNames({"cols", "rows", "frames"})
    ->Args({80, 24, 1})
    ->Args({80, 24, 0})
    ->Args({200, 60, 1})
    ->Args({200, 60, 0})
    ->Args({200, 60, 2});

void BM_WideText(benchmark::State& state) {
    static const std::vector<std::string> reads = wide_text_reads();
    run_reads(state, reads, 200, 50, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_WideText)->ArgName("frames")->Arg(1)->Arg(2);

void BM_FullScreenRedraw(benchmark::State& state) {
    const int cols = static_cast<int>(state.range(0)), rows = static_cast<int>(state.range(1));
    run_reads(state, full_screen_redraws(cols, rows), cols, rows, static_cast<int>(state.range(2)));
}
BENCHMARK(BM_FullScreenRedraw)->ArgNames({"cols", "rows", "frames"})->Args({80, 24, 1})->Args({80, 24, 0})->Args({200, 60, 1})->Args({200, 60, 0});

// Typing at a prompt: one character per read, the row and the cursor move.
void BM_Keystroke(benchmark::State& state) {
    const int cols = static_cast<int>(state.range(0)), rows = static_cast<int>(state.range(1));
    std::vector<std::string> reads;
    for (int i = 0; i < 60; ++i) reads.push_back(std::string(1, static_cast<char>('a' + i % 26)));
    reads.push_back("\r\x1b[K$ ");
    run_reads(state, reads, cols, rows, static_cast<int>(state.range(2)));
}
BENCHMARK(BM_Keystroke)
    ->ArgNames({"cols", "rows", "frames"})
    ->Args({80, 24, 1})
    ->Args({200, 60, 1})
    ->Args({200, 60, 2});

// The full frame an attach sends, of a busy coloured screen.
void BM_Snapshot(benchmark::State& state) {
    const int cols = static_cast<int>(state.range(0)), rows = static_cast<int>(state.range(1));
    GridState grid(static_cast<std::uint16_t>(cols), static_cast<std::uint16_t>(rows), 2000,
                   GridEventProxy({}, {}, static_cast<std::uint16_t>(cols), static_cast<std::uint16_t>(rows)));
    for (const auto& r : full_screen_redraws(cols, rows)) grid.advance(r);
    std::size_t bytes = 0;
    for (auto _ : state) {
        GridFramePtr f = grid.snapshot();
        bytes = f->bytes.size();
        benchmark::DoNotOptimize(f);
    }
    state.counters["frame_bytes"] = benchmark::Counter(static_cast<double>(bytes));
}
BENCHMARK(BM_Snapshot)->Args({80, 24})->Args({200, 60});

// The answer to a client's history request of 200 lines.
void BM_History200(benchmark::State& state) {
    GridState grid(120, 40, 2000, GridEventProxy({}, {}, 120, 40));
    for (const auto& r : scrolling_log(120)) grid.advance(r);
    std::size_t bytes = 0;
    for (auto _ : state) {
        GridFramePtr f = grid.scrollback(-1000, 200);
        bytes = f->bytes.size();
        benchmark::DoNotOptimize(f);
    }
    state.counters["frame_bytes"] = benchmark::Counter(static_cast<double>(bytes));
}
BENCHMARK(BM_History200);

}  // namespace
}  // namespace vk::session::grid
