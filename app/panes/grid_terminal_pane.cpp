#include "panes/grid_terminal_pane.h"

#include <algorithm>
#include <limits>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QVBoxLayout>

#include "base/log_categories.h"
#include "grid/grid_frame_decoder.h"
#include "grid/grid_model.h"
#include "grid/grid_view.h"
#include "input/key_encoder.h"
#include "input/paste_policy.h"
#include "l10n/app_localizations.h"
#include "net/server_client.h"
#include "net/server_msg.h"
#include "panes/pane_header.h"
#include "panes/pane_notices.h"
#include "panes/pane_session.h"
#include "panes/terminal_drop_target.h"
#include "panes/terminal_link.h"
#include "panes/terminal_search_bar.h"
#include "platform/shortcut_policy.h"
#include "widgets/context_menu.h"
#include "wire/terminal_modes.h"

namespace vk::panes {
namespace {

constexpr int kToastMs = 1000;
// A search answered after the screen changed is asked again, this long
// after, so that a busy screen is not searched on every frame.
constexpr int kSearchRefreshMs = 250;
// The longest the pane applies frames before the event loop turns: well
// inside the time the scheduler gives a thread at once on a machine with
// more to run than cores, so that a slice seldom loses its core half-way.
constexpr qint64 kFrameSliceNs = 2'000'000;
// While the thread is starved of a core the view paints at most this often:
// a paint of the whole screen is the longest piece of the pane's work, and
// the thread gets back to its loop the sooner for the fewer of them.
constexpr int kPacedPaintGapMs = 50;

const l10n::AppLocalizations& texts() { return l10n::appL10n(); }

}  // namespace

namespace {

theme::GridTheme gridTheme(const TerminalLook& look) {
    return theme::terminalThemeById(look.terminalThemeId).toGridTheme(look.family());
}

}  // namespace

GridTerminalPane::GridTerminalPane(Config config, QWidget* parent)
    : SessionPane(std::move(config), PaneSession::Options{.wantGrid = true, .toastMs = kToastMs}, parent),
      theme_(gridTheme(session_->config().look)),
      model_(std::make_unique<grid::GridModel>()),
      pacer_(kFrameSliceNs, PaceClock::given(session_->config().paceClock)) {
    searchBar_ = new TerminalSearchBar(
        TerminalSearchBar::Callbacks{
            .queryChanged = [this](const QString& q) { runSearch(q); },
            .next = [this] { nextMatch(); },
            .previous = [this] { previousMatch(); },
            .close = [this] { closeSearch(); },
        },
        this);
    searchBar_->hide();
    session_->column()->addWidget(searchBar_);
    session_->header()->addTerminalTools([this] { openSearch(); }, [this] { closeSearch(); },
                                         [this] { copySelection(); });

    view_ = new grid::GridView(model_.get(), measureCells(), theme_);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, &GridTerminalPane::showContextMenu);
    connect(view_, &grid::GridView::gridResized, this, &GridTerminalPane::onResize);
    connect(view_, &grid::GridView::historyWanted, this,
            [this](std::int32_t from, int lines) { session_->client().requestScrollback(from, lines); });
    connect(view_, &grid::GridView::tapped, this, &GridTerminalPane::onTap);
    // Connected directly: the key lives only while it is emitted.
    connect(view_, &grid::GridView::keyPressed, this, [this](QKeyEvent* e) {
        if (handleKey(e)) e->accept();
    });
    // What the raw pane's view sends for the same committed text.
    connect(view_, &grid::GridView::textCommitted, this, [this](const QString& text) {
        send(input::encodeCommittedText(text, input::keyModesFromWire(model_->mode())));
    });
    session_->setView(view_, [this](const QString& text) { pasteText(text); });

    searchRefresh_ = new QTimer(this);
    searchRefresh_->setSingleShot(true);
    searchRefresh_->setInterval(kSearchRefreshMs);
    connect(searchRefresh_, &QTimer::timeout, this, &GridTerminalPane::sendSearch);

    // A new history generation moves every history line: the server's hits
    // are asked for again, the screen's found at once.
    connect(model_.get(), &grid::GridModel::changed, this, [this] {
        if (matches_.empty() || model_->historyGeneration() == matchesGeneration_) return;
        matchesGeneration_ = model_->historyGeneration();
        showMatches({}, false);
        if (!query_.isEmpty() && !searchRefresh_->isActive()) searchRefresh_->start();
    });

    net::ServerClient* client = &session_->client();
    connect(client, &net::ServerClient::frame, this, &GridTerminalPane::onFrame);
    connect(client, &net::ServerClient::clipboard, this, [](const net::ClipboardMsg& m) {
        if (!m.text.isEmpty()) QGuiApplication::clipboard()->setText(m.text);
    });
    connect(client, &net::ServerClient::clipboardData, this, [this](const net::ClipboardDataMsg& m) {
        if (m.text.isEmpty()) return;
        QGuiApplication::clipboard()->setText(m.text);
        session_->toast(texts().pick("%1 文字をコピーしました", "Copied %1 characters").arg(m.text.size()));
    });
    connect(client, &net::ServerClient::searchResult, this,
            [this](const QList<net::SearchMatch>& matches, bool) { onSearchResult(matches); });
    connect(session_.get(), &PaneSession::attached, this, &GridTerminalPane::onAttached);
    connect(session_.get(), &PaneSession::lost, this, &GridTerminalPane::onSessionLost);
    connect(session_.get(), &PaneSession::exited, this, [this](const net::ExitMsg& msg) {
        session_->setStatus(
            [msg] {
                return texts().pick("プロセスが終了しました（", "Process exited (") + exitCause(msg) +
                       texts().pick("）", ")");
            },
            PaneSession::StatusEnds::NextState);
    });
    focusAfterFrame_ = session_->active();
}

GridTerminalPane::~GridTerminalPane() {
    TerminalDropTarget* frame = endSession();
    // The view reads the model while it goes.
    delete frame;
    view_ = nullptr;
}

void GridTerminalPane::focusView() { view_->setFocus(Qt::OtherFocusReason); }

grid::GridCellMetrics GridTerminalPane::measureCells() const {
    const TerminalLook& look = session_->config().look;
    const std::optional<QString> family = look.fontFamily.isEmpty() ? std::nullopt : std::optional(look.fontFamily);
    return grid::GridCellMetrics::measure(family, look.fontSize, look.lineHeight, theme_.fallbackFamilies);
}

void GridTerminalPane::applySettings(const config::AppConfig& settings) {
    // The session and its server stay; only how the grid looks follows (and
    // with new cells, the session's size).
    session_->takeLook(settings);
    theme_ = gridTheme(session_->config().look);
    view_->setLook(measureCells(), theme_);
}

void GridTerminalPane::onResize(int columns, int rows) {
    model_->resizeViewport(columns, rows);
    session_->sizeKnown(columns, rows);
}

void GridTerminalPane::onFrame(const QByteArray& bytes) {
    frames_.push_back(bytes);
    if (drainQueued_) return;
    drainQueued_ = true;
    QTimer::singleShot(0, this, &GridTerminalPane::drainFrames);
}

void GridTerminalPane::drainFrames() {
    drainQueued_ = false;
    // A full frame draws the whole screen: the changed rows before it need
    // not be drawn first. (History answers still go in order: each answers
    // one request.)
    const auto kindOf = [](const QByteArray& b) { return b.isEmpty() ? 0 : static_cast<unsigned char>(b[0]); };
    const auto full = static_cast<unsigned char>(wire::FrameKind::Full);
    const auto rows = static_cast<unsigned char>(wire::FrameKind::Rows);
    const auto scrolledRows = static_cast<unsigned char>(wire::FrameKind::ScrolledRows);
    std::size_t lastFull = 0;
    for (std::size_t i = frames_.size(); i-- > 0;)
        if (kindOf(frames_[i]) == full) {
            lastFull = i;
            break;
        }
    pacer_.startSlice();
    while (!frames_.empty()) {
        const QByteArray bytes = std::move(frames_.front());
        frames_.pop_front();
        const bool drawnOver = lastFull > 0 && (kindOf(bytes) == rows || kindOf(bytes) == scrolledRows);
        if (lastFull > 0) --lastFull;
        if (!drawnOver) applyFrame(bytes);
        if (!frames_.empty() && pacer_.sliceOver()) {
            drainQueued_ = true;
            QTimer::singleShot(pacer_.endSlice(), this, &GridTerminalPane::drainFrames);
            view_->setPaintGapMs(pacer_.pacing() ? kPacedPaintGapMs : 0);
            return;
        }
    }
    // Frames come one by one, each drained before the next: a starved thread
    // is seen here, and its painting, most of its work, is held back.
    pacer_.drained();
    view_->setPaintGapMs(pacer_.pacing() ? kPacedPaintGapMs : 0);
}

void GridTerminalPane::applyFrame(const QByteArray& bytes) {
    grid::GridFrame frame;
    try {
        frame = grid::decodeGridFrame(bytes);
    } catch (const grid::GridDecodeException& e) {
        session_->setStatus([message = e.message()] {
            return texts().pick("フレームの解読に失敗: ", "Could not decode the frame: ") + message;
        });
        return;
    }
    // Sizes and counts only: the screen's text stays out of logs.
    qCDebug(base::lcGrid).noquote() << QStringLiteral("[vkgrid] frame kind=%1 rows=%2 cols=%3 attrs=%4 seq=%5 runs0=%6")
                                           .arg(grid::gridFrameKindName(frame.kind))
                                           .arg(frame.row_count)
                                           .arg(frame.columns)
                                           .arg(frame.attrs.size())
                                           .arg(frame.seq)
                                           .arg(frame.rows.empty()
                                                    ? -1
                                                    : static_cast<qint64>(frame.rows.front().runs.size()));
    model_->apply(frame);
    if (focusAfterFrame_) {
        focusAfterFrame_ = false;
        if (session_->active()) view_->setFocus(Qt::OtherFocusReason);
    }
}

void GridTerminalPane::onAttached(const net::AttachedMsg& msg) {
    if (!msg.isGrid()) {
        session_->setStatus([] {
            return texts().pick("このサーバーはグリッド方式に対応していません",
                                "This server does not support the grid mode");
        });
        return;
    }
    model_->expectHistoryLines(msg.historyLines);
}

void GridTerminalPane::onSessionLost() {
    session_->setStatus([] {
        return texts().pick("サーバーが再起動しました。セッションを作り直します",
                            "The server restarted. Recreating the session");
    });
    view_->clearSelection();
    query_.clear();
    searches_.clear();
    showMatches({}, false);
}

bool GridTerminalPane::handleKey(QKeyEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    switch (platform::shortcutFor(*event)) {
    case platform::ShortcutAction::Copy: copySelection(); return true;
    case platform::ShortcutAction::Paste: paste(); return true;
    case platform::ShortcutAction::SelectAll: selectAll(); return true;
    case platform::ShortcutAction::Search: openSearch(); return true;
    case platform::ShortcutAction::None: break;
    }
    if (event->key() == Qt::Key_Escape && (event->modifiers() & Qt::ControlModifier) && searchOpen_) {
        closeSearch();
        return true;
    }
    const QByteArray bytes =
        input::encodeKey(event->key(), event->modifiers(), event->text(), input::keyModesFromWire(model_->mode()));
    if (bytes.isEmpty()) return false;
    send(bytes);
    return true;
}

void GridTerminalPane::send(const QByteArray& bytes) {
    view_->scrollToBottom();
    session_->client().send(bytes);
}

void GridTerminalPane::pasteText(const QString& text) {
    if (text.isEmpty()) return;
    view_->setFocus(Qt::OtherFocusReason);
    send(input::pasteBytes(text, model_->mode() & wire::TerminalModeBits::BracketedPaste));
}

void GridTerminalPane::paste() { pasteText(QGuiApplication::clipboard()->text()); }

void GridTerminalPane::copySelection() {
    // The view's selection is the one highlighted (the view moves it with
    // the lines it marks, or drops it).
    const std::optional<grid::GridPoint> start = view_->selectionStart(), end = view_->selectionEnd();
    if (!start || !end) return;
    // Scrolled back, the highlight marks the reader's picture, whose line
    // numbers the server's move away from with every line of output: the
    // text is taken from the lines shown. Everything (select all) and a
    // selection on the live screen are the server's to give.
    if (model_->pinned() && start->line != std::numeric_limits<std::int32_t>::min()) {
        const QString text = model_->textBetween(start->line, start->column, end->line, end->column);
        if (text.isEmpty()) return;
        QGuiApplication::clipboard()->setText(text);
        session_->toast(texts().pick("%1 文字をコピーしました", "Copied %1 characters").arg(text.size()));
        return;
    }
    session_->client().requestCopyRange(start->line, start->column, end->line, end->column);
}

void GridTerminalPane::selectAll() {
    // From the oldest history line the server holds: it moves a point past
    // it to its first cell.
    const grid::GridPoint start{std::numeric_limits<std::int32_t>::min(), 0};
    const grid::GridPoint end{model_->rows() - 1, std::max(0, model_->columns() - 1)};
    view_->setSelection(start, end);
}

void GridTerminalPane::openSearch() {
    searchOpen_ = true;
    session_->header()->setSearchShown(true);
    searchBar_->show();
    searchBar_->focusField();
}

void GridTerminalPane::closeSearch() {
    searchOpen_ = false;
    session_->header()->setSearchShown(false);
    searchBar_->hide();
    view_->setFocus(Qt::OtherFocusReason);
}

void GridTerminalPane::runSearch(const QString& query) {
    searchBar_->setQuery(query);
    query_ = query;
    searchRefresh_->stop();
    // The first answer to a new query shows its nearest hit.
    historyMatches_.clear();
    current_ = -1;
    if (query.isEmpty()) {
        historyMatches_.clear();
        matches_.clear();
        current_ = -1;
        view_->setMatches({}, -1);
        searchBar_->setHits(0, -1);
        return;
    }
    sendSearch();
}

void GridTerminalPane::sendSearch() {
    if (query_.isEmpty()) return;
    searches_.push_back({model_->historyGeneration(), query_});
    session_->client().search(query_);
}

void GridTerminalPane::onSearchResult(const QList<net::SearchMatch>& matches) {
    if (searches_.empty()) return;
    const PendingSearch asked = searches_.front();
    searches_.pop_front();
    // A newer query is on its way; its answer counts.
    if (asked.query != query_) return;
    if (asked.generation != model_->historyGeneration()) {
        // The history moved since: the line numbers are not those of now.
        if (!searchRefresh_->isActive()) searchRefresh_->start();
        return;
    }
    std::vector<grid::GridMatch> history;
    history.reserve(static_cast<std::size_t>(matches.size()));
    for (const net::SearchMatch& m : matches)
        if (m.line < 0)
            history.push_back({static_cast<std::int32_t>(m.line), static_cast<int>(m.start), static_cast<int>(m.end)});
    const bool first = historyMatches_.empty() && current_ < 0;
    showMatches(std::move(history), first);
}

void GridTerminalPane::showMatches(std::vector<grid::GridMatch> history, bool reveal) {
    historyMatches_ = std::move(history);
    matchesGeneration_ = model_->historyGeneration();
    // The screen, bottom line first, is searched here; the server's hits
    // go on from the line above it to the oldest.
    matches_.clear();
    if (!query_.isEmpty()) {
        const QByteArray query = query_.toUtf8();
        const std::string_view q(query.constData(), static_cast<std::size_t>(query.size()));
        const auto& screen = model_->screen();
        for (std::size_t y = screen.size(); y-- > 0;) {
            const auto found = grid::findInLine(screen[y], static_cast<std::int32_t>(y), q);
            matches_.insert(matches_.end(), found.begin(), found.end());
        }
    }
    matches_.insert(matches_.end(), historyMatches_.begin(), historyMatches_.end());
    const int count = static_cast<int>(matches_.size());
    if (count == 0)
        current_ = -1;
    else if (reveal || current_ < 0 || current_ >= count)
        current_ = 0;
    view_->setMatches(matches_, current_);
    searchBar_->setHits(count, current_);
    if (reveal) revealCurrent();
}

void GridTerminalPane::revealCurrent() {
    if (current_ < 0 || current_ >= static_cast<int>(matches_.size())) return;
    view_->setMatches(matches_, current_);
    searchBar_->setHits(static_cast<int>(matches_.size()), current_);
    const std::int32_t line = matches_[static_cast<std::size_t>(current_)].line;
    if (line >= 0 && view_->topLine() == 0) return;
    view_->revealLine(line);
}

void GridTerminalPane::nextMatch() {
    const int count = static_cast<int>(matches_.size());
    if (count == 0) return;
    current_ = (current_ + 1) % count;
    revealCurrent();
}

void GridTerminalPane::previousMatch() {
    const int count = static_cast<int>(matches_.size());
    if (count == 0) return;
    current_ = (current_ + count - 1) % count;
    revealCurrent();
}

void GridTerminalPane::onTap(grid::GridPoint cell, Qt::KeyboardModifiers modifiers) {
    view_->setFocus(Qt::MouseFocusReason);
    // Links open with Ctrl+click, as in terminals on Linux: a plain click
    // only focuses.
    if (!(modifiers & Qt::ControlModifier)) return;
    const grid::GridLine* line = model_->line(cell.line);
    if (!line) return;
    QString text;
    int position = 0;
    for (std::size_t c = 0; c < line->cells.size(); ++c) {
        if (static_cast<int>(c) == cell.column) position = static_cast<int>(text.size());
        text += QString::fromUtf8(line->cells[c].text.data(), static_cast<qsizetype>(line->cells[c].text.size()));
    }
    const std::optional<QString> link = terminalLinkAt(text, position);
    if (!link) return;
    if (link->startsWith(QLatin1String("http://")) || link->startsWith(QLatin1String("https://"))) {
        const QUrl url(*link, QUrl::StrictMode);
        if (!url.isValid() || !QDesktopServices::openUrl(url))
            session_->setStatus([link = *link] { return texts().pick("開けません: ", "Could not open: ") + link; });
        return;
    }
    // Never opened here as a local file: the screens read it through the server.
    if (session_->config().onOpenFile) session_->config().onOpenFile(*link);
}

void GridTerminalPane::showContextMenu(const QPoint& at) {
    QList<widgets::ContextMenuAction> actions;
    actions.append({texts().pick("コピー", "Copy"), view_->selectionStart()
                                                        ? std::function<void()>([this] { copySelection(); })
                                                        : std::function<void()>()});
    actions.append({texts().pick("貼り付け", "Paste"), [this] { paste(); }});
    actions.append({texts().pick("検索", "Search"), [this] { openSearch(); }});
    widgets::showContextActions(this, view_->mapToGlobal(at), actions);
}

}  // namespace vk::panes
