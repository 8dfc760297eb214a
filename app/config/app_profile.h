#pragma once

#include <optional>

#include <QtCore/QString>

namespace vk::config {

// The run profile: several clients can run side by side against different
// servers, each with its own preference keys, token entry and window frame.
class AppProfile {
public:
    AppProfile() = default;
    // name is taken as given; use sanitize() on raw input.
    explicit AppProfile(QString name, bool hideBadge = false);

    // The profile of this process, from VELKARO_PROFILE and VELKARO_HIDE_BADGE,
    // read on first use and kept for the life of the process.
    static const AppProfile& current();
    // The same rule for given values of the two variables (nullopt: unset).
    static AppProfile fromEnvironment(const std::optional<QString>& profile,
                                      const std::optional<QString>& hideBadge);

    // Lower-cased; only a-z, 0-9, "-" and "_" kept, at most 32 of them.
    static QString sanitize(const std::optional<QString>& value);

    const QString& name() const { return name_; }
    bool isEmpty() const { return name_.isEmpty(); }
    // "<profile>.<name>" with a profile, else the name unchanged.
    QString key(const QString& name) const;
    bool hideBadge() const { return hideBadge_; }
    // The title bar shows the profile's name as a badge.
    bool showBadge() const { return !name_.isEmpty() && !hideBadge_; }

private:
    QString name_;
    bool hideBadge_ = false;
};

}  // namespace vk::config
