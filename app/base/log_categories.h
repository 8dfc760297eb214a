#pragma once

// The client's diagnostics, one logging category per module. Debug lines
// are off unless asked for (QT_LOGGING_RULES="velkaro.net.debug=true", or
// "velkaro.*.debug=true" for all); information and warnings show.

#include <QtCore/QLoggingCategory>

namespace vk::base {

Q_DECLARE_LOGGING_CATEGORY(lcConfig)    // velkaro.config
Q_DECLARE_LOGGING_CATEGORY(lcGrid)      // velkaro.grid
Q_DECLARE_LOGGING_CATEGORY(lcIme)       // velkaro.ime
Q_DECLARE_LOGGING_CATEGORY(lcNet)       // velkaro.net
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)  // velkaro.platform
Q_DECLARE_LOGGING_CATEGORY(lcScreens)   // velkaro.screens
Q_DECLARE_LOGGING_CATEGORY(lcShell)     // velkaro.shell

}  // namespace vk::base
