/*
 * Defines the category objects that the header declares, each enabled from QtInfoMsg upwards, so a
 * module's debug lines need a logging rule.
 */
#include "base/log_categories.h"

namespace vk::base {

Q_LOGGING_CATEGORY(lcConfig, "velkaro.config", QtInfoMsg)
Q_LOGGING_CATEGORY(lcGrid, "velkaro.grid", QtInfoMsg)
Q_LOGGING_CATEGORY(lcIme, "velkaro.ime", QtInfoMsg)
Q_LOGGING_CATEGORY(lcNet, "velkaro.net", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPlatform, "velkaro.platform", QtInfoMsg)
Q_LOGGING_CATEGORY(lcScreens, "velkaro.screens", QtInfoMsg)
Q_LOGGING_CATEGORY(lcShell, "velkaro.shell", QtInfoMsg)

}  // namespace vk::base
