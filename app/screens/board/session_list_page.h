#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include "config/app_config.h"
#include "net/api_error.h"
#include "net/records.h"
#include "screens/board/activity_memory.h"
#include "widgets/new_session_button.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace vk::config {
class Settings;
}

namespace vk::net {
class ServerConnection;
class SessionApi;
}

namespace vk::widgets {
class Toast;
}

namespace vk::screens {

class DashboardView;
class SettingsPage;
class ToneLabel;

// The session board: the server's sessions in three columns by activity
// (working, idle, exited), polled every kPollIntervalMs while the board
// lives, with a desktop notification (platform::Notifier) when a session
// goes from working to idle or exits, as the record's notify_on_idle and
// notify_on_exit say. The first list of a board, and of a new server address,
// raises none.
//
// The home window makes it when it shows the board and destroys it when it
// hides it (the poll, the list and the memory of activities go with it).
//
//   auto* board = new SessionListPage(settings, connection, {
//       .onOpenSession = [](QString id) { show that session },
//       .onCreateSession = [](cmd, name, cwd) { open a tab that creates it },
//       .onGoToProjects = [] { show the project tree },
//       .showSettingsPage = [](SettingsPage* page) { push it, setOnBack },
//   });
//   board->setTargets(workspaces, selectedId);
//   connect(board, &SessionListPage::sessionsLoaded, ...);
//   board->setActiveSessionId(id);
//   board->setConfig(record);    // a record other than the settings' current one
//
// Polls are numbered: an answer older than the newest one applied is dropped,
// so a slow poll never puts back a list the board has moved past, nor raises
// a notification twice. Every record the settings apply reaches the board,
// and its next load follows at once. The board follows its connection: when
// another replaces it (a changed address or token, also from the settings
// screen opened here) the board takes a new sessions client at once; answers
// of the old one are dropped and the next poll goes to the new address.
//
// Its texts follow l10n::appL10n(): after rememberLocale, send
// QEvent::LanguageChange to the application and the board takes the new
// language.
class SessionListPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPollIntervalMs = 2000;

    struct Callbacks {
        // A click on a card: show this session.
        std::function<void(const QString& sessionId)> onOpenSession;
        // The new-session menu: a tab that creates the session (no account).
        // cmd none: the login shell.
        std::function<void(const std::optional<QStringList>& cmd, const QString& name,
                           const std::optional<QString>& cwd)>
            onCreateSession;
        // Optional: the header's folder button ("Go to projects").
        std::function<void()> onGoToProjects;
        // Shows the settings screen above the home window and takes it over
        // (sets its back button). Without it the screen opens as a window of
        // its own.
        std::function<void(SettingsPage* page)> showSettingsPage;
    };

    // settings: the root's, which outlive the board; it starts with their
    // current record.
    SessionListPage(config::Settings& settings, net::ServerConnection& connection, Callbacks callbacks,
                    QWidget* parent = nullptr);
    ~SessionListPage() override;

    // A new record: the notification switches and the approval-skip default
    // apply at once.
    void setConfig(const config::AppConfig& config);
    // The new-session menu's places, and the selected one.
    void setTargets(const QList<widgets::SessionTarget>& targets, const std::optional<QString>& selectedId);
    // The session of the active tab's active pane: its card is highlighted.
    void setActiveSessionId(const std::optional<QString>& sessionId);

    // A pane attached the session: its redraw raises no notification.
    void sessionAttached(const QString& sessionId) { lastActivity_.attached(sessionId); }

    // Tests: the poll's interval instead of kPollIntervalMs.
    void overridePollInterval(int ms);

    enum class State { Loading, Failed, Empty, Board };
    State state() const;
    const QList<net::SessionInfo>& sessions() const { return sessions_; }
    const std::optional<QString>& error() const { return error_; }
    DashboardView* dashboard() const { return dashboard_; }
    // The failed stop's text while its snack bar shows, else empty.
    QString snackText() const;

signals:
    // After each list the board takes.
    void sessionsLoaded(const QList<vk::net::SessionInfo>& sessions);

protected:
    void changeEvent(QEvent* event) override;

private:
    struct OpenTerminal {
        std::optional<QStringList> cmd;
        std::optional<QString> cwd;
        QString name;
        std::optional<QString> sessionId;
    };

    void buildHeader();
    void buildContent();
    void retranslate();
    void rebuildApi(net::ServerConnection& connection);
    void refresh(bool silent = false);
    void listed(quint64 number, bool silent, const net::ApiResult<QList<net::SessionInfo>>& result);
    void detectTransitions(const QList<net::SessionInfo>& sessions);
    void killSession(const net::SessionInfo& session);
    void openSettings();
    void settingsChanged(const config::AppConfig& config);
    void newSession(const platform::AgentChoice& choice, const std::optional<QString>& cwd, bool skipApprovals);
    void openTerminal(const OpenTerminal& what);
    void showState();
    void showSnack(const QString& text);

    config::AppConfig config_;
    config::Settings& appSettings_;
    Callbacks callbacks_;
    std::unique_ptr<net::SessionApi> api_;
    QString baseUrl_;  // of api_
    QList<net::SessionInfo> sessions_;
    std::optional<QString> error_;
    bool loading_ = true;
    QTimer* poll_;
    ActivityMemory lastActivity_;
    quint64 requested_ = 0;  // the number of the newest poll sent
    quint64 applied_ = 0;    // the number of the newest answer taken
    // A Reload, or the first load, still waiting: a new client sends it again.
    std::optional<quint64> pendingLoud_;

    QToolButton* goToProjects_ = nullptr;
    ToneLabel* title_ = nullptr;
    QToolButton* reload_ = nullptr;
    QToolButton* settings_ = nullptr;
    widgets::NewSessionButton* newSession_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QWidget* loadingView_ = nullptr;
    QWidget* failedView_ = nullptr;
    ToneLabel* failedTitle_ = nullptr;
    ToneLabel* failedText_ = nullptr;
    QPushButton* openSettings_ = nullptr;
    QWidget* emptyView_ = nullptr;
    ToneLabel* emptyTitle_ = nullptr;
    ToneLabel* emptyLine_ = nullptr;
    DashboardView* dashboard_ = nullptr;
    widgets::Toast* snack_ = nullptr;
};

}  // namespace vk::screens
