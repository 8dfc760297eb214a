// Painting a 200 x 50 screen of coloured text, painting again after one
// line changed, and the frames painted while the terminal takes a 100 MiB
// flood (against the same flood into the terminal alone), and 16 MiB of it in
// small pieces while the view holds a selection.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "terminal/core/terminal.h"
#include "terminal/view/render_terminal.h"
#include "terminal/view/terminal_controller.h"
#include "terminal/view/terminal_view.h"

namespace vk::terminal::view {
namespace {

constexpr int kColumns = 200;
constexpr int kRows = 50;

TerminalStyle style() { return TerminalStyle{13, 1.2, QStringLiteral("DejaVu Sans Mono"), {}}; }

const theme::TerminalTheme& theme() { return theme::kTerminalThemes.front().colors; }

// A line of words, each in its own colour: the sixteen colours, the 256
// palette, RGB, some bold and some on a background.
std::string colouredLine(int seed, int columns) {
    static const char* const kWords[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing",
                                         "elit", "sed", "do", "eiusmod", "tempor"};
    std::string line;
    int width = 0;
    int k = seed;
    while (true) {
        const std::string word = kWords[k % 12];
        if (width + static_cast<int>(word.size()) + 1 > columns) break;
        switch (k % 5) {
            case 0: line += "\x1b[3" + std::to_string(k % 8) + "m"; break;
            case 1: line += "\x1b[1;9" + std::to_string(k % 8) + "m"; break;
            case 2: line += "\x1b[38;5;" + std::to_string(16 + k % 216) + "m"; break;
            case 3: line += "\x1b[38;2;" + std::to_string(k * 37 % 256) + ";180;90m"; break;
            default: line += "\x1b[30;48;5;" + std::to_string(k % 256) + "m"; break;
        }
        line += word + "\x1b[0m ";
        width += static_cast<int>(word.size()) + 1;
        ++k;
    }
    return line;
}

std::string colouredScreen(int columns, int rows) {
    std::string s;
    for (int r = 0; r < rows; ++r) s += colouredLine(r * 7, columns) + (r + 1 < rows ? "\r\n" : "");
    return s;
}

struct Screen {
    Terminal terminal{5000};
    RenderTerminal render{1.0, style(), theme()};
    QImage image;

    Screen() {
        render.setTerminal(&terminal);
        const QSizeF cell = render.cellSize();
        const QSize box(static_cast<int>(std::ceil(kColumns * cell.width())), kRows * static_cast<int>(cell.height()));
        render.setSize(box);
        image = QImage(box, QImage::Format_ARGB32_Premultiplied);
        terminal.write(colouredScreen(kColumns, kRows));
    }
    void paint(const QRegion& region) {
        QPainter p(&image);
        for (const QRect& r : region) p.fillRect(r, QColor::fromRgb(theme().background));
        render.paint(p, region);
    }
};

void BM_FullRepaint(benchmark::State& state) {
    Screen screen;
    if (screen.terminal.viewWidth() != kColumns || screen.terminal.viewHeight() != kRows) {
        state.SkipWithError("the screen is not 200 x 50");
        return;
    }
    const QRegion all(QRect(QPoint(0, 0), screen.image.size()));
    screen.paint(all);  // lays the glyphs out once
    for (auto _ : state) {
        screen.render.invalidate();
        screen.paint(all);
        benchmark::DoNotOptimize(screen.image.constBits());
    }
    state.counters["glyphs_cached"] = static_cast<double>(screen.render.painter().cache().size());
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

void BM_RepaintOneChangedLine(benchmark::State& state) {
    Screen screen;
    screen.paint(QRegion(QRect(QPoint(0, 0), screen.image.size())));
    const int rowHeight = static_cast<int>(screen.render.cellSize().height());
    int k = 0;
    // The cursor moves to the row once, before the timing.
    screen.terminal.write("\x1b[25;1H" + colouredLine(k, kColumns) + "\x1b[K\r");
    screen.paint(screen.render.takeDirtyRegion().rows);
    for (auto _ : state) {
        // The cursor stays on the row it rewrites.
        screen.terminal.write("\x1b[25;1H" + colouredLine(++k, kColumns) + "\x1b[K\r");
        const DirtyRegion dirty = screen.render.takeDirtyRegion();
        if (dirty.full || dirty.rows.boundingRect().height() != rowHeight) {
            state.SkipWithError("more than the changed row was to be painted");
            return;
        }
        screen.paint(dirty.rows);
        benchmark::DoNotOptimize(screen.image.constBits());
    }
}
BENCHMARK(BM_RepaintOneChangedLine)->Unit(benchmark::kMicrosecond);

constexpr std::size_t kFlood = std::size_t{100} << 20;
constexpr std::size_t kChunk = 64 * 1024;

std::string floodUnit() {
    std::string unit;
    for (int i = 0; i < 256; ++i) unit += colouredLine(i, 120) + "\r\n";
    return unit;
}

std::string withoutSgr(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b') {
            while (i < text.size() && text[i] != 'm') ++i;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(object, event);
    }
};

struct FloodShape {
    bool withView = true;
    std::size_t bytes = kFlood;
    // Written in pieces of this size, one turn of the event loop after each
    // 64 KiB.
    std::size_t piece = kChunk;
    // A selection of 200 lines of the scrollback, made again after every
    // 64 KiB (output pushes the old one out).
    bool selection = false;
};

// The flood arrives in 64 KiB pieces, each followed by a turn of the event
// loop, as from a socket.
void flood(benchmark::State& state, const FloodShape& shape) {
    const bool withView = shape.withView;
    const std::string unit = floodUnit();
    for (auto _ : state) {
        auto terminal = std::make_shared<Terminal>(5000);
        std::unique_ptr<TerminalView> view;
        PaintCounter counter;
        // About the size the view below gives it: the lines fit unwrapped.
        terminal->resize(150, 50);
        if (withView) {
            view = std::make_unique<TerminalView>();
            view->setTerminalStyle(style());
            view->setTerminal(terminal);
            view->resize(1200, 800);
            view->show();
            view->installEventFilter(&counter);
            QApplication::processEvents();
            counter.paints = 0;
        }
        std::size_t sent = 0;
        std::size_t at = 0;
        QElapsedTimer clock;
        clock.start();
        std::size_t sinceTurn = 0;
        while (sent < shape.bytes) {
            const std::size_t n = std::min(shape.piece, unit.size() - at);
            terminal->write(std::string_view(unit).substr(at, n));
            at = (at + n) % unit.size();
            sent += n;
            sinceTurn += n;
            if (sinceTurn < kChunk) continue;
            sinceTurn = 0;
            QApplication::processEvents();
            if (shape.selection && view) {
                Buffer& b = terminal->buffer();
                const int last = b.height() - 1;
                view->controller()->setSelection(b.createAnchorFromOffset({0, std::max(0, last - 250)}),
                                                 b.createAnchorFromOffset({100, std::max(0, last - 50)}));
            }
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        // Nothing lost on the way: the last complete line on the screen is
        // the last complete line of what was sent, without its colours.
        const std::string_view sentUnit = std::string_view(unit).substr(0, at == 0 ? unit.size() : at);
        const std::size_t end = sentUnit.rfind("\r\n");
        const std::size_t begin = sentUnit.rfind("\r\n", end - 1);
        const std::string expected =
            withoutSgr(sentUnit.substr(begin == std::string_view::npos ? 0 : begin + 2,
                                       end - (begin == std::string_view::npos ? 0 : begin + 2)));
        const Buffer& buffer = terminal->buffer();
        const int lastComplete = buffer.absoluteCursorY() - 1;
        std::string shown = buffer.lines()[lastComplete].getText();
        while (!shown.empty() && shown.back() == ' ') shown.pop_back();
        std::string want = expected;
        while (!want.empty() && want.back() == ' ') want.pop_back();
        if (shown != want) {
            state.SkipWithError("the screen does not show the end of the flood");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["MiB_per_s"] = static_cast<double>(sent) / (1 << 20) / seconds;
        if (withView) state.counters["frames_per_s"] = counter.paints / seconds;
        if (view) view->setTerminal(nullptr);
    }
}

void BM_FloodTerminalAlone(benchmark::State& state) { flood(state, {.withView = false}); }
void BM_FloodThroughTheView(benchmark::State& state) { flood(state, {}); }
// Coloured output in the pieces a pane writes it in (at most 128 control
// sequences, here 1 KiB), while the view holds a selection.
void BM_FloodInSmallPiecesUnderASelection(benchmark::State& state) {
    flood(state, {.bytes = std::size_t{16} << 20, .piece = 1024, .selection = true});
}
BENCHMARK(BM_FloodTerminalAlone)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodThroughTheView)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodInSmallPiecesUnderASelection)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vk::terminal::view

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
