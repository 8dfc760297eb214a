// Decoding and applying grid frames, and painting a screen, as the grid pane
// does for every frame. Run in a Release build:
//   build/bench/app/grid/bench/vk_app_grid_bench

#include <benchmark/benchmark.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <string>
#include <vector>

#include "grid/grid_cell_metrics.h"
#include "grid/grid_frame_decoder.h"
#include "grid/grid_model.h"
#include "grid/grid_painter.h"
#include "terminal/view/terminal_painter.h"
#include "theme/terminal_themes.h"
#include "wire/frame_writer.h"

namespace vk::grid {
namespace {

constexpr int kColumns = 200;
constexpr int kRows = 50;

// A screen like a coloured directory listing or compiler output: words of
// one to nine letters in a few colours, bold now and then, a Japanese word
// on every fifth line.
std::string frameBytes(wire::FrameKind kind, int firstRow, int rowCount, std::uint64_t seq) {
    // Runs name their attribute by its position here, so the order of the pushes matters: 0 is
    // plain, 1 to 6 are the colours with 3 and 6 bold, 7 marks a wide character and 8 the spacer
    // cell after it.
    std::vector<wire::AttrDef> attrs(1);
    for (int c = 1; c <= 6; ++c) {
        wire::AttrDef a;
        a.fg = {wire::ColorTag::Named, {static_cast<std::uint8_t>(c), 0, 0}};
        a.flags = c % 3 == 0 ? wire::CellFlags::Bold : 0;
        attrs.push_back(a);
    }
    wire::AttrDef wide;
    wide.flags = wire::CellFlags::WideChar;
    wire::AttrDef spacer;
    spacer.flags = wire::CellFlags::WideCharSpacer;
    attrs.push_back(wide);
    attrs.push_back(spacer);

    std::string rows;
    for (int y = firstRow; y < firstRow + rowCount; ++y) {
        std::string row;
        wire::put_varint(static_cast<std::uint64_t>(y), row);
        wire::put_u16(0, row);
        // Collected apart from the row because the run count has to be written before the runs and
        // is known only at the end.
        std::string runs;
        int runCount = 0, x = 0;
        // Appends one run: attribute, cell count, text length in bytes, text. x advances by cells,
        // not bytes, so a Japanese character adds three bytes of text but one cell.
        const auto run = [&](int attr, int cells, const std::string& text) {
            runs.push_back(static_cast<char>(attr));
            wire::put_varint(static_cast<std::uint64_t>(cells), runs);
            wire::put_varint(text.size(), runs);
            runs += text;
            ++runCount;
            x += cells;
        };
        if (y % 5 == 0) {
            // Each character takes a wide cell and a spacer, so the word fills six columns.
            for (const char* k : {"\xe6\x97\xa5", "\xe6\x9c\xac", "\xe8\xaa\x9e"}) {
                run(7, 1, k);
                run(8, 1, " ");
            }
        }
        for (int k = 0; x < kColumns; ++k) {
            // Lengths run from 1 to 9 and are capped by what is left of the row. With y = 1 the
            // first words have 2 and 9 letters; at x = 195 a word gets at most 5.
            const int len = std::min(1 + (k * 7 + y) % 9, kColumns - x);
            // 1 + (k + y) % 6 stays within 1 to 6, so letters never get the wide or spacer
            // attribute.
            run(1 + (k + y) % 6, len, std::string(static_cast<std::size_t>(len), static_cast<char>('a' + (k + y) % 26)));
            // A word that ends in the last column gets no space, which would make the row 201
            // cells long.
            if (x < kColumns) run(0, 1, " ");
        }
        wire::put_u16(static_cast<std::uint16_t>(runCount), row);
        rows += row + runs;
    }
    std::string out(1, static_cast<char>(kind));
    wire::put_header(0, 1, seq, 0, static_cast<std::uint16_t>(rowCount), kColumns, 0, out);
    out.push_back(static_cast<char>(attrs.size()));
    for (const auto& a : attrs) a.encode(out);
    out += rows;
    wire::encode_trailer({3, 4, true, wire::CursorShape::Block, 0, 0x81}, out);
    return out;
}

void decodeAndApply(benchmark::State& state, wire::FrameKind kind, int rows) {
    GridModel model;
    model.resizeViewport(kColumns, kRows);
    // The model gets a whole screen first, so that a frame of single rows has something to update.
    model.apply(decodeGridFrame(frameBytes(wire::FrameKind::Full, 0, kRows, 1)));
    // Built once, outside the loop, so that encoding is not timed. A full frame starts at row 0;
    // the partial one starts at row 20, which is divisible by five and so includes the Japanese
    // word.
    const std::string bytes = frameBytes(kind, kind == wire::FrameKind::Full ? 0 : 20, rows, 2);
    for (auto _ : state) {
        model.apply(decodeGridFrame(bytes));
        // Uses the result, so that the compiler cannot drop the work as unused.
        benchmark::DoNotOptimize(model.revision());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["frame_bytes"] = static_cast<double>(bytes.size());
}

void BM_DecodeApplyFull200x50(benchmark::State& state) { decodeAndApply(state, wire::FrameKind::Full, kRows); }
BENCHMARK(BM_DecodeApplyFull200x50);

void BM_DecodeApplyOneRow(benchmark::State& state) { decodeAndApply(state, wire::FrameKind::Rows, 1); }
BENCHMARK(BM_DecodeApplyOneRow);

void BM_Paint200x50(benchmark::State& state) {
    const theme::GridTheme theme = theme::kTerminalThemes.front().toGridTheme({});
    const GridCellMetrics metrics = GridCellMetrics::measure(std::nullopt, 13, 1.2, theme.fallbackFamilies);
    terminal::view::TerminalPainter cells(1.0, GridCellMetrics::styleFor(std::nullopt, 13, 1.2, theme.fallbackFamilies),
                                          theme::TerminalTheme{});
    GridModel model;
    model.resizeViewport(kColumns, kRows);
    model.apply(decodeGridFrame(frameBytes(wire::FrameKind::Full, 0, kRows, 1)));
    GridPainter painter;
    // The painter keeps plain pointers to model and cells; both are declared before it and so
    // outlive it.
    painter.model = &model;
    painter.metrics = metrics;
    painter.theme = theme;
    painter.cells = &cells;
    painter.visibleRows = kRows;
    QImage image(static_cast<int>(kColumns * metrics.cellWidth), static_cast<int>(kRows * metrics.cellHeight),
                 QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Opening and ending the QPainter is part of the measured time, while the theme, metrics,
        // model and image are set up once before the loop.
        QPainter p(&image);
        painter.paint(p, QSizeF(image.size()));
        p.end();
        // Makes the compiler treat the pixels as read, so the drawing counts as needed.
        benchmark::ClobberMemory();
    }
    state.counters["cells"] = kColumns * kRows;
}
BENCHMARK(BM_Paint200x50)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vk::grid

int main(int argc, char** argv) {
    // Has to come before QGuiApplication, which picks its platform plugin when constructed. A
    // value that is already set is kept, so the benchmark can also run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Needed before fonts are measured or text is painted. It takes Qt's own options out of argc
    // and argv, and the benchmark library then parses what remains.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
