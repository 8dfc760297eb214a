#include "panes/terminal_pane.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include <QtCore/QElapsedTimer>
#include <QtCore/QStringDecoder>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QKeySequence>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "input/paste_policy.h"
#include "l10n/app_localizations.h"
#include "net/server_client.h"
#include "net/server_msg.h"
#include "panes/buffer_text.h"
#include "panes/pane_header.h"
#include "panes/pane_notices.h"
#include "panes/pane_session.h"
#include "panes/terminal_drop_target.h"
#include "panes/terminal_link.h"
#include "panes/terminal_search_bar.h"
#include "platform/shortcut_policy.h"
#include "terminal/core/buffer.h"
#include "terminal/core/buffer_line.h"
#include "terminal/core/terminal.h"
#include "terminal/view/terminal_controller.h"
#include "terminal/view/terminal_view.h"
#include "theme/terminal_themes.h"
#include "widgets/context_menu.h"

namespace vk::panes {
namespace {

using terminal::CellOffset;

constexpr int kPadding = 8;
// The longest the pane feeds output to the emulator before the event loop
// turns, and the most it feeds in one write. A slice is kept well inside the
// time the scheduler gives a thread at once on a machine with more to run
// than cores, so that the slice, and the frame painted in a turn of its own,
// seldom lose their core half-way. A write is small enough that even the
// first lines of the scrollback, each a new allocation, cost little.
constexpr qint64 kFeedSliceNs = 1'000'000;
constexpr std::size_t kFeedChunk = 16 * 1024;
// While the feed is paced the view paints at most this often: a paint of a
// large window costs a few times a slice, and a thread starved of its core
// waits for it again after each burst of work.
constexpr int kPacedFrameMs = 50;
// How far a link may reach over soft-wrapped lines around the tapped one.
constexpr int kLinkLinesBack = 15;
constexpr int kLinkLinesTotal = 31;

const l10n::AppLocalizations& texts() { return l10n::appL10n(); }

// Bytes that may begin a control sequence: ESC, and the lead byte of the
// 8-bit controls (U+0080 to U+009F) and of the rest of Latin-1, which only
// makes some pieces shorter than they need be.
constexpr char kEscape = '\x1b';
constexpr char kC1Lead = '\xc2';

const char* find(const char* from, const char* end, char c) {
    const void* at = std::memchr(from, c, static_cast<std::size_t>(end - from));
    return at ? static_cast<const char*>(at) : end;
}

// Where the run from `from` to `end` holds more control sequences than one
// write takes: at the introducer of the first one too many, or `end`.
std::size_t sequenceLimit(std::string_view bytes, std::size_t from, std::size_t end) {
    const char* const begin = bytes.data();
    const char* const stop = begin + end;
    const char* escape = find(begin + from, stop, kEscape);
    const char* c1 = find(begin + from, stop, kC1Lead);
    for (int seen = 0;;) {
        const char* next = std::min(escape, c1);
        if (next == stop) return end;
        if (++seen > TerminalPane::kMostSequencesPerWrite) return static_cast<std::size_t>(next - begin);
        if (next == escape)
            escape = find(escape + 1, stop, kEscape);
        else
            c1 = find(c1 + 1, stop, kC1Lead);
    }
}

// Where the piece fed from `from` ends: after at most kFeedChunk bytes and
// TerminalPane::kMostSequencesPerWrite control sequences, and not within a
// UTF-8 sequence (before the lead byte of one that does not fit). Text costs
// the emulator little a byte, but one short sequence may clear or fill the
// whole screen or reset the scrollback: counting them keeps every write
// short, so the slice's clock is read often enough whatever comes.
std::size_t chunkEnd(std::string_view bytes, std::size_t from) {
    const std::size_t most = std::min(bytes.size(), from + kFeedChunk);
    const std::size_t end = sequenceLimit(bytes, from, most);
    if (end < most || end == bytes.size()) return end;
    std::size_t back = end;
    while (back > from && end - back < 4 && (static_cast<unsigned char>(bytes[back]) & 0xC0) == 0x80) --back;
    return back > from ? back : end;
}

}  // namespace

TerminalPane::TerminalPane(Config config, QWidget* parent)
    : SessionPane(std::move(config), PaneSession::Options{.toastMs = kToastMs}, parent),
      pacer_(kFeedSliceNs, PaceClock::given(session_->config().paceClock)) {
    buildHeader();
    searchBar_ = new TerminalSearchBar(
        TerminalSearchBar::Callbacks{
            .queryChanged = [this](const QString& q) { runSearch(q); },
            .next = [this] { gotoHit(+1); },
            .previous = [this] { gotoHit(-1); },
            .close = [this] { closeSearch(); },
        },
        this);
    searchBar_->hide();
    session_->column()->addWidget(searchBar_);

    controller_ = new terminal::view::TerminalController(this);
    view_ = new terminal::view::TerminalView;
    applyLook();
    view_->setPadding(kPadding);
    view_->setController(controller_);
    view_->setReadOnly(false);
    view_->installEventFilter(this);
    connect(view_, &terminal::view::TerminalView::tapUp, this,
            [this](const QPointF&, CellOffset cell) { onTapUp(cell); });
    connect(view_, &terminal::view::TerminalView::secondaryTapUp, this,
            [this](const QPointF& global, CellOffset) { showContextMenu(global); });
    session_->setView(view_, [this](const QString& text) { pasteText(text); });

    connect(&session_->client(), &net::ServerClient::outputBytes, this, &TerminalPane::onOutput);
    connect(session_.get(), &PaneSession::attached, this, &TerminalPane::onAttached);
    connect(session_.get(), &PaneSession::lost, this, &TerminalPane::onSessionLost);
    connect(session_.get(), &PaneSession::exited, this, [this](const net::ExitMsg& msg) {
        session_->setStatus(
            [msg] {
                return texts().pick("プロセス終了（", "Process exited (") + exitCause(msg) + texts().pick("）", ")");
            },
            PaneSession::StatusEnds::NextState);
    });

    // The next slice of output, after the event loop turned (and after a
    // pause when the machine is short of cores).
    drain_ = new QTimer(this);
    drain_->setSingleShot(true);
    drain_->setInterval(0);
    connect(drain_, &QTimer::timeout, this, &TerminalPane::drainOutput);

    terminal_ = std::make_shared<terminal::Terminal>(kScrollbackLines);
    terminal_->setHost(this);
    view_->setTerminal(terminal_);
}

TerminalPane::~TerminalPane() {
    view_->removeEventFilter(this);
    // The search hits hold anchors in the terminal's lines.
    hits_.clear();
    TerminalDropTarget* frame = endSession();
    // The view goes before the terminal it draws.
    delete frame;
    view_ = nullptr;
    if (terminal_) terminal_->setHost(nullptr);
}

PaneHeader* TerminalPane::header() const { return session_->header(); }

void TerminalPane::buildHeader() {
    session_->header()->addTerminalTools([this] { openSearch(); }, [this] { closeSearch(); },
                                         [this] { copySelection(); });
}

void TerminalPane::toProgram(std::string_view text) {
    // Answers to the program's past are not sent: it asked long ago.
    if (muted_) return;
    session_->client().send(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

void TerminalPane::sizeChanging(int columns, int rows, int, int) { onTerminalResize(columns, rows); }

void TerminalPane::replaceTerminal(std::function<QString()> status, int columns, int rows) {
    auto fresh = std::make_shared<terminal::Terminal>(kScrollbackLines);
    if (columns > 0 && rows > 0) fresh->resize(columns, rows);
    fresh->setHost(this);
    controller_->clearSelection();
    hits_.clear();
    current_ = -1;
    // What was waiting belongs to the old screen, which the replay replaces.
    pending_.clear();
    pendingBytes_ = 0;
    const std::shared_ptr<terminal::Terminal> old = std::exchange(terminal_, fresh);
    old->setHost(nullptr);
    session_->setStatus(std::move(status));
    showHits();
    view_->setTerminal(terminal_);
}

void TerminalPane::focusView() { view_->setFocus(Qt::OtherFocusReason); }

void TerminalPane::showEvent(QShowEvent* event) {
    SessionPane::showEvent(event);
    if (shownOnce_) return;
    shownOnce_ = true;
    // After the first frame, when the view is laid out.
    QTimer::singleShot(0, this, [this] {
        if (session_->active()) view_->setFocus(Qt::OtherFocusReason);
    });
}

void TerminalPane::onTerminalResize(int columns, int rows) {
    // Before its session starts the emulator never goes below one cell: the
    // view tells whether it really has room for one.
    if (!session_->started()) {
        const std::optional<terminal::view::TerminalSize> cells = view_ ? view_->sizeInCells() : std::nullopt;
        if (!cells || cells->columns <= 0 || cells->rows <= 0) return;
    }
    session_->sizeKnown(columns, rows);
}

void TerminalPane::onOutput(const QByteArray& bytes) {
    // The emulator decodes UTF-8 itself, a character cut between messages
    // included: the bytes are kept as they came, shared, not copied.
    Piece piece{bytes, std::exchange(replayNext_, false)};
    pendingBytes_ += piece.bytes.size();
    receivedBytes_ += piece.bytes.size();
    pending_.push_back(std::move(piece));
    if (!drain_->isActive()) drain_->start();
}

void TerminalPane::drainOutput() {
    // A frame ready to be painted goes first, once: feeding and painting in
    // one turn of the loop would be one piece of work as long as both.
    if (view_->frameDue() && !yieldedToFrame_) {
        yieldedToFrame_ = true;
        drain_->setInterval(0);
        drain_->start();
        return;
    }
    yieldedToFrame_ = false;
    drain_->setInterval(0);
    pacer_.startSlice();
    while (!pending_.empty()) {
        Piece& piece = pending_.front();
        const std::string_view bytes(piece.bytes.constData(), static_cast<std::size_t>(piece.bytes.size()));
        const std::size_t from = piece.done;
        const std::size_t end = chunkEnd(bytes, from);
        const bool replay = piece.replay;
        piece.done = end;
        pendingBytes_ -= end - from;
        if (piece.done == bytes.size()) {
            // Kept alive while it is written: the deque may change meanwhile.
            const QByteArray whole = std::move(piece.bytes);
            pending_.pop_front();
            feed(bytes.substr(from, end - from), replay);
        } else {
            feed(bytes.substr(from, end - from), replay);
        }
        if (!pending_.empty() && pacer_.sliceOver()) {
            drain_->setInterval(pacer_.endSlice());
            drain_->start();
            paceFrames();
            return;
        }
    }
    paceFrames();
}

void TerminalPane::paceFrames() {
    view_->setFrameIntervalMs(pacer_.pacing() ? kPacedFrameMs : terminal::view::TerminalView::kFrameIntervalMs);
}

void TerminalPane::feed(std::string_view bytes, bool replay) {
    // The emulator answers the program's queries itself, in order, through
    // toProgram.
    muted_ = replay;
    writeToTerminal(bytes);
    muted_ = false;
}

void TerminalPane::writeToTerminal(std::string_view bytes) {
    if (bytes.empty()) return;
    // The host side may replace the emulator; this one lives to the end of its write.
    const std::shared_ptr<terminal::Terminal> t = terminal_;
    t->write(bytes);
}

void TerminalPane::onAttached(const net::AttachedMsg& msg, bool created) {
    if (msg.truncated)
        replaceTerminal(
            [] {
                return texts().pick("履歴が途切れたため画面を再構築しました",
                                    "Rebuilt the screen because the history was cut off");
            },
            static_cast<int>(msg.cols), static_cast<int>(msg.rows));
    if (msg.truncated) session_->statusEnds(PaneSession::StatusEnds::LiveOutput);
    // A new session's first output is the program starting, waiting for its
    // answers; any other replay is the past.
    replayNext_ = msg.replayBytes > 0 && !created;
}

void TerminalPane::onSessionLost() {
    replaceTerminal(
        [] {
            return texts().pick("サーバーが再起動しました。セッションを作り直します",
                                "The server restarted. Recreating the session");
        },
        session_->columns(), session_->rows());
}

void TerminalPane::clipboardStore(std::string_view base64) {
    // A clipboard load replayed from the past is not loaded again.
    if (muted_) return;
    const QByteArray encoded(base64.data(), static_cast<qsizetype>(base64.size()));
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return;
    const QString text = QString::fromUtf8(*decoded);
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

QString TerminalPane::toastText() const { return session_->toastText(); }

bool TerminalPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched != view_) return SessionPane::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonRelease:
            releaseModifiers_ = static_cast<QMouseEvent*>(event)->modifiers();
            break;
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            // Copy and paste are the pane's: copy joins wrapped lines, and a
            // paste is cleaned before it reaches the program.
            switch (platform::shortcutFor(*key)) {
                case platform::ShortcutAction::Copy: copySelection(); return true;
                case platform::ShortcutAction::Paste: pasteClipboard(); return true;
                case platform::ShortcutAction::Search: openSearch(); return true;
                case platform::ShortcutAction::SelectAll:
                case platform::ShortcutAction::None: break;
            }
            // Escape alone is the program's.
            if (key->key() == Qt::Key_Escape && (key->modifiers() & Qt::ControlModifier) && searchOpen_) {
                closeSearch();
                return true;
            }
            break;
        }
        default: break;
    }
    return SessionPane::eventFilter(watched, event);
}

void TerminalPane::applySettings(const config::AppConfig& settings) {
    // The session and its server stay; only how the terminal looks follows.
    session_->takeLook(settings);
    applyLook();
}

void TerminalPane::applyLook() {
    const TerminalLook& look = session_->config().look;
    const theme::TerminalThemePreset& preset = theme::terminalThemeById(look.terminalThemeId);
    const QString family = look.family();
    view_->setTerminalStyle(terminal::view::TerminalStyle{look.fontSize, look.lineHeight, family,
                                                          preset.toGridTheme(family).fallbackFamilies});
    view_->setTheme(preset.colors);
}

std::optional<QString> TerminalPane::selectedText() const {
    const std::optional<terminal::BufferRangeLine> selection = controller_->selection();
    if (!selection) return std::nullopt;
    return rangeText(terminal_->buffer(), *selection);
}

void TerminalPane::copySelection() {
    const std::optional<QString> text = selectedText();
    if (!text || text->isEmpty()) {
        session_->toast(texts().pick("選択範囲がありません", "Nothing is selected"));
        return;
    }
    QGuiApplication::clipboard()->setText(*text);
    session_->toast(texts().pick("%1 文字をコピーしました", "Copied %1 characters").arg(text->size()));
}

void TerminalPane::pasteClipboard() { pasteText(QGuiApplication::clipboard()->text()); }

void TerminalPane::pasteText(const QString& text) {
    if (text.isEmpty()) return;
    view_->setFocus(Qt::OtherFocusReason);
    const QByteArray bytes = input::pasteBytes(text, terminal_->bracketedPasteMode());
    if (bytes.isEmpty()) return;
    controller_->clearSelection();
    view_->scrollToBottom();
    session_->client().send(bytes);
}

std::optional<QString> TerminalPane::linkAt(CellOffset cell) const {
    const terminal::LineRing& lines = terminal_->buffer().lines();
    const int y = cell.y;
    if (y < 0 || y >= lines.length()) return std::nullopt;
    int s = y;
    while (s > 0 && lines[s].isWrapped() && y - s <= kLinkLinesBack) --s;
    int e = y;
    while (e + 1 < lines.length() && lines[e + 1].isWrapped() && e - s <= kLinkLinesTotal) ++e;
    QString text;
    int position = 0;
    for (int i = s; i <= e; ++i) {
        if (i == y) {
            // The second half of a wide character points at the character.
            int x = std::clamp(cell.x, 0, lines[i].length());
            if (x > 0 && x < lines[i].length() && lines[i].getCodePoint(x) == 0 && lines[i].getWidth(x - 1) == 2) --x;
            position = static_cast<int>(text.size() + lineText(lines[i], 0, x).size());
        }
        text += lineText(lines[i]);
    }
    return terminalLinkAt(text, position);
}

void TerminalPane::openLink(const QString& link) {
    const bool web = link.startsWith(QLatin1String("http://")) || link.startsWith(QLatin1String("https://"));
    if (web) {
        const QUrl url(link, QUrl::StrictMode);
        if (!url.isValid() || !QDesktopServices::openUrl(url))
            session_->toast(texts().pick("開けません: ", "Could not open: ") + link);
        return;
    }
    // A path from the program's output names a file on the server: it is
    // read through the server, never opened here.
    if (!session_->config().onOpenFile) {
        session_->toast(texts().pick("開けません: ", "Could not open: ") + link);
        return;
    }
    session_->config().onOpenFile(withoutLineSuffix(link));
}

void TerminalPane::onTapUp(CellOffset cell) {
    // Links open with Ctrl+click, as in terminals on Linux: a plain click
    // selects and goes to the program.
    if (!(releaseModifiers_ & Qt::ControlModifier)) return;
    if (const std::optional<QString> link = linkAt(cell)) openLink(*link);
}

void TerminalPane::showContextMenu(const QPointF& globalPosition) {
    const std::optional<QString> selected = selectedText();
    QList<widgets::ContextMenuAction> actions;
    actions.append({texts().pick("コピー", "Copy"), selected && !selected->isEmpty()
                                                        ? std::function<void()>([this] { copySelection(); })
                                                        : std::function<void()>()});
    actions.append({texts().pick("貼り付け", "Paste"), [this] { pasteClipboard(); }});
    actions.append({texts().pick("検索", "Search"), [this] { openSearch(); }});
    widgets::showContextActions(this, globalPosition.toPoint(), actions);
}

void TerminalPane::openSearch() {
    searchOpen_ = true;
    session_->header()->setSearchShown(true);
    if (searchBar_->isVisible())
        searchBar_->focusField();
    else
        searchBar_->show();
}

void TerminalPane::closeSearch() {
    searchOpen_ = false;
    session_->header()->setSearchShown(false);
    searchBar_->hide();
    view_->setFocus(Qt::OtherFocusReason);
}

void TerminalPane::runSearch(const QString& query) {
    searchBar_->setQuery(query);
    hits_.clear();
    current_ = -1;
    if (!query.isEmpty()) {
        terminal::Buffer& buffer = terminal_->buffer();
        const terminal::LineRing& lines = buffer.lines();
        for (int y = 0; y < lines.length(); ++y)
            if (lineText(lines[y]).contains(query, Qt::CaseSensitive)) hits_.push_back(buffer.createAnchor(0, y));
    }
    if (!hits_.empty()) current_ = 0;
    showHits();
    if (current_ >= 0) scrollToLine(hits_.front()->y());
}

void TerminalPane::gotoHit(int step) {
    // Hits whose lines left the scrollback are gone; the others kept their
    // place on their lines.
    const auto gone = [](const std::shared_ptr<terminal::CellAnchor>& a) { return !a->attached(); };
    int i = current_;
    if (i >= 0 && i < static_cast<int>(hits_.size())) {
        const int goneBefore = static_cast<int>(std::count_if(hits_.begin(), hits_.begin() + i, gone));
        // From a hit that is gone itself, the next one is where it was.
        const bool currentGone = gone(hits_[static_cast<std::size_t>(i)]);
        i = i - goneBefore + (currentGone && step > 0 ? step - 1 : step);
    } else {
        i = step > 0 ? 0 : -1;
    }
    hits_.erase(std::remove_if(hits_.begin(), hits_.end(), gone), hits_.end());
    if (hits_.empty()) {
        current_ = -1;
        showHits();
        return;
    }
    const int count = static_cast<int>(hits_.size());
    if (i < 0) i = count - 1;
    if (i >= count) i = 0;
    current_ = i;
    showHits();
    scrollToLine(hits_[static_cast<std::size_t>(i)]->y());
}

std::vector<int> TerminalPane::hits() const {
    std::vector<int> out;
    for (const auto& a : hits_)
        if (a->attached()) out.push_back(a->y());
    return out;
}

void TerminalPane::showHits() { searchBar_->setHits(static_cast<int>(hits_.size()), current_); }

void TerminalPane::scrollToLine(int line) {
    // The line becomes the bottom line of the view, measured in the view's
    // own line height inside its padding.
    const double viewport = std::max(0, view_->height() - 2 * view_->padding());
    const double offset = (line + 1) * view_->lineHeight() - viewport;
    view_->jumpTo(std::clamp(offset, 0.0, view_->maxScrollExtent()));
}

}  // namespace vk::panes
