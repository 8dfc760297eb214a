#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtCore/QString>

#include "net/conn_state.h"
#include "panes/pane_config.h"
#include "panes/terminal_pane_base.h"

class QVBoxLayout;
class QWidget;

namespace vk::net {
class ServerClient;
enum class HeldInputDrop;
struct AttachedMsg;
struct ExitMsg;
}  // namespace vk::net

namespace vk::widgets {
class Toast;
}

namespace vk::panes {

class PaneHeader;
class SessionResize;
class TerminalDropTarget;

// The life of one pane's server session, whichever screen shows it: the
// connection (`ServerClient`) and its session events, the session id, the
// start once the pane is active and its size in cells is known (create, or
// attach by id), the debounced resizes, the reconnect on resume, the header
// with its status text (made again in the new language), the drop target
// around the screen's view and the pane's short messages. A pane keeps only
// its screen: it hears the output the connection brings, and what a new
// attach or a lost session means for the screen.
class PaneSession : public QObject {
    Q_OBJECT

public:
    struct Options {
        bool wantGrid = false;
        int toastMs = 1000;
    };

    // The header goes at the top of the pane's column; the pane adds its
    // own rows below it, then its view through setView.
    PaneSession(PaneConfig config, Options options, QWidget* pane);
    ~PaneSession() override;

    net::ServerClient& client() const { return *client_; }
    const PaneConfig& config() const { return config_; }
    PaneHeader* header() const { return header_; }
    QVBoxLayout* column() const { return column_; }
    TerminalDropTarget* dropTarget() const { return dropTarget_; }

    // The view the session's screen draws in, framed by the drop target:
    // dropped paths reach `paste` while the pane is active and attached.
    void setView(QWidget* view, std::function<void(const QString&)> paste);

    net::ConnState state() const { return state_; }
    const std::optional<QString>& sessionId() const { return sessionId_; }
    const QString& status() const { return status_; }
    bool started() const { return started_; }
    bool active() const { return config_.isActive; }
    // The size last handed to the connection; 0 before it is known.
    int columns() const;
    int rows() const;

    // Whether the pane is the one that may start its session; false when it
    // already was (nothing changes).
    bool setActive(bool active);
    void setPaneFocused(bool focused);
    void setPaneHeader(const QString& label, std::function<void()> onClose);
    // The look of the newest settings (the session stays as it is).
    void takeLook(const config::AppConfig& settings);

    // The screen's size in cells: the first known size starts the session
    // once the pane is active; later ones resize it, debounced.
    void sizeKnown(int columns, int rows);

    // When a header text stops being true by itself.
    enum class StatusEnds {
        Stays,       // until another text replaces it
        NextState,   // at the connection's next state or the next attach
        LiveOutput,  // at the first output after the replay of the last attach
        NextKey,     // at the next key typed into the attached session
    };
    // The header's text; a function so that it is made again in the new
    // language after a change. Empty: no text.
    void setStatus(std::function<QString()> text, StatusEnds ends = StatusEnds::Stays);
    // The text shown now ends as said (a screen's own text, such as a
    // rebuilt screen's, set on its way through replaceTerminal).
    void statusEnds(StatusEnds ends) { statusEnds_ = ends; }
    void toast(const QString& text);
    QString toastText() const;

signals:
    // Every attach the server confirms; `created` when it answers this
    // pane's own create (the output that follows is the new program's).
    void attached(const vk::net::AttachedMsg& msg, bool created);
    // The program ended.
    void exited(const vk::net::ExitMsg& msg);
    // The server lost the session: the screen starts afresh; a new session
    // is created right after.
    void lost();
    // The session named in every attach the server confirms.
    void sessionChanged(const QString& sessionId);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void start();
    void create(int columns, int rows);
    void onAttached(const net::AttachedMsg& msg);
    void onSessionLost();
    void onStateChanged(net::ConnState state);
    void onHeldInputDropped(net::HeldInputDrop why);
    // The cursor's line in the pane's coordinates, which a short message
    // leaves in sight; empty before there is a view.
    QRect cursorLine() const;
    void endStatus(StatusEnds cause);
    void updateDropTarget();

    PaneConfig config_;
    std::unique_ptr<net::ServerClient> client_;
    QWidget* pane_;
    QVBoxLayout* column_;
    PaneHeader* header_;
    TerminalDropTarget* dropTarget_ = nullptr;
    widgets::Toast* toast_;
    SessionResize* resize_;

    net::ConnState state_ = net::ConnState::Disconnected;
    QString status_;
    std::function<QString()> statusText_;
    StatusEnds statusEnds_ = StatusEnds::Stays;
    // The text that was shown before the notice of dropped input joined it.
    std::function<QString()> beforeNotice_;
    QPointer<QWidget> view_;
    // The output position the last attach's replay ends at (raw mode).
    qint64 liveFrom_ = 0;
    std::optional<QString> sessionId_;
    bool started_ = false;
    bool startQueued_ = false;
    // A create went out and its attached has not come yet.
    bool creating_ = false;
};

// A terminal pane whose session a PaneSession keeps: what the screens ask of
// a pane that is the session's is answered here, for either screen.
class SessionPane : public TerminalPaneBase {
    Q_OBJECT

public:
    SessionPane(PaneConfig config, PaneSession::Options options, QWidget* parent);
    ~SessionPane() override;

    void setActive(bool active) override;
    void setPaneFocused(bool focused) override;
    void setPaneHeader(const QString& label, std::function<void()> onClose) override;
    net::ConnState connectionState() const override;
    const std::optional<QString>& sessionId() const override;
    const QString& statusText() const override;

    PaneSession& session() const { return *session_; }
    TerminalDropTarget* dropTarget() const;
    bool started() const;

protected:
    // The screen's view takes the keyboard focus (the pane became active).
    virtual void focusView() = 0;
    // Ends the session before the screen goes, so that nothing its
    // connection says reaches a screen that is going; the drop target
    // around the view stays for the screen to delete in its own order.
    TerminalDropTarget* endSession();

    std::unique_ptr<PaneSession> session_;
};

}  // namespace vk::panes
