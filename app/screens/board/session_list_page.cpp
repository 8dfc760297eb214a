/*
 * Runs the board page: it polls the server for sessions, picks which of four views to show and
 * hands the list to the dashboard. Each request gets a number, and listed() uses it to drop
 * answers that arrive out of order. Loud requests may show an error, while silent polls fail
 * without a trace. A list that is taken updates the view, then raises notifications for changed
 * activity, then is emitted to listeners. Opening and creating sessions is left to the callbacks;
 * stopping one goes through a dialog and the API and ends in a new request.
 */
#include "screens/board/session_list_page.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "config/settings.h"
#include "l10n/app_localizations.h"
#include "net/server_connection.h"
#include "net/session_api.h"
#include "platform/notifier.h"
#include "screens/board/dashboard_view.h"
#include "screens/board/stop_session_dialog.h"
#include "screens/settings/settings_controls.h"
#include "screens/settings/settings_page.h"
#include "theme/app_theme.h"
#include "widgets/glyphs.h"
#include "widgets/shown_text.h"
#include "widgets/toast.h"
#include "widgets/ui_theme.h"

namespace vk::screens {
namespace {

using Tone = ToneLabel::Tone;
using widgets::Glyph;

const l10n::AppLocalizations& t() { return l10n::appL10n(); }
const theme::ColorScheme& scheme() { return widgets::uiTheme().scheme; }

constexpr int kSnackMs = 4000;
constexpr int kStateGlyphSize = 40;

QToolButton* headerButton(const char* name) {
    auto* b = new QToolButton;
    b->setObjectName(QLatin1String(name));
    b->setIconSize(QSize(16, 16));
    return b;
}

void setGlyph(QToolButton* button, Glyph glyph) {
    // The glyph is drawn in the theme's current colour, so retranslate() calls this again after a
    // theme change.
    button->setIcon(widgets::glyphPixmap(glyph, 16, QColor::fromRgba(scheme().onSurfaceVariant),
                                         button->devicePixelRatioF()));
}

QLabel* glyphLabel(const char* name) {
    auto* l = new QLabel;
    // The name is more than a label: retranslate() finds the glyph by it, so both places must use
    // the same one.
    l->setObjectName(QLatin1String(name));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// A centred column: a glyph, a title, a line of text and, optionally, a button.
QWidget* stateView(QLabel* glyph, ToneLabel* title, ToneLabel* text, QPushButton* button = nullptr) {
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(16, 24, 16, 24);
    column->setSpacing(8);
    // This stretch and the one at the end share the spare height, which keeps the group in the
    // middle.
    column->addStretch();
    column->addWidget(glyph);
    title->setAlignment(Qt::AlignCenter);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(title);
    column->addWidget(text);
    if (button) {
        column->addSpacing(8);
        column->addWidget(button, 0, Qt::AlignCenter);
    }
    column->addStretch();
    return view;
}

}  // namespace

SessionListPage::SessionListPage(config::Settings& settings, net::ServerConnection& connection, Callbacks callbacks,
                                 QWidget* parent)
    : QWidget(parent),
      config_(settings.current()),
      appSettings_(settings),
      callbacks_(std::move(callbacks)),
      poll_(new QTimer(this)) {
    // Bound to this page as context, so the connection ends with the page.
    connect(&appSettings_, &config::Settings::applied, this,
            [this](const config::AppConfig& c) { settingsChanged(c); });
    setObjectName(QStringLiteral("sessionBoard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The header comes first because both parts append to the same layout. retranslate() needs the
    // widgets of both, so it follows them.
    buildHeader();
    buildContent();
    retranslate();

    // The client must exist before the first refresh(), which calls it, and before the timer
    // starts. That first request is loud, so a server that cannot be reached is reported instead
    // of leaving the loading view up.
    rebuildApi(connection);
    connection.follow(this, [this](net::ServerConnection& next) { rebuildApi(next); });
    refresh();
    connect(poll_, &QTimer::timeout, this, [this] { refresh(true); });
    poll_->start(kPollIntervalMs);
}

// Defined here, where SessionApi is a complete type, which destroying api_ requires.
SessionListPage::~SessionListPage() = default;

void SessionListPage::buildHeader() {
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("boardHeader"));
    header->setFixedHeight(theme::AppTheme::kAppBarHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(2);
    // Without the callback there is no button, and so retranslate() has to test the pointer.
    if (callbacks_.onGoToProjects) {
        goToProjects_ = headerButton("goToProjects");
        connect(goToProjects_, &QToolButton::clicked, this, [this] { callbacks_.onGoToProjects(); });
        row->addWidget(goToProjects_);
    }
    title_ = new ToneLabel(QString(), Tone::Normal, 13, true);
    title_->setObjectName(QStringLiteral("boardTitle"));
    row->addSpacing(6);
    // The title takes the room the buttons leave, so a narrow pane keeps
    // every button.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(title_, 1);
    reload_ = headerButton("reload");
    connect(reload_, &QToolButton::clicked, this, [this] { refresh(); });
    settings_ = headerButton("settings");
    connect(settings_, &QToolButton::clicked, this, [this] { openSettings(); });
    newSession_ = new widgets::NewSessionButton(
        [this](const platform::AgentChoice& choice, const std::optional<QString>& cwd, bool skip) {
            newSession(choice, cwd, skip);
        },
        16);
    newSession_->setObjectName(QStringLiteral("newSession"));
    newSession_->setInitialSkipApprovals(config_.yoloAgents);
    row->addWidget(reload_);
    row->addWidget(settings_);
    row->addWidget(newSession_);
    layout()->addWidget(header);
}

void SessionListPage::buildContent() {
    content_ = new QStackedWidget;
    // The board's columns and its notes fit the pane's width, whatever the
    // widest of them would like; the pane may be narrower than a note's
    // button (the home window lets it be 160 wide).
    content_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout()->addWidget(content_);
    // The cast holds because the constructor installs a QVBoxLayout. The stretch gives the stack
    // all the height the header leaves.
    static_cast<QVBoxLayout*>(layout())->setStretchFactor(content_, 1);

    loadingView_ = new QWidget;
    loadingView_->setObjectName(QStringLiteral("loading"));
    {
        auto* centre = new QVBoxLayout(loadingView_);
        auto* progress = new QProgressBar;
        // An equal minimum and maximum turn the bar into a busy indicator with no percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedSize(160, 4);
        centre->addWidget(progress, 0, Qt::AlignCenter);
    }

    failedTitle_ = new ToneLabel(QString(), Tone::Normal, 15, true);
    failedText_ = new ToneLabel(QString(), Tone::Muted, 12);
    failedText_->setObjectName(QStringLiteral("errorText"));
    failedText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    openSettings_ = new QPushButton;
    openSettings_->setObjectName(QStringLiteral("openConnectionSettings"));
    openSettings_->setProperty("filled", true);
    connect(openSettings_, &QPushButton::clicked, this, [this] { openSettings(); });
    failedView_ = stateView(glyphLabel("cloudOff"), failedTitle_, failedText_, openSettings_);
    failedView_->setObjectName(QStringLiteral("failed"));

    emptyTitle_ = new ToneLabel(QString(), Tone::Normal, 15, true);
    emptyLine_ = new ToneLabel(QString(), Tone::Muted, 12);
    emptyView_ = stateView(glyphLabel("terminal"), emptyTitle_, emptyLine_);
    emptyView_->setObjectName(QStringLiteral("empty"));

    // Opening passes on only the session's id; stopping passes the session itself, since
    // killSession() also needs its name and running state.
    dashboard_ = new DashboardView(
        [this](const net::SessionInfo& s) {
            OpenTerminal open;
            open.sessionId = s.id;
            openTerminal(open);
        },
        [this](const net::SessionInfo& s) { killSession(s); });

    // A stacked widget shows the first page it is given, so the loading view is up until the first
    // answer.
    for (QWidget* view : {loadingView_, failedView_, emptyView_, static_cast<QWidget*>(dashboard_)})
        content_->addWidget(view);

    snack_ = new widgets::Toast(this, {.shownMs = kSnackMs});
}

// Sets every text and redraws every glyph, so one method serves a change of language and a change
// of theme.
void SessionListPage::retranslate() {
    const theme::ColorScheme& s = scheme();
    if (goToProjects_) {
        goToProjects_->setToolTip(t().pick("プロジェクトへ", "Go to projects"));
        setGlyph(goToProjects_, Glyph::Folder);
    }
    title_->setText(t().pick("ボード", "Board"));
    reload_->setToolTip(t().pick("再読み込み", "Reload"));
    setGlyph(reload_, Glyph::Reload);
    settings_->setToolTip(t().pick("設定", "Settings"));
    setGlyph(settings_, Glyph::Gear);
    failedTitle_->setText(t().pick("サーバーに接続できません", "Cannot reach the server"));
    openSettings_->setText(t().pick("接続設定を開く", "Open connection settings"));
    emptyTitle_->setText(t().pick("セッションがありません", "No sessions"));
    emptyLine_->setText(t().pick("右下の「新しいセッション」からエージェントを起動してください",
                                 "Start an agent from “New session” at the bottom right"));
    const qreal dpr = devicePixelRatioF();
    // findChild() gives null for an unknown name and the result is used at once, so this name must
    // match the one in buildContent().
    failedView_->findChild<QLabel*>(QStringLiteral("cloudOff"))
        ->setPixmap(widgets::glyphPixmap(Glyph::CloudOff, kStateGlyphSize, QColor::fromRgba(s.error), dpr));
    emptyView_->findChild<QLabel*>(QStringLiteral("terminal"))
        ->setPixmap(widgets::glyphPixmap(Glyph::Terminal, kStateGlyphSize, QColor::fromRgba(s.onSurfaceVariant), dpr));
    dashboard_->retranslate();
}

void SessionListPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new language, or a new theme for the glyphs' colours.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) retranslate();
}

// Stores the settings without asking the server again; settingsChanged() adds that. The
// notification choices are read from config_ with the next list that is taken.
void SessionListPage::setConfig(const config::AppConfig& config) {
    config_ = config;
    newSession_->setInitialSkipApprovals(config_.yoloAgents);
}

void SessionListPage::setTargets(const QList<widgets::SessionTarget>& targets,
                                 const std::optional<QString>& selectedId) {
    newSession_->setTargets(targets);
    newSession_->setSelectedTargetId(selectedId);
}

void SessionListPage::setActiveSessionId(const std::optional<QString>& sessionId) {
    dashboard_->setSelectedId(sessionId);
}

// Restarts the running timer, so the new interval counts from now.
void SessionListPage::overridePollInterval(int ms) { poll_->start(ms); }

void SessionListPage::rebuildApi(net::ServerConnection& connection) {
    // Destroying the old client drops the answers it still owes.
    api_ = std::make_unique<net::SessionApi>(connection);
    // The sessions of another server are not the ones remembered: its first
    // list raises nothing.
    if (connection.baseUrl() != baseUrl_) lastActivity_.clear();
    baseUrl_ = connection.baseUrl();
    // A loud request that was still open went away with the old client, so it is sent again
    // through the new one; otherwise the page could wait for it forever. A lost silent poll needs
    // no such care, as the timer sends another.
    if (pendingLoud_) refresh();
}

void SessionListPage::refresh(bool silent) {
    // Numbers only rise, also across a change of client, so a larger number always means a later
    // request.
    const quint64 number = ++requested_;
    if (!silent) pendingLoud_ = number;
    api_->list([this, number, silent](net::ApiResult<QList<net::SessionInfo>> result) {
        listed(number, silent, result);
    });
}

// Takes an answer only if it is newer than the last one taken. If loud request 4 and poll 5 are
// both open and 5 arrives first, applied_ becomes 5, and the late 4 is dropped whether it holds a
// list or an error.
void SessionListPage::listed(quint64 number, bool silent, const net::ApiResult<QList<net::SessionInfo>>& result) {
    if (pendingLoud_ == number) pendingLoud_.reset();
    // An answer older than one already taken would put back a list the
    // board has moved past.
    if (number <= applied_) return;
    // Leaves applied_ alone, so an older request that is still open can still deliver its list.
    if (!result.ok() && silent) return;
    applied_ = number;
    // A newer answer also settles the older loud request. Without this, rebuildApi() would repeat
    // a request whose answer no longer counts.
    if (pendingLoud_ && *pendingLoud_ < applied_) pendingLoud_.reset();
    if (!result.ok()) {
        // sessions_ keeps the last good list; the failed view covers it until a later request
        // succeeds, which may be a silent poll.
        error_ = result.error().message();
        loading_ = false;
        showState();
        return;
    }
    sessions_ = result.value();
    // Cleared before showState(), which would otherwise still choose the failed view.
    error_.reset();
    loading_ = false;
    showState();
    detectTransitions(sessions_);
    emit sessionsLoaded(sessions_);
}

void SessionListPage::detectTransitions(const QList<net::SessionInfo>& sessions) {
    // Compares the list with the activity remembered from the one before, so it must run once for
    // each list taken, silent or not.
    const QList<BoardNotification> raised =
        lastActivity_.detectTransitions(sessions, config_.notifyOnIdle, config_.notifyOnExit, t());
    for (const BoardNotification& n : raised) platform::Notifier::instance().show(n.title, n.body);
}

void SessionListPage::showState() {
    // The order decides: loading hides all else, an error hides the sessions, and the empty view
    // appears only after a list without sessions was taken.
    QWidget* view = loading_                 ? loadingView_
                    : error_                 ? failedView_
                    : sessions_.isEmpty()    ? emptyView_
                                             : static_cast<QWidget*>(dashboard_);
    if (error_) failedText_->setText(widgets::shownText(*error_));
    // Filled before it is brought to the front, and also while another view covers it, so no
    // outdated cards flash up.
    dashboard_->setSessions(sessions_);
    content_->setCurrentWidget(view);
}

// Derived from the page on display instead of being stored, so it cannot disagree with what the
// user sees.
SessionListPage::State SessionListPage::state() const {
    QWidget* view = content_->currentWidget();
    if (view == loadingView_) return State::Loading;
    if (view == failedView_) return State::Failed;
    if (view == emptyView_) return State::Empty;
    return State::Board;
}

void SessionListPage::killSession(const net::SessionInfo& session) {
    // The session may have ended since the card or its menu was drawn; then there is nothing to
    // ask.
    if (!session.isRunning()) return;
    // A child of the board: gone with it, so an answer after the board has
    // gone stops nothing.
    auto* dialog = new StopSessionDialog(session.name, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The id is captured by value because session is only a reference, and a poll can refill the
    // card behind it while the dialog is open.
    connect(dialog, &QDialog::finished, this, [this, id = session.id](int answer) {
        if (answer != QDialog::Accepted) return;
        api_->kill(id, [this](const net::ApiStatus& status) {
            if (!status.ok()) showSnack(status.error().message());
            // Runs after success and failure alike, so the board shows what the server now has
            // without waiting for the next poll.
            refresh();
        });
    });
    // open() returns at once and leaves the event loop running, so polling goes on behind the
    // dialog; the answer comes through finished.
    dialog->open();
}

void SessionListPage::openSettings() {
    auto* page = new SettingsPage(appSettings_, false);
    // A host that shows the page itself gets it without a parent, and none of the window setup
    // below applies.
    if (callbacks_.showSettingsPage) return callbacks_.showSettingsPage(page);
    // Otherwise the page becomes a window of its own, owned by the main window and deleted when
    // closed. Its back button closes it, as there is no page to return to.
    page->setParent(window(), Qt::Window);
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->setOnBack([page] { page->close(); });
    page->resize(720, 820);
    page->show();
}

void SessionListPage::settingsChanged(const config::AppConfig& config) {
    setConfig(config);
    // Loud, so that settings which break the connection show the failed view at once.
    refresh();
}

void SessionListPage::newSession(const platform::AgentChoice& choice, const std::optional<QString>& cwd,
                                 bool skipApprovals) {
    // sessionId stays unset, which is how openTerminal() tells a new session from an existing one.
    OpenTerminal open;
    open.cmd = choice.command(skipApprovals);
    open.cwd = cwd;
    open.name = choice.label;
    openTerminal(open);
}

// Passes the request to one of two callbacks: open when there is an id, create otherwise. A
// callback that was not given means nothing happens.
void SessionListPage::openTerminal(const OpenTerminal& what) {
    if (what.sessionId) {
        if (callbacks_.onOpenSession) callbacks_.onOpenSession(*what.sessionId);
        return;
    }
    if (callbacks_.onCreateSession) callbacks_.onCreateSession(what.cmd, what.name, what.cwd);
}

void SessionListPage::showSnack(const QString& text) { snack_->showMessage(text); }

QString SessionListPage::snackText() const { return snack_->shownMessage(); }

}  // namespace vk::screens
