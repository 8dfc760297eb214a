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
#include "grid/grid_input.h"
#include "grid/grid_model.h"
#include "grid/grid_view.h"
#include "l10n/app_localizations.h"
#include "net/server_client.h"
#include "net/server_msg.h"
#include "panes/pane_header.h"
#include "panes/pane_notices.h"
#include "panes/terminal_drop_target.h"
#include "panes/terminal_link.h"
#include "panes/terminal_search_bar.h"
#include "platform/app_resume.h"
#include "platform/shortcut_policy.h"
#include "widgets/context_menu.h"
#include "widgets/toast.h"
#include "wire/terminal_modes.h"

namespace vk::panes {
namespace {

constexpr int kToastMs = 1000;
// A search answered after the screen changed is asked again, this long
// after, so that a busy screen is not searched on every frame.
constexpr int kSearchRefreshMs = 250;
// The longest the pane applies frames before the event loop turns.
constexpr int kFrameSliceMs = 8;

const l10n::AppLocalizations& texts() { return l10n::appL10n(); }

}  // namespace

namespace {

theme::GridTheme gridTheme(const config::AppConfig& settings) {
    return theme::terminalThemeById(settings.terminalThemeId)
        .toGridTheme(settings.fontFamily.isEmpty() ? QStringLiteral("Menlo") : settings.fontFamily);
}

}  // namespace

GridTerminalPane::GridTerminalPane(Config config, QWidget* parent)
    : TerminalPaneBase(parent),
      config_(std::move(config)),
      theme_(gridTheme(config_.settings)),
      model_(std::make_unique<grid::GridModel>()),
      sessionId_(config_.sessionId) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader();

    searchBar_ = new TerminalSearchBar(
        TerminalSearchBar::Callbacks{
            .queryChanged = [this](const QString& q) { runSearch(q); },
            .next = [this] { nextMatch(); },
            .previous = [this] { previousMatch(); },
            .close = [this] { closeSearch(); },
        },
        this);
    searchBar_->hide();
    column->addWidget(searchBar_);

    view_ = new grid::GridView(model_.get(), measureCells(), theme_);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, &GridTerminalPane::showContextMenu);
    connect(view_, &grid::GridView::gridResized, this, &GridTerminalPane::onResize);
    connect(view_, &grid::GridView::historyWanted, this,
            [this](std::int32_t from, int lines) { client_->requestScrollback(from, lines); });
    connect(view_, &grid::GridView::tapped, this, &GridTerminalPane::onTap);
    connect(view_, &grid::GridView::keyPressed, this, [this](QKeyEvent* e) {
        if (handleKey(e)) e->accept();
    });
    connect(view_, &grid::GridView::textCommitted, this, [this](const QString& text) { send(text.toUtf8()); });
    dropTarget_ = new TerminalDropTarget(view_, [this](const QString& text) { pasteText(text); }, this);
    column->addWidget(dropTarget_, 1);

    toast_ = new widgets::Toast(this, {.shownMs = kToastMs, .width = kPaneToastWidth});
    resize_ = new SessionResize([this](int columns, int rows) { client_->resize(columns, rows); }, this);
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

    net::ServerClient::Options options;
    options.wsUrl = config_.settings.wsUrl();
    options.token = config_.settings.token;
    options.wantGrid = true;
    client_ = std::make_unique<net::ServerClient>(std::move(options));
    connect(client_.get(), &net::ServerClient::frame, this, &GridTerminalPane::onFrame);
    connect(client_.get(), &net::ServerClient::clipboard, this, [](const net::ClipboardMsg& m) {
        if (!m.text.isEmpty()) QGuiApplication::clipboard()->setText(m.text);
    });
    connect(client_.get(), &net::ServerClient::clipboardData, this, [this](const net::ClipboardDataMsg& m) {
        if (m.text.isEmpty()) return;
        QGuiApplication::clipboard()->setText(m.text);
        showToast(texts().pick("%1 文字をコピーしました", "Copied %1 characters").arg(m.text.size()));
    });
    connect(client_.get(), &net::ServerClient::searchResult, this,
            [this](const QList<net::SearchMatch>& matches, bool) { onSearchResult(matches); });
    connect(client_.get(), &net::ServerClient::stateChanged, this, &GridTerminalPane::onStateChanged);
    connect(client_.get(), &net::ServerClient::attached, this, &GridTerminalPane::onAttached);
    connect(client_.get(), &net::ServerClient::exited, this, &GridTerminalPane::onExit);
    connect(client_.get(), &net::ServerClient::errorReceived, this, &GridTerminalPane::onError);
    connect(client_.get(), &net::ServerClient::sessionLost, this, &GridTerminalPane::onSessionLost);
    connect(client_.get(), &net::ServerClient::sessionGone, this,
            [this] { setStatus([] { return sessionGoneNotice(); }); });
    // Only a started pane has a connection to bring back.
    platform::onApplicationResume(this, [this] {
        if (started_) client_->reconnectNow();
    });
    focusAfterFrame_ = config_.isActive;
    updateHeader();
    updateDropTarget();
}

GridTerminalPane::~GridTerminalPane() {
    // The view reads the model while it goes.
    delete dropTarget_;
    dropTarget_ = nullptr;
    view_ = nullptr;
}

void GridTerminalPane::buildHeader() {
    header_ = new PaneHeader(config_.paneLabel, config_.onClosePane, this);
    static_cast<QVBoxLayout*>(layout())->addWidget(header_);
}

void GridTerminalPane::updateHeader() {
    header_->setFocused(config_.paneFocused);
    header_->setStatus(status_);
    header_->setState(state_);
}

void GridTerminalPane::updateDropTarget() {
    dropTarget_->setDropEnabled(config_.isActive && state_ == net::ConnState::Attached);
}

void GridTerminalPane::setActive(bool active) {
    if (config_.isActive == active) return;
    config_.isActive = active;
    updateDropTarget();
    if (!active) return;
    view_->setFocus(Qt::OtherFocusReason);
    QTimer::singleShot(0, this, [this] {
        if (config_.isActive && !started_ && pendingColumns_ > 0 && pendingRows_ > 0)
            startSession(pendingColumns_, pendingRows_);
    });
}

grid::GridCellMetrics GridTerminalPane::measureCells() const {
    const std::optional<QString> family =
        config_.settings.fontFamily.isEmpty() ? std::nullopt : std::optional<QString>(config_.settings.fontFamily);
    return grid::GridCellMetrics::measure(family, devicePixelRatioF(), config_.settings.fontSize,
                                          config_.settings.lineHeight, theme_.fallbackFamilies);
}

void GridTerminalPane::applySettings(const config::AppConfig& settings) {
    // The session and its server stay; only how the grid looks follows (and
    // with new cells, the session's size).
    takeLook(config_.settings, settings);
    theme_ = gridTheme(config_.settings);
    view_->setLook(measureCells(), theme_);
}

void GridTerminalPane::setPaneHeader(const QString& label, std::function<void()> onClose) {
    config_.paneLabel = label;
    config_.onClosePane = onClose;
    header_->setLabel(label);
    header_->setOnClose(std::move(onClose));
}

void GridTerminalPane::setPaneFocused(bool focused) {
    config_.paneFocused = focused;
    updateHeader();
}

void GridTerminalPane::showEvent(QShowEvent* event) {
    TerminalPaneBase::showEvent(event);
    updateHeader();
}

void GridTerminalPane::onResize(int columns, int rows) {
    model_->resizeViewport(columns, rows);
    if (!started_) {
        pendingColumns_ = columns;
        pendingRows_ = rows;
        if (config_.isActive) startSession(columns, rows);
        return;
    }
    resize_->schedule(columns, rows);
}

void GridTerminalPane::startSession(int columns, int rows) {
    started_ = true;
    resize_->setLast(columns, rows);
    client_->resize(columns, rows);
    if (sessionId_) {
        client_->attachSession(*sessionId_);
        return;
    }
    client_->createSession(createMessage(config_, columns, rows));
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
    QElapsedTimer slice;
    slice.start();
    while (!frames_.empty()) {
        const QByteArray bytes = std::move(frames_.front());
        frames_.pop_front();
        const bool drawnOver = lastFull > 0 && (kindOf(bytes) == rows || kindOf(bytes) == scrolledRows);
        if (lastFull > 0) --lastFull;
        if (!drawnOver) applyFrame(bytes);
        if (slice.elapsed() >= kFrameSliceMs && !frames_.empty()) {
            drainQueued_ = true;
            QTimer::singleShot(0, this, &GridTerminalPane::drainFrames);
            return;
        }
    }
}

void GridTerminalPane::applyFrame(const QByteArray& bytes) {
    grid::GridFrame frame;
    try {
        frame = grid::decodeGridFrame(bytes);
    } catch (const grid::GridDecodeException& e) {
        setStatus([message = e.message()] {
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
        if (config_.isActive) view_->setFocus(Qt::OtherFocusReason);
    }
}

void GridTerminalPane::onAttached(const net::AttachedMsg& msg) {
    sessionId_ = msg.sessionId;
    emit sessionChanged(msg.sessionId);
    const int columns = resize_->lastColumns(), rows = resize_->lastRows();
    if (columns > 0 && (msg.cols != columns || msg.rows != rows)) client_->resize(columns, rows);
    if (!msg.isGrid()) {
        setStatus([] {
            return texts().pick("このサーバーはグリッド方式に対応していません",
                                "This server does not support the grid mode");
        });
        return;
    }
    model_->expectHistoryLines(msg.historyLines);
}

void GridTerminalPane::onExit(const net::ExitMsg& msg) {
    setStatus([msg] {
        return texts().pick("プロセスが終了しました（", "Process exited (") + exitCause(msg) + texts().pick("）", ")");
    });
}

void GridTerminalPane::onError(const net::ErrorMsg& msg) {
    if (errorNotice(msg)) setStatus([msg] { return errorNotice(msg).value_or(QString()); });
}

void GridTerminalPane::onSessionLost() {
    setStatus([] {
        return texts().pick("サーバーが再起動しました。セッションを作り直します",
                            "The server restarted. Recreating the session");
    });
    sessionId_.reset();
    view_->clearSelection();
    query_.clear();
    searches_.clear();
    showMatches({}, false);
    client_->createSession(createMessage(config_, resize_->lastColumns(), resize_->lastRows()));
}

void GridTerminalPane::onStateChanged(net::ConnState state) {
    if (goneNoticeEnds(status_, state_, state)) setStatus({});
    state_ = state;
    updateHeader();
    updateDropTarget();
}

void GridTerminalPane::setStatus(std::function<QString()> text) {
    statusText_ = std::move(text);
    status_ = statusText_ ? statusText_() : QString();
    updateHeader();
}

void GridTerminalPane::changeEvent(QEvent* event) {
    TerminalPaneBase::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && statusText_) setStatus(std::move(statusText_));
}

void GridTerminalPane::showToast(const QString& text) { toast_->showMessage(text); }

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
    const bool appCursor = model_->mode() & wire::TerminalModeBits::AppCursor;
    const QByteArray bytes = grid::encodeKey(event->key(), event->modifiers(), event->text(), appCursor);
    if (bytes.isEmpty()) return false;
    send(bytes);
    return true;
}

void GridTerminalPane::send(const QByteArray& bytes) {
    view_->scrollToBottom();
    client_->send(bytes);
}

void GridTerminalPane::pasteText(const QString& text) {
    if (text.isEmpty()) return;
    view_->setFocus(Qt::OtherFocusReason);
    send(grid::pasteBytes(text, model_->mode() & wire::TerminalModeBits::BracketedPaste));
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
        showToast(texts().pick("%1 文字をコピーしました", "Copied %1 characters").arg(text.size()));
        return;
    }
    client_->requestCopyRange(start->line, start->column, end->line, end->column);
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
    searchBar_->show();
    searchBar_->focusField();
}

void GridTerminalPane::closeSearch() {
    searchOpen_ = false;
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
    client_->search(query_);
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
            setStatus([link = *link] { return texts().pick("開けません: ", "Could not open: ") + link; });
        return;
    }
    // Never opened here as a local file: the screens read it through the server.
    if (config_.onOpenFile) config_.onOpenFile(*link);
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
