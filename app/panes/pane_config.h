#pragma once

#include <functional>
#include <optional>

#include <QtCore/QString>
#include <QtCore/QStringList>

#include "config/app_config.h"
#include "net/client_msg.h"

namespace vk::panes {

// What the screens give a terminal pane, raw or grid alike.
struct PaneConfig {
    config::AppConfig settings;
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
};

// How a terminal looks, of the newest settings: colours, font and line
// height. The server and the session a pane was made for stay its own.
inline void takeLook(config::AppConfig& pane, const config::AppConfig& newest) {
    pane.terminalThemeId = newest.terminalThemeId;
    pane.fontFamily = newest.fontFamily;
    pane.fontSize = newest.fontSize;
    pane.lineHeight = newest.lineHeight;
}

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
