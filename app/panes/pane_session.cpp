/*
 * Runs a pane's server session from its first known size to its teardown. A start needs an active
 * pane and a size in cells, in either order; start() then attaches to a known id or creates a
 * session, once. From there the client's signals lead: an attach stores the id and corrects the
 * size, a lost session is replaced, a state change reaches the header and the drop target. The
 * header text is kept as a function with a rule for when it ends, and endStatus() acts only on the
 * matching cause.
 */
#include "panes/pane_session.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include "config/server_address.h"
#include "net/server_client.h"
#include "net/server_msg.h"
#include "panes/pane_header.h"
#include "panes/pane_notices.h"
#include "panes/session_resize.h"
#include "panes/terminal_drop_target.h"
#include "platform/app_resume.h"
#include "widgets/toast.h"

namespace vk::panes {
namespace {

net::ServerClient::Options clientOptions(const PaneConfig& config, bool wantGrid) {
    net::ServerClient::Options options;
    // A pane made without a server has nothing to reach: its connection
    // fails and says so in the header.
    if (const net::ServerConnection* server = config.connection) {
        options.wsUrl = config::ServerAddress(server->baseUrl()).wsUrl();
        options.token = server->token();
    }
    options.wantGrid = wantGrid;
    return options;
}

}  // namespace

// Members are initialised in the order of their declaration, and config_ must stay ahead of
// client_, header_ and sessionId_, which are built from it after the parameter has been moved
// away.
PaneSession::PaneSession(PaneConfig config, Options options, QWidget* pane)
    : QObject(pane),
      config_(std::move(config)),
      client_(std::make_unique<net::ServerClient>(clientOptions(config_, options.wantGrid))),
      pane_(pane),
      column_(new QVBoxLayout(pane)),
      header_(new PaneHeader(config_.paneLabel, config_.onClosePane, pane)),
      toast_(new widgets::Toast(pane, {.shownMs = options.toastMs,
                                       .width = kPaneToastWidth,
                                       .keepClear = [this] { return cursorLine(); },
                                       .topInset = PaneHeader::kHeight})),
      resize_(new SessionResize([this](int columns, int rows) { client_->resize(columns, rows); }, this)),
      sessionId_(config_.sessionId) {
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    column_->addWidget(header_);
    header_->setFocused(config_.paneFocused);
    header_->setState(state_);

    connect(client_.get(), &net::ServerClient::stateChanged, this, &PaneSession::onStateChanged);
    connect(client_.get(), &net::ServerClient::attached, this, &PaneSession::onAttached);
    connect(client_.get(), &net::ServerClient::exited, this, &PaneSession::exited);
    // An error without a notice leaves the current text standing. The inner lambda keeps its own
    // copy of msg, because the text may be made again long after this signal.
    connect(client_.get(), &net::ServerClient::errorReceived, this, [this](const net::ErrorMsg& msg) {
        if (errorNotice(msg)) setStatus([msg] { return errorNotice(msg).value_or(QString()); });
    });
    connect(client_.get(), &net::ServerClient::noticeReceived, this,
            [this](const net::NoticeMsg& msg) { setStatus([msg] { return noticeText(msg); }); });
    connect(client_.get(), &net::ServerClient::sessionLost, this, &PaneSession::onSessionLost);
    connect(client_.get(), &net::ServerClient::sessionGone, this,
            [this] { setStatus([] { return sessionGoneNotice(); }); });
    connect(client_.get(), &net::ServerClient::heldInputDropped, this, &PaneSession::onHeldInputDropped);
    // With a replay that ends at 500, output that brings the position to 500 keeps the status, and
    // output that brings it to 501 ends it.
    connect(client_.get(), &net::ServerClient::outputBytes, this, [this] {
        if (statusEnds_ == StatusEnds::LiveOutput && client_->resumePosition() > liveFrom_)
            endStatus(StatusEnds::LiveOutput);
    });
    connect(client_.get(), &net::ServerClient::frame, this, [this] {
        // A grid attach starts with the whole screen; the frame after it is new.
        if (liveFrom_ < 0) {
            // Clears the mark of -1 that onAttached() set, so the next frame counts as live
            // output.
            liveFrom_ = 0;
            return;
        }
        if (statusEnds_ == StatusEnds::LiveOutput) endStatus(StatusEnds::LiveOutput);
    });
    // Only a started pane has a connection to bring back.
    platform::onApplicationResume(this, [this] {
        if (started_) client_->reconnectNow();
    });
    // The header's text is made again in the new language.
    pane_->installEventFilter(this);
}

PaneSession::~PaneSession() {
    // The connection says nothing more as it goes.
    disconnect(client_.get(), nullptr, this, nullptr);
    // The callback in resize_ uses client_, which is destroyed as a member before resize_ goes as
    // a child object.
    resize_->stop();
    pane_->removeEventFilter(this);
    // view_ is a QPointer and reads null if the view went first.
    if (view_) view_->removeEventFilter(this);
    // It asks this session where the cursor is.
    delete toast_;
}

void PaneSession::setView(QWidget* view, std::function<void(const QString&)> paste) {
    view_ = view;
    view->installEventFilter(this);
    dropTarget_ = new TerminalDropTarget(view, std::move(paste), pane_);
    // The stretch of 1 gives the framed view the height that the rows above it leave.
    column_->addWidget(dropTarget_, 1);
    updateDropTarget();
}

int PaneSession::columns() const { return resize_->lastColumns(); }
int PaneSession::rows() const { return resize_->lastRows(); }

bool PaneSession::setActive(bool active) {
    if (config_.isActive == active) return false;
    config_.isActive = active;
    updateDropTarget();
    if (!active) return true;
    // After the caller's turn: the pane may be made active and resized in
    // the same turn, and it starts at the size it has then.
    QTimer::singleShot(0, this, [this] {
        // Both conditions are looked at again, as they may have changed since the call. Without a
        // size the start is left to sizeKnown().
        if (config_.isActive && columns() > 0 && rows() > 0) start();
    });
    return true;
}

void PaneSession::setPaneFocused(bool focused) {
    config_.paneFocused = focused;
    header_->setFocused(focused);
}

void PaneSession::setPaneHeader(const QString& label, std::function<void()> onClose) {
    config_.paneLabel = label;
    config_.onClosePane = onClose;
    header_->setLabel(label);
    header_->setOnClose(std::move(onClose));
}

void PaneSession::takeLook(const config::AppConfig& settings) { config_.look = TerminalLook::of(settings); }

// Before the start a size is recorded for start() to read through columns() and rows(); after it,
// sizes take the debounced path.
void PaneSession::sizeKnown(int columns, int rows) {
    if (started_) {
        resize_->schedule(columns, rows);
        return;
    }
    if (columns <= 0 || rows <= 0) return;
    resize_->setLast(columns, rows);
    // An inactive pane keeps the recorded size until setActive() starts it. startQueued_ limits a
    // turn to one queued start: 80 x 24 followed by 100 x 30 starts once, at 100 x 30.
    if (!config_.isActive || startQueued_) return;
    // After this turn, at the size last known then: a view settles its size
    // in several steps.
    startQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        startQueued_ = false;
        if (config_.isActive) start();
    });
}

void PaneSession::start() {
    if (started_) return;
    started_ = true;
    // attachSession() is given just the id, so the client is told the size beforehand.
    client_->resize(columns(), rows());
    if (sessionId_) {
        client_->attachSession(*sessionId_);
        return;
    }
    create(columns(), rows());
}

void PaneSession::create(int columns, int rows) {
    // Stays set until the next attach, where onAttached() passes it on as the created flag.
    creating_ = true;
    client_->createSession(createMessage(config_, columns, rows));
}

void PaneSession::onAttached(const net::AttachedMsg& msg) {
    // A raw replay ends at seq; a grid attach's first frame is the screen.
    liveFrom_ = msg.isGrid() ? -1 : msg.seq;
    endStatus(StatusEnds::NextState);
    sessionId_ = msg.sessionId;
    // The id is stored before the signal, so a listener that calls sessionId() gets the new one.
    emit sessionChanged(msg.sessionId);
    // Someone else may have sized the session meanwhile.
    if (columns() > 0 && (msg.cols != columns() || msg.rows != rows())) client_->resize(columns(), rows());
    // Reads and clears the flag in one step, so a later attach after a reconnect reports created
    // as false.
    emit attached(msg, std::exchange(creating_, false));
}

// The screen hears lost() before a replacement is asked for. The id is then empty until
// onAttached() stores the new one.
void PaneSession::onSessionLost() {
    emit lost();
    sessionId_.reset();
    create(columns(), rows());
}

void PaneSession::onStateChanged(net::ConnState state) {
    // Both checks need the previous state, so they come before state_ is overwritten. A repeated
    // state does not end a NextState text.
    if (goneNoticeEnds(status_, state_, state)) setStatus({});
    if (state != state_) endStatus(StatusEnds::NextState);
    state_ = state;
    header_->setState(state);
    updateDropTarget();
}

// Called whenever the active flag or the connection state changes, and once from setView(), before
// which there is no target to switch.
void PaneSession::updateDropTarget() {
    if (dropTarget_) dropTarget_->setDropEnabled(config_.isActive && state_ == net::ConnState::Attached);
}

// A second drop builds on beforeNotice_ and not on the joined text, so notices do not pile up.
// With "A" in the header, the first drop shows "A · notice", another shows "A · new notice", and
// the next key brings "A" back.
void PaneSession::onHeldInputDropped(net::HeldInputDrop why) {
    // Joins what the header says (a lost session's own notice, say) and
    // goes at the next key typed once attached, leaving that text.
    std::function<QString()> before =
        statusEnds_ == StatusEnds::NextKey ? beforeNotice_ : std::function<QString()>(statusText_);
    setStatus(
        [before, why] {
            const QString notice = heldInputNotice(why);
            const QString shown = before ? before() : QString();
            return shown.isEmpty() ? notice : shown + QStringLiteral(" · ") + notice;
        },
        StatusEnds::NextKey);
    // The lambda holds its own copy, so this one can be moved; endStatus() takes it to restore the
    // earlier text.
    beforeNotice_ = std::move(before);
}

// A text with another ending is left alone. An earlier text that comes back is set with Stays, so
// it remains until something replaces it.
void PaneSession::endStatus(StatusEnds cause) {
    if (statusEnds_ != cause || !statusText_) return;
    setStatus(cause == StatusEnds::NextKey ? std::exchange(beforeNotice_, {}) : std::function<QString()>());
}

void PaneSession::setStatus(std::function<QString()> text, StatusEnds ends) {
    statusEnds_ = ends;
    if (ends != StatusEnds::NextKey) beforeNotice_ = {};
    statusText_ = std::move(text);
    // The finished string is kept, so status() and goneNoticeEnds() work on what the header was
    // given without calling the function again.
    status_ = statusText_ ? statusText_() : QString();
    header_->setStatus(status_);
}

void PaneSession::toast(const QString& text) { toast_->showMessage(text); }

// Empty when the view is missing, hidden or reports no valid cursor. A cursor at y 40, 16 high, in
// a view that begins 34 below the pane's top gives a strip from y 74, 16 high and as wide as the
// pane.
QRect PaneSession::cursorLine() const {
    if (!view_ || !view_->isVisible()) return {};
    const QRect cursor = view_->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    if (!cursor.isValid()) return {};
    // The whole line, as the pane shows it: the prompt and what is typed.
    const QPoint top = view_->mapTo(pane_, QPoint(0, cursor.top()));
    return {0, top.y(), pane_->width(), cursor.height()};
}

QString PaneSession::toastText() const { return toast_->shownMessage(); }

bool PaneSession::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pane_ && event->type() == QEvent::LanguageChange && statusText_) {
        // Saved across the call, since setStatus() empties beforeNotice_ for endings other than
        // NextKey.
        const std::function<QString()> before = beforeNotice_;
        // The function moves into the parameter and back into statusText_, and is then called in
        // the new language.
        setStatus(std::move(statusText_), statusEnds_);
        beforeNotice_ = before;
    }
    if (watched == view_ && event->type() == QEvent::KeyPress && state_ == net::ConnState::Attached)
        endStatus(StatusEnds::NextKey);
    // The base class returns false, so a key press that ended a notice still reaches the view.
    return QObject::eventFilter(watched, event);
}

// The session is a child of this pane and is also held by session_. The member is destroyed first
// and leaves the child list, so it is deleted once.
SessionPane::SessionPane(PaneConfig config, PaneSession::Options options, QWidget* parent)
    : TerminalPaneBase(parent), session_(std::make_unique<PaneSession>(std::move(config), options, this)) {
    connect(session_.get(), &PaneSession::sessionChanged, this, &TerminalPaneBase::sessionChanged);
}

SessionPane::~SessionPane() = default;

void SessionPane::setActive(bool active) {
    // The session answers false when nothing changed, so the focus moves just when the pane turns
    // active.
    if (session_->setActive(active) && active) focusView();
}

void SessionPane::setPaneFocused(bool focused) { session_->setPaneFocused(focused); }

void SessionPane::setPaneHeader(const QString& label, std::function<void()> onClose) {
    session_->setPaneHeader(label, std::move(onClose));
}

net::ConnState SessionPane::connectionState() const { return session_->state(); }
const std::optional<QString>& SessionPane::sessionId() const { return session_->sessionId(); }
const QString& SessionPane::statusText() const { return session_->status(); }
TerminalDropTarget* SessionPane::dropTarget() const { return session_->dropTarget(); }
bool SessionPane::started() const { return session_->started(); }

// The pointer is read before reset() destroys the session holding it; the drop target belongs to
// the pane and lives on. The getters above dereference session_, so they must not be called after
// this.
TerminalDropTarget* SessionPane::endSession() {
    TerminalDropTarget* frame = session_->dropTarget();
    session_.reset();
    return frame;
}

}  // namespace vk::panes
