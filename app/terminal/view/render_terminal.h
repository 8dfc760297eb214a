#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <QtCore/QPointF>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QRegion>

#include "terminal/core/buffer_range.h"
#include "terminal/core/mouse.h"
#include "terminal/view/terminal_painter.h"

class QPainter;

namespace vk::terminal {
class Terminal;
}

namespace vk::terminal::view {

class TerminalController;

struct TerminalSize {
    int columns = 0;
    int rows = 0;

    bool operator==(const TerminalSize&) const = default;
    std::size_t hash() const { return std::hash<int>{}(columns) ^ std::hash<int>{}(rows); }
};

// What must be painted again: everything, or these rows after the painted
// rows moved up by `scrollRows` (their pixels with them).
struct DirtyRegion {
    bool full = false;
    QRegion rows;
    int scrollRows = 0;

    bool isEmpty() const { return !full && rows.isEmpty(); }
};

// Lays one terminal out as a grid of equal cells inside a box, scrolls
// through its scrollback and paints it. Coordinates are the box's own: the
// view's padding lies outside. The render object only reads the terminal,
// apart from resizing it to the box and handing it pointer reports.
//
// It remembers what each visible row showed when it was last painted, so
// that after a change only rows that look different are painted again.
class RenderTerminal {
public:
    RenderTerminal(double textScaler, const TerminalStyle& style, const theme::TerminalTheme& theme);

    Terminal* terminal() const { return terminal_; }
    // Applies the last size in cells to the new terminal.
    void setTerminal(Terminal* terminal);
    TerminalController* controller() const { return controller_; }
    void setController(TerminalController* controller);
    QSize size() const { return size_; }
    void setSize(QSize size);
    const QString& composingText() const { return composingText_; }
    void setComposingText(const QString& text) { composingText_ = text; }
    bool focused() const { return focused_; }
    void setFocused(bool focused) { focused_ = focused; }
    void setTextStyle(const TerminalStyle& style);
    void setTextScaler(double scaler);
    void setTheme(const theme::TerminalTheme& theme);
    void clearFontCache();
    TerminalPainter& painter() { return painter_; }

    // Sizes the terminal to the box, updates the scroll extents and keeps
    // the last line at the bottom while stuck there.
    void layout();
    std::optional<TerminalSize> lastSize() const { return lastSize_; }

    double scrollOffset() const { return scrollOffset_; }
    double maxScrollExtent() const { return maxScrollExtent_; }
    double viewportDimension() const { return size_.height(); }
    bool stickToBottom() const { return stickToBottom_; }
    // A scroll by the user: clamped to the extents, in whole pixels; stuck
    // to the bottom again once it reaches the bottom.
    void setScrollOffset(double offset);
    void scrollToBottom();

    // The top of the screen's first row (scrollback lies above it).
    double screenTop();
    // The cursor cell's top-left corner.
    QPointF cursorOffset();
    double lineHeight() { return painter_.cellSize().height(); }
    QSizeF cellSize() { return painter_.cellSize(); }
    // The cell under a point, clamped to the grid; the line counts from the
    // oldest scrollback line.
    CellOffset getCellOffset(QPointF position);
    // Reports a button to the program when it asked for mouse reports. The
    // report carries the screen row; over a scrollback line nothing is sent.
    bool mouseEvent(TerminalMouseButton button, TerminalMouseButtonState state, QPointF position);
    void selectWord(QPointF p, std::optional<QPointF> q = std::nullopt);
    void selectCharacters(QPointF p, std::optional<QPointF> q = std::nullopt);

    // The rows whose pixels differ from what was last painted. When output
    // scrolled the screen, the region says how far: the caller moves the
    // painted pixels up by that many rows before it paints the region.
    DirtyRegion takeDirtyRegion();
    // The colour under the rows where no cell fills its own: the theme's
    // background, or its foreground while the screen is shown inverted.
    QRgb screenBackground() const;
    // Forgets what was painted: the next region is everything.
    void invalidate() { painted_.valid = false; }
    // Paints the rows that meet `region` (box coordinates; the background
    // under them is the caller's). What `hidden` covers (another widget on
    // top) never shows, so painting there changes nothing that is seen.
    // `onScreen` false: a picture of the view, not what is seen.
    void paint(QPainter& p, const QRegion& region, const QRegion& hidden = QRegion(), bool onScreen = true);

private:
    struct Geometry {
        int firstLine = 0;
        int firstTop = 0;
        int rowCount = 0;
        QSize box;
        QSizeF cell;

        // Where the rows are: the lines they show may differ.
        bool samePlace(const Geometry& o) const {
            return firstTop == o.firstTop && rowCount == o.rowCount && box == o.box && cell == o.cell;
        }
    };
    struct RowState {
        std::vector<std::uint32_t> words;
        std::vector<int> joinedColumns;
        std::u32string joined;
        int cursorColumn = -1;
        bool cursorFilled = false;
        bool cursorGlyph = false;
        int selectionStart = 0;
        int selectionEnd = 0;

        bool operator==(const RowState&) const = default;
    };
    struct Composition {
        bool valid = false;
        QString text;
        QPointF at;
        QRgb color = 0;

        bool operator==(const Composition&) const = default;
    };
    struct Painted {
        bool valid = false;
        bool reverseVideo = false;
        Geometry geometry;
        std::vector<std::optional<RowState>> rows;
        Composition composition;
    };

    Geometry geometry();
    bool reverseVideo() const;
    // How a paint of `region` leaves what is seen of `area`: untouched,
    // wholly painted, or partly.
    enum class Coverage { none, whole, part };
    Coverage coverage(const QRegion& region, const QRegion& hidden, const QRect& area) const;
    int maxCells();
    void rowState(int line, RowState& out);
    Composition composition(const Geometry& g);
    // The top of the rows where the composition shown before or the one
    // now may be seen; none when neither shows anything.
    static std::optional<int> compositionTop(const Composition& was, const Composition& now);
    QRect rowRect(const Geometry& g, int slot) const;
    void paintRow(QPainter& p, const Geometry& g, int slot, const RowState& state);
    void paintComposition(QPainter& p, const Composition& c);
    void paintCursor(QPainter& p, const Geometry& g, int slot, const RowState& state);
    void applySize();
    // How many rows the screen moved up since it was painted, when most
    // rows now show what a row further down showed; else 0.
    int scrolledRows() const;

    TerminalPainter painter_;
    Terminal* terminal_ = nullptr;
    TerminalController* controller_ = nullptr;
    QSize size_;
    std::optional<TerminalSize> lastSize_;
    double scrollOffset_ = 0;
    double maxScrollExtent_ = 0;
    bool stickToBottom_ = true;
    QString composingText_;
    bool focused_ = false;
    std::optional<BufferRangeLine> selection_;  // normalized, for one pass
    Painted painted_;
    std::vector<RowState> current_;
};

}  // namespace vk::terminal::view
