#pragma once

#include <memory>

class QSettings;

namespace vk::config {

// The client's preferences store: the user's "velkaro/velkaro.conf" under the
// platform's configuration folder (XDG_CONFIG_HOME, else ~/.config, on Linux).
std::unique_ptr<QSettings> openPreferences();

}  // namespace vk::config
