#pragma once

#include <functional>
#include <optional>

#include <QtCore/QString>
#include <QtCore/QStringList>

#include "config/app_config.h"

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
    std::function<void()> onClosePane;                     // none: no close button
    std::function<void(const QString&)> onOpenFile;        // a path link the user opened
    std::function<void(const QString&)> onSessionChanged;  // every attach the server confirms
};

}  // namespace vk::panes
