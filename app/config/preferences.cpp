/*
 * Opens the user's settings in the platform's native format, with the same organisation and
 * application name; the caller owns the object.
 */
#include "config/preferences.h"

#include <QtCore/QSettings>

namespace vk::config {

std::unique_ptr<QSettings> openPreferences() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("velkaro"),
                                       QStringLiteral("velkaro"));
}

}  // namespace vk::config
