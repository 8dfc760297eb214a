#pragma once

#include <functional>
#include <optional>

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "config/app_config.h"
#include "net/client_msg.h"
#include "net/server_connection.h"
#include "theme/fonts.h"

namespace vk::panes {

class PaceClock;

// How a terminal looks, of the newest settings: colours, font and line
// height. The server and the session a pane was made for stay its own.
struct TerminalLook {
    QString terminalThemeId = QStringLiteral("default");
    QString fontFamily;  // empty: the default monospace family
    double fontSize = 13.0;
    double lineHeight = 1.2;

    static TerminalLook of(const config::AppConfig& settings) {
        return {settings.terminalThemeId, settings.fontFamily, settings.fontSize, settings.lineHeight};
    }
    // The family asked for, or the default one.
    QString family() const { return fontFamily.isEmpty() ? theme::defaultTerminalFamily() : fontFamily; }
};

// What the screens give a terminal pane, raw or grid alike.
struct PaneConfig {
    // The server the session lives on: the pane reaches it at the address
    // and with the token of this connection, read when the pane is made (a
    // pane keeps its session on its server when the settings name another).
    QPointer<net::ServerConnection> connection;
    config::TerminalBackend backend = config::TerminalBackend::Xterm;
    TerminalLook look;
    QStringList cmd;  // empty: the server's shell
    QString name;
    QString cwd;
    std::optional<QString> sessionId;  // none: a new session is created
    std::optional<QString> accountId;
    bool isActive = true;
    QString paneLabel;
    bool paneFocused = false;
    std::function<void()> onClosePane;               // none: no close button
    std::function<void(const QString&)> onOpenFile;  // a path link the user opened
    // What tells the pane whether its thread is short of a core while it
    // feeds a flood; none: the system.
    PaceClock* paceClock = nullptr;
};

// The create message of the pane's session at a size; a size not known yet
// (0) is asked for as 80 x 24.
inline net::CreateMessage createMessage(const PaneConfig& config, int columns, int rows) {
    net::CreateMessage create;
    create.accountId = config.accountId;
    create.cols = columns > 0 ? columns : 80;
    create.rows = rows > 0 ? rows : 24;
    create.cwd = config.cwd;
    create.cmd = config.cmd;
    create.name = config.name;
    return create;
}

}  // namespace vk::panes
