/*
 * Derives the run profile from two environment variables and turns setting names into the
 * profile's own keys. The raw name passes through sanitize() before it is stored, so key() can
 * join the parts without further checks.
 */
#include "config/app_profile.h"

#include <QtCore/QtGlobal>

namespace vk::config {
namespace {

constexpr int kMaxProfileLength = 32;

std::optional<QString> environmentValue(const char* name) {
    if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
    return qEnvironmentVariable(name);
}

}  // namespace

AppProfile::AppProfile(QString name, bool hideBadge) : name_(std::move(name)), hideBadge_(hideBadge) {}

const AppProfile& AppProfile::current() {
    static const AppProfile profile =
        fromEnvironment(environmentValue("VELKARO_PROFILE"), environmentValue("VELKARO_HIDE_BADGE"));
    return profile;
}

AppProfile AppProfile::fromEnvironment(const std::optional<QString>& profile,
                                       const std::optional<QString>& hideBadge) {
    // Only the exact value "1" hides the badge; "true" does not.
    return AppProfile(sanitize(profile), hideBadge && *hideBadge == QLatin1String("1"));
}

QString AppProfile::sanitize(const std::optional<QString>& value) {
    if (!value) return {};
    QString out;
    for (QChar c : value->toLower()) {
        // The limit counts kept characters, so dropped ones use up no room: "My PC!" gives "mypc".
        // If nothing is kept the result is empty, which means no profile.
        if (out.size() == kMaxProfileLength) break;
        ushort u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_') out.append(c);
    }
    return out;
}

QString AppProfile::key(const QString& name) const {
    // A sanitized name holds no dot, so the first dot in a key ends the profile part.
    return name_.isEmpty() ? name : name_ + QLatin1Char('.') + name;
}

}  // namespace vk::config
