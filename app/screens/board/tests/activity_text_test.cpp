/*
 * Pins the wording of a session's activity line in English and Japanese. The first test covers the
 * quiet time alone; the second covers the whole line, where the status decides between agent plus
 * quiet time and the bare command.
 */
#include <gtest/gtest.h>

#include "l10n/app_localizations.h"
#include "screens/board/activity_text.h"

namespace vk::screens {
namespace {

using l10n::AppLocalizations;

TEST(FormatIdle, CountsWholeSecondsMinutesAndHoursInBothLanguages) {
    struct Case {
        qint64 idleMs;
        const char* en;
        const char* ja;
    };
    // Rows sit on both sides of each unit change, and values round down: 59999 ms is 59s, 60000 ms
    // is 1m. Hours are the largest unit, so 90000000 / 3600000 gives 25h.
    const Case cases[] = {
        {0, "Producing output", "出力中"},
        {2999, "Producing output", "出力中"},
        {3000, "quiet for 3s", "3 秒静止"},
        {59999, "quiet for 59s", "59 秒静止"},
        {60000, "quiet for 1m", "1 分静止"},
        {3599999, "quiet for 59m", "59 分静止"},
        {3600000, "quiet for 1h", "1 時間静止"},
        {90000000, "quiet for 25h", "25 時間静止"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatIdle(AppLocalizations::en(), c.idleMs), QString::fromUtf8(c.en)) << c.idleMs;
        EXPECT_EQ(formatIdle(AppLocalizations::ja(), c.idleMs), QString::fromUtf8(c.ja)) << c.idleMs;
    }
}

TEST(ActivityDetail, ARunningSessionShowsItsAgentAndQuietTimeAnOtherItsCommand) {
    net::SessionInfo s;
    s.status = QStringLiteral("running");
    s.agent = QStringLiteral("claude");
    s.command = QStringLiteral("claude --resume");
    s.idleMs = 3000;
    EXPECT_EQ(activityDetail(AppLocalizations::en(), s), QStringLiteral("claude · quiet for 3s"));
    EXPECT_EQ(activityDetail(AppLocalizations::ja(), s), QStringLiteral("claude · 3 秒静止"));
    s.idleMs = 2999;
    EXPECT_EQ(activityDetail(AppLocalizations::en(), s), QStringLiteral("claude · Producing output"));
    s.status = QStringLiteral("exited");
    EXPECT_EQ(activityDetail(AppLocalizations::en(), s), QStringLiteral("claude --resume"));
    // A status other than running or exited also falls back to the command, though idleMs and
    // agent are still set.
    s.status = QStringLiteral("unknown");
    EXPECT_EQ(activityDetail(AppLocalizations::ja(), s), QStringLiteral("claude --resume"));
}

}  // namespace
}  // namespace vk::screens
