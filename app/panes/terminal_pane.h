#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>
#include <QtCore/QString>

#include "panes/feed_pacer.h"
#include "panes/pane_config.h"
#include "panes/pane_session.h"
#include "panes/session_resize.h"
#include "terminal/core/buffer_range.h"
#include "terminal/core/terminal_host.h"

class QTimer;
class QToolButton;

namespace vk::terminal {
class CellAnchor;
class Terminal;
namespace view {
class TerminalController;
class TerminalView;
}  // namespace view
}  // namespace vk::terminal

namespace vk::net {
struct AttachedMsg;
}  // namespace vk::net

namespace vk::panes {

class PaneHeader;
class TerminalDropTarget;
class TerminalSearchBar;

// One server session in raw mode, shown by the client's own emulator: the
// session's output feeds a Terminal drawn by a TerminalView, and the user's
// keys, pastes, dropped paths and the emulator's answers to the program's
// queries go back to the session. Its PaneSession creates or attaches the
// session once the pane is active and its view has a size in cells and keeps
// the session's size in step; the pane rebuilds its emulator when the replay
// was cut short or the server lost the session, and offers copy, paste,
// search of the scrollback, file drops, the clipboard sequence and Ctrl+click
// links.
//
// Output is fed to the emulator in slices of a few milliseconds with the
// event loop turning between them, so a flood never stops the window from
// drawing or taking keys (on a machine with more to run than cores, the
// slices leave the thread room between them); each write within a slice is short whatever the
// output (a bounded number of bytes and of control sequences). Output
// replayed on an attach (the program's past) is drawn but never answered: no
// reply and no clipboard load comes of it.
class TerminalPane : public SessionPane, private terminal::TerminalHost {
    Q_OBJECT
public:
    using Config = PaneConfig;
    static constexpr int kScrollbackLines = 5000;
    static constexpr int kResizeDebounceMs = SessionResize::kDelayMs;
    static constexpr int kToastMs = 1400;
    // The most control sequences one write to the emulator carries (a
    // sequence's cost may reach the whole screen).
    static constexpr int kMostSequencesPerWrite = 128;

    explicit TerminalPane(Config config, QWidget* parent = nullptr);
    ~TerminalPane() override;

    void applySettings(const config::AppConfig& settings) override;

    const std::shared_ptr<terminal::Terminal>& terminal() const { return terminal_; }
    terminal::view::TerminalView* view() const { return view_; }
    terminal::view::TerminalController* controller() const { return controller_; }
    PaneHeader* header() const;
    TerminalSearchBar* searchBar() const { return searchBar_; }
    // Output received and not yet fed to the emulator, in bytes.
    std::size_t pendingOutput() const { return pendingBytes_; }
    // All output received from the session, in bytes.
    std::uint64_t receivedOutput() const { return receivedBytes_; }
    // How long the feed paused so far to leave a starved thread's core to others.
    qint64 feedPausedMs() const { return pacer_.pausedMs(); }
    // The message floating over the pane, empty when none shows.
    QString toastText() const;

    // The selection's text in reading order: soft-wrapped lines joined,
    // trailing white space of each line removed; none without a selection.
    std::optional<QString> selectedText() const;
    void copySelection();
    void pasteClipboard();
    // Pasted or dropped text to the program, without control characters
    // other than tab and line breaks, bracketed when it asked for that.
    void pasteText(const QString& text);

    // The link at a cell of the buffer (a line index counting the
    // scrollback), with the lines it wraps onto; none when there is none.
    std::optional<QString> linkAt(terminal::CellOffset cell) const;
    // Web links go to the desktop's opener; paths to onOpenFile.
    void openLink(const QString& link);

    bool searchOpen() const { return searchOpen_; }
    void openSearch();
    void closeSearch();
    // The lines of the current buffer holding the query, oldest first.
    void runSearch(const QString& query);
    // Moves to the next (+1) or previous (-1) hit, round the ends.
    void gotoHit(int step);
    // The buffer lines of the hits still in the buffer.
    std::vector<int> hits() const;
    int currentHit() const { return current_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void focusView() override;

private:
    struct Piece {
        QByteArray bytes;
        bool replay = false;
        std::size_t done = 0;
    };

    void buildHeader();
    // The colours, font and line height of the settings on the view.
    void applyLook();
    // TerminalHost: the pane is the host of its emulator.
    void toProgram(std::string_view text) override;
    void sizeChanging(int columns, int rows, int cellWidth, int cellHeight) override;
    void clipboardStore(std::string_view base64) override;
    void replaceTerminal(std::function<QString()> status, int columns, int rows);
    void onOutput(const QByteArray& bytes);
    void drainOutput();
    // The view paints less often while the feed is paced.
    void paceFrames();
    void feed(std::string_view bytes, bool replay);
    void writeToTerminal(std::string_view bytes);
    void onTerminalResize(int columns, int rows);
    void onAttached(const net::AttachedMsg& msg, bool created);
    void onSessionLost();
    void onTapUp(terminal::CellOffset cell);
    void showContextMenu(const QPointF& globalPosition);
    void scrollToLine(int line);
    void showHits();

    std::shared_ptr<terminal::Terminal> terminal_;
    terminal::view::TerminalController* controller_ = nullptr;
    terminal::view::TerminalView* view_ = nullptr;
    TerminalSearchBar* searchBar_ = nullptr;

    bool shownOnce_ = false;
    // The next output piece is the replay of an attach.
    bool replayNext_ = false;
    // True while replayed output is written: the emulator's answers to it
    // are dropped.
    bool muted_ = false;
    Qt::KeyboardModifiers releaseModifiers_;

    std::deque<Piece> pending_;
    std::size_t pendingBytes_ = 0;
    std::uint64_t receivedBytes_ = 0;
    QTimer* drain_ = nullptr;
    // The drain waited once for the view's frame.
    bool yieldedToFrame_ = false;
    FeedPacer pacer_;

    bool searchOpen_ = false;
    std::vector<std::shared_ptr<terminal::CellAnchor>> hits_;
    int current_ = -1;
};

}  // namespace vk::panes
