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
#include "panes/pane_config.h"
#include "panes/session_resize.h"
#include "panes/terminal_pane_base.h"
#include "theme/terminal_themes.h"

class QTimer;

namespace vk::grid {
class GridModel;
class GridView;
}  // namespace vk::grid

namespace vk::net {
class ServerClient;
struct AttachedMsg;
struct ErrorMsg;
struct ExitMsg;
struct SearchMatch;
}  // namespace vk::net

namespace vk::widgets {
class Toast;
}

namespace vk::panes {

class PaneHeader;
class TerminalDropTarget;
class TerminalSearchBar;

// One server session shown through the server's own screen: the pane
// attaches in grid mode, applies the grid frames to its model, draws them,
// encodes the user's keys and pastes itself, and copies, searches and reads
// the history through the server.
class GridTerminalPane : public TerminalPaneBase {
    Q_OBJECT
public:
    using Config = PaneConfig;

    explicit GridTerminalPane(Config config, QWidget* parent = nullptr);
    ~GridTerminalPane() override;

    void setActive(bool active) override;
    void setPaneFocused(bool focused) override;
    void applySettings(const config::AppConfig& settings) override;
    void setPaneHeader(const QString& label, std::function<void()> onClose) override;
    net::ConnState connectionState() const override { return state_; }
    const std::optional<QString>& sessionId() const override { return sessionId_; }
    const QString& statusText() const override { return status_; }

    const grid::GridModel& model() const { return *model_; }
    grid::GridView* view() const { return view_; }
    TerminalSearchBar* searchBar() const { return searchBar_; }
    TerminalDropTarget* dropTarget() const { return dropTarget_; }
    bool started() const { return started_; }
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
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct PendingSearch {
        std::uint64_t generation;
        QString query;
    };

    void buildHeader();
    // The cells of the settings' font, size and line height.
    grid::GridCellMetrics measureCells() const;
    void startSession(int columns, int rows);
    void onResize(int columns, int rows);
    void onFrame(const QByteArray& bytes);
    void drainFrames();
    void applyFrame(const QByteArray& bytes);
    void onAttached(const net::AttachedMsg& msg);
    void onExit(const net::ExitMsg& msg);
    void onError(const net::ErrorMsg& msg);
    void onSessionLost();
    void onStateChanged(net::ConnState state);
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
    // The header's text, made again in the new language after a change.
    void setStatus(std::function<QString()> text);
    void showToast(const QString& text);
    void showContextMenu(const QPoint& at);
    void updateHeader();
    void updateDropTarget();

    Config config_;
    theme::GridTheme theme_;
    std::unique_ptr<grid::GridModel> model_;
    std::unique_ptr<net::ServerClient> client_;
    grid::GridView* view_ = nullptr;
    PaneHeader* header_ = nullptr;
    TerminalSearchBar* searchBar_ = nullptr;
    TerminalDropTarget* dropTarget_ = nullptr;
    widgets::Toast* toast_ = nullptr;
    SessionResize* resize_ = nullptr;
    QTimer* searchRefresh_ = nullptr;

    net::ConnState state_ = net::ConnState::Disconnected;
    QString status_;
    std::function<QString()> statusText_;
    std::optional<QString> sessionId_;
    bool started_ = false;
    bool focusAfterFrame_ = false;
    int pendingColumns_ = 0, pendingRows_ = 0;  // the size waiting for activation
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
};

}  // namespace vk::panes
