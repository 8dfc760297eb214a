/*
 * Checks how a raw profile name turns into a key prefix and a badge. fromEnvironment() is handed
 * the name and the badge switch as optional texts, so the tests can choose them freely; only the
 * last test depends on the real environment of the process.
 */
#include <gtest/gtest.h>

#include "config/app_profile.h"

namespace vk::config {
namespace {

TEST(AppProfile, SanitizeLowerCasesKeepsOnlyPermittedCharactersAndCutsAt32) {
    struct Case {
        std::optional<QString> value;
        QString expected;
    };
    // In the last case 33 permitted characters remain, 31 "b" and "cd", and the cut at 32 drops
    // the "d". "Äpfel" loses its first letter instead of getting a plain "a".
    const Case cases[] = {
        {std::nullopt, QString()},
        {QString(), QString()},
        {QStringLiteral("Work Laptop!"), QStringLiteral("worklaptop")},
        {QStringLiteral("dev-2_B"), QStringLiteral("dev-2_b")},
        {QStringLiteral("!!! ..//"), QString()},
        {QStringLiteral("Äpfel"), QStringLiteral("pfel")},
        {QString(40, QLatin1Char('a')), QString(32, QLatin1Char('a'))},
        // Dropped characters do not count toward the 32.
        {QStringLiteral("..") + QString(31, QLatin1Char('b')) + QStringLiteral("!cd"),
         QString(31, QLatin1Char('b')) + QLatin1Char('c')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppProfile::sanitize(c.value), c.expected) << c.value.value_or(QStringLiteral("<unset>")).toStdString();
}

TEST(AppProfile, KeysArePrefixedOnlyWithAProfile) {
    EXPECT_EQ(AppProfile::fromEnvironment(QStringLiteral("Work Laptop!"), std::nullopt).key(QStringLiteral("font_size")),
              QStringLiteral("worklaptop.font_size"));
    EXPECT_EQ(AppProfile().key(QStringLiteral("font_size")), QStringLiteral("font_size"));
    EXPECT_EQ(AppProfile::fromEnvironment(QStringLiteral("???"), std::nullopt).key(QStringLiteral("token")),
              QStringLiteral("token"));
}

// The switch is compared as text, not read as a number or a boolean, so "01" and "true" leave the
// badge on.
TEST(AppProfile, BadgeShowsForAProfileUnlessHideBadgeIsExactlyOne) {
    const QString dev = QStringLiteral("dev");
    EXPECT_TRUE(AppProfile::fromEnvironment(dev, std::nullopt).showBadge());
    EXPECT_TRUE(AppProfile::fromEnvironment(dev, QStringLiteral("true")).showBadge());
    EXPECT_TRUE(AppProfile::fromEnvironment(dev, QStringLiteral("01")).showBadge());
    EXPECT_FALSE(AppProfile::fromEnvironment(dev, QStringLiteral("1")).showBadge());
    EXPECT_FALSE(AppProfile::fromEnvironment(std::nullopt, std::nullopt).showBadge());
}

TEST(AppProfile, CurrentFollowsTheEnvironmentOfTheProcess) {
    // The expected name is worked out from the variable itself, so the test holds whether or not
    // it is set.
    EXPECT_EQ(AppProfile::current().name(), AppProfile::sanitize(qEnvironmentVariableIsSet("VELKARO_PROFILE")
                                                                     ? std::optional(qEnvironmentVariable("VELKARO_PROFILE"))
                                                                     : std::nullopt));
    EXPECT_EQ(&AppProfile::current(), &AppProfile::current());
}

}  // namespace
}  // namespace vk::config
