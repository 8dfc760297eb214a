#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include "grid/grid_cell_metrics.h"
#include "grid/grid_painter.h"
#include "grid/grid_search.h"
#include "net/conn_state.h"
#include "panes/feed_pacer.h"
#include "panes/pane_config.h"
#include "panes/pane_session.h"
#include "theme/terminal_themes.h"

class QTimer;

namespace vk::grid {
class GridModel;
class GridView;
}  // namespace vk::grid

namespace vk::net {
struct AttachedMsg;
struct SearchMatch;
}  // namespace vk::net

namespace vk::panes {

class PaneHeader;
class TerminalDropTarget;
class TerminalSearchBar;

// One server session shown through the server's own screen: its
// PaneSession attaches in grid mode; the pane applies the grid frames to its
// model, draws them, encodes the user's keys and pastes itself, and copies,
// searches and reads the history through the server.
class GridTerminalPane : public SessionPane {
    Q_OBJECT
public:
    using Config = PaneConfig;

    explicit GridTerminalPane(Config config, QWidget* parent = nullptr);
    ~GridTerminalPane() override;

    void applySettings(const config::AppConfig& settings) override;

    const grid::GridModel& model() const { return *model_; }
    grid::GridView* view() const { return view_; }
    // How long the frames paused so far to leave a starved thread's core to others.
    qint64 feedPausedMs() const { return pacer_.pausedMs(); }
    TerminalSearchBar* searchBar() const { return searchBar_; }
    bool searchOpen() const { return searchOpen_; }
    void openSearch();
    void closeSearch();
    // What the search bar's query does: search the screen and the history.
    void runSearch(const QString& query);
    void nextMatch();
    void previousMatch();
    const std::vector<grid::GridMatch>& matches() const { return matches_; }
    int currentMatch() const { return current_; }

protected:
    void focusView() override;

private:
    struct PendingSearch {
        std::uint64_t generation;
        QString query;
    };

    // The cells of the settings' font, size and line height.
    grid::GridCellMetrics measureCells() const;
    void onResize(int columns, int rows);
    void onFrame(const QByteArray& bytes);
    void drainFrames();
    void applyFrame(const QByteArray& bytes);
    void onAttached(const net::AttachedMsg& msg);
    void onSessionLost();
    void onSearchResult(const QList<net::SearchMatch>& matches);
    void onTap(grid::GridPoint cell, Qt::KeyboardModifiers modifiers);
    bool handleKey(QKeyEvent* event);
    void send(const QByteArray& bytes);
    void pasteText(const QString& text);
    void paste();
    void copySelection();
    void selectAll();
    void sendSearch();
    void showMatches(std::vector<grid::GridMatch> history, bool reveal);
    void revealCurrent();
    void showContextMenu(const QPoint& at);

    theme::GridTheme theme_;
    std::unique_ptr<grid::GridModel> model_;
    grid::GridView* view_ = nullptr;
    TerminalSearchBar* searchBar_ = nullptr;
    QTimer* searchRefresh_ = nullptr;

    bool focusAfterFrame_ = false;
    bool searchOpen_ = false;
    QString query_;
    std::deque<PendingSearch> searches_;
    std::vector<grid::GridMatch> matches_;
    std::vector<grid::GridMatch> historyMatches_;  // the server's part of matches_
    std::uint64_t matchesGeneration_ = 0;
    int current_ = -1;
    // Frames received and not yet applied: a flood arrives faster than one
    // event-loop turn, and the window must keep drawing.
    std::deque<QByteArray> frames_;
    bool drainQueued_ = false;
    FeedPacer pacer_;
};

}  // namespace vk::panes
