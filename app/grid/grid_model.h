#pragma once

// The client's copy of a session's server-side screen: the shared screen
// model of common/wire for the screen, cursor and mode, and the history
// lines received so far.
//
// History line numbers count from the screen (-1 is the line just above
// it), so every new line scrolled into the history moves them all. Frames do
// not say whether that happened; so every frame that shows the screen starts
// a new history generation, and answers to requests sent in an earlier
// generation are dropped when they arrive. Unless the view is pinned (its
// reader looks at the history), the lines held are dropped too, and the view
// asks again for what it shows. A pinned model keeps the picture its reader
// sees: the history lines held and the screen as it was, under the numbers
// of the moment the first frame came (stale()); the live screen goes on
// underneath. Nothing is asked for in those numbers: once the view needs a
// line the picture lacks, it releases the picture. History is asked for in
// blocks of 200 lines; what is held is bounded by a cell budget, the lines
// farthest from where the view looks going first (they can be asked for
// again).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <QtCore/QObject>

#include "wire/frame.h"
#include "wire/grid_model.h"

namespace vk::grid {

using GridCell = wire::GridCell;
using GridLine = wire::GridLine;

// A scrollback request: `lines` history lines from `fromLine` towards the
// screen.
struct HistoryRequest {
    std::int32_t fromLine = 0;
    int lines = 0;
    friend bool operator==(const HistoryRequest&, const HistoryRequest&) = default;
};

class GridModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kHistoryBlock = 200;
    // About 110 MB of cells at most: 10,000 lines of 200 columns.
    static constexpr std::size_t kHistoryCellBudget = 2'000'000;

    explicit GridModel(QObject* parent = nullptr);

    // Applies one decoded frame and notifies (changed()). A history frame is
    // taken only as the answer to a request of the current generation.
    void apply(const wire::GridFrame& frame);
    // Matches the screen to the viewport (at most 1000 x 1000); notifies when
    // the size changed.
    void resizeViewport(int columns, int rows);

    int columns() const { return screen_.columns(); }
    int rows() const { return screen_.rows(); }
    std::uint32_t epoch() const { return screen_.epoch(); }
    const std::vector<GridLine>& screen() const { return screen_.screen(); }
    int cursorColumn() const { return screen_.cursor_column(); }
    int cursorLine() const { return screen_.cursor_line(); }
    bool cursorVisible() const { return screen_.cursor_visible(); }
    int cursorShape() const { return static_cast<int>(screen_.cursor_shape()); }
    std::uint32_t mode() const { return screen_.mode(); }
    // Grows with every change: applied frames, taken history, viewport.
    std::uint64_t revision() const { return revision_; }

    // A history line of the current generation, or null.
    const GridLine* historyLine(std::int32_t line) const;
    // The oldest history line held, or nothing.
    std::optional<std::int32_t> oldestHistory() const;
    // Line `line` as the view shows it: history below 0, else the screen
    // (while stale, the screen as it was); null where there is none (not
    // held, or below the screen).
    const GridLine* line(std::int32_t line) const;

    // Pinned: screen frames keep the picture (see above). Unpinning drops a
    // stale picture.
    void setPinned(bool pinned);
    bool pinned() const { return pinned_; }
    // Frames came while pinned: the lines shown are of an earlier moment
    // than the screen, and their numbers are not the server's of now.
    bool stale() const { return stale_; }
    // Drops a stale picture, as a frame of an unpinned model does, and
    // notifies; the model stays pinned.
    void release();
    const std::map<std::int32_t, GridLine>& history() const { return history_; }
    // The text shown from one cell to another, both included (start first):
    // each line's cells in order, its trailing blanks removed, a line feed
    // between lines; a line not held reads as empty.
    QString textBetween(std::int32_t startLine, int startColumn, std::int32_t endLine, int endColumn) const;

    // Grows with every frame that shows the screen.
    std::uint64_t historyGeneration() const { return generation_; }
    // How many history lines the server holds, when known for this
    // generation.
    std::optional<int> historyLines() const { return historyLines_; }
    // The attachment's count of history lines, true of the full frame that
    // follows it.
    void expectHistoryLines(std::int64_t count);

    // The requests still to be sent so that lines first..last (history lines
    // among them; others are ignored) come to be held; each is remembered as
    // sent. The first also asks how long the history is, when that is not
    // known. `focus` is the line the view looks at: held lines farthest from
    // it are dropped first once the budget is used up.
    std::vector<HistoryRequest> requestHistory(std::int32_t first, std::int32_t last);

signals:
    void changed();

private:
    struct Pending {
        std::uint64_t generation;
        HistoryRequest request;
    };
    static int blockOf(std::int32_t line);
    static bool answers(const HistoryRequest& request, const wire::GridFrame& frame);
    void applyHistory(const wire::GridFrame& frame);
    // While stale: an answer of an earlier generation put into the picture
    // where its text meets the picture's; false when it meets it nowhere.
    bool placeByText(const wire::GridFrame& frame);
    static constexpr std::int64_t kPlaceShift = 2 * kHistoryBlock;
    void newGeneration();
    void evictFarFrom(std::int32_t focus);

    wire::GridModel screen_;
    std::map<std::int32_t, GridLine> history_;
    std::size_t historyCells_ = 0;
    std::uint64_t generation_ = 0;
    std::optional<int> historyLines_;
    std::optional<int> expectedLines_;
    std::set<int> requestedBlocks_;  // of this generation
    bool lengthAsked_ = false;       // in this generation
    std::deque<Pending> pending_;    // sent, in order, answers not yet seen
    std::int32_t focus_ = -1;
    std::uint64_t revision_ = 0;
    bool pinned_ = false;
    bool stale_ = false;
    std::vector<GridLine> pinnedScreen_;  // the screen as the stale picture shows it
};

}  // namespace vk::grid
