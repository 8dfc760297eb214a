/*
 * Checks the rounding, the one-line label and the multi-line details of usage records, in Japanese
 * and English. window() and record() build the JSON, and tables of cases run it through the
 * functions under test. The details print local time, so their tests use a fixture that holds the
 * time zone at UTC while they run.
 */
#include <gtest/gtest.h>

#include <ctime>

#include <nlohmann/json.hpp>

#include "l10n/app_localizations.h"
#include "screens/accounts/usage_text.h"

namespace vk::screens {
namespace {

using Json = nlohmann::ordered_json;

const l10n::AppLocalizations& ja() { return l10n::AppLocalizations::ja(); }
const l10n::AppLocalizations& en() { return l10n::AppLocalizations::en(); }

// An argument left out becomes a JSON null under a key that is still present, which the code must
// read like a missing key. usedPercent is Json so that cases can pass whole numbers and fractions.
Json window(const char* bucket, Json usedPercent, Json minutes = nullptr, Json resetsAt = nullptr) {
    return Json{{"bucket", bucket}, {"used_percent", usedPercent}, {"window_minutes", minutes}, {"resets_at", resetsAt}};
}

Json record(const char* status, Json windows, Json updatedAt = 1700000000000) {
    return Json{{"status", status}, {"updated_at_ms", updatedAt}, {"windows", windows}};
}

// 0.15 and 9.95 are stored slightly below their decimal form, so rounding the binary value would
// give 0.1 and 9.9. 9.95 also carries into a new digit, -0.4 must lose its sign, and 1e21 is too
// large for a 64-bit integer.
TEST(UsageText, RoundsHalfAwayFromZeroOnTheShortestDecimalForm) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {72.0, 0, "72"},  {72.5, 0, "73"},   {1.5, 0, "2"},     {2.5, 0, "3"},     {-2.5, 0, "-3"},
        {0.15, 1, "0.2"}, {1.25, 1, "1.3"},  {9.95, 1, "10.0"}, {99.99, 0, "100"}, {39.6, 0, "40"},
        {0.4, 0, "0"},    {-0.4, 0, "0"},    {1.5, 1, "1.5"},   {3.0, 1, "3.0"},   {0.05, 1, "0.1"},
        {1e21, 0, "1000000000000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " with " << c.decimals);
        EXPECT_EQ(roundedText(c.value, c.decimals), QString::fromLatin1(c.text));
    }
}

TEST(UsageText, TheLabelReadsTheRestOfEachWindow) {
    struct Case {
        const char* name;
        Json record;
        const char* ja;
        const char* en;
    };
    // 100 - 60.4 is 39.6, which rounds to 40; 300 minutes are 5h and 10080 are 7d.
    const Json claude = record("ok", Json::array({window("claude", 28, 300), window("claude", 60.4, 10080)}));
    // Some rows fix less obvious rules. 0.5 used leaves 99.5, shown as 100, and 2160 minutes are
    // 1.5 days, shown as 2d. The "error" row holds a usable window, yet the status decides. In
    // "odd window" the object without used_percent and the bare 7 are both dropped.
    const Case cases[] = {
        {"one bucket", claude, "5h 残り 72% / 7d 残り 40%", "5h 72% left / 7d 40% left"},
        {"two buckets",
         record("ok", Json::array({window("codex", 10, 300), window("codex_other", 0.5, 10080)})),
         "codex 5h 残り 90% / codex_other 7d 残り 100%", "codex 5h 90% left / codex_other 7d 100% left"},
        {"90 minutes", record("ok", Json::array({window("c", 0, 90)})), "1.5h 残り 100%", "1.5h 100% left"},
        {"120 minutes", record("ok", Json::array({window("c", 0, 120)})), "2h 残り 100%", "2h 100% left"},
        {"45 minutes", record("ok", Json::array({window("c", 0, 45)})), "45m 残り 100%", "45m 100% left"},
        {"2160 minutes", record("ok", Json::array({window("c", 0, 2160)})), "2d 残り 100%", "2d 100% left"},
        {"1440 minutes", record("ok", Json::array({window("c", 0, 1440)})), "1d 残り 100%", "1d 100% left"},
        {"no length", record("ok", Json::array({window("c", 12.5)})), "残り 88%", "88% left"},
        {"no record", nullptr, "未取得", "Not fetched"},
        {"unavailable", record("unavailable", Json::array()), "未取得", "Not fetched"},
        {"ok without windows", record("ok", Json::array()), "未取得", "Not fetched"},
        {"windows null", record("ok", nullptr), "未取得", "Not fetched"},
        {"windows absent", Json{{"status", "ok"}}, "未取得", "Not fetched"},
        {"login required", record("login_required", Json::array()), "ログインが必要", "Sign in required"},
        {"error", record("error", Json::array({window("c", 1, 300)})), "取得できません", "Unavailable"},
        {"stale", record("stale", claude["windows"]), "更新待ち", "Awaiting update"},
        // A window without a share says nothing; the others still read.
        {"odd window", record("ok", Json::array({Json{{"bucket", "c"}}, 7, window("c", 50, 300)})), "5h 残り 50%",
         "5h 50% left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null record in the table stands for no record at all, so it is passed as a null
        // pointer.
        const UsageRecord* r = c.record.is_null() ? nullptr : &c.record;
        EXPECT_EQ(usageLabel(ja(), r), QString::fromUtf8(c.ja));
        EXPECT_EQ(usageLabel(en(), r), QString::fromUtf8(c.en));
    }
}

// Sets TZ for the whole process and puts it back afterwards, so the expected times hold on a
// machine in another zone.
class UsageDetails : public testing::Test {
protected:
    void SetUp() override {
        zone_ = qgetenv("TZ");
        // Kept apart from the value because an unset TZ and an empty one differ: TearDown must
        // remove the first and write back the second.
        hadZone_ = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", "UTC");
        // The C library may keep the old zone until tzset() is called, so each change of TZ is
        // followed by it.
        tzset();
    }
    void TearDown() override {
        if (hadZone_)
            qputenv("TZ", zone_);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray zone_;
    bool hadZone_ = false;
};

// updated_at_ms is in milliseconds and resets_at in seconds. 1700003600 is 3600 seconds after the
// fetch, so 22:13:20 becomes 23:13:20, and the extra 123 ms are not shown.
TEST_F(UsageDetails, ListTheLabelTheFetchTimeAndEachReset) {
    const Json r = record("ok", Json::array({window("claude", 28, 300, 1700003600), window("claude", 60.4, 10080, 1700600000)}),
                          1700000000123);
    EXPECT_EQ(usageDetails(en(), &r), QStringLiteral("5h 72% left / 7d 40% left\n"
                                                     "Last fetched: 2023-11-14 22:13:20\n"
                                                     "claude · Resets: 2023-11-14 23:13:20\n"
                                                     "claude · Resets: 2023-11-21 20:53:20"));
    EXPECT_EQ(usageDetails(ja(), &r), QStringLiteral("5h 残り 72% / 7d 残り 40%\n"
                                                     "最終取得: 2023-11-14 22:13:20\n"
                                                     "claude · リセット: 2023-11-14 23:13:20\n"
                                                     "claude · リセット: 2023-11-21 20:53:20"));

    // Windows without a reset time add no line; nor does a fractional time.
    const Json quiet = record("stale", Json::array({window("claude", 1, 300), window("claude", 1, 300, 1.5)}), 0);
    // A fetch time of 0 is a real moment and is printed as the epoch, not taken as missing. The
    // stale status changes the label but not the lines below it.
    EXPECT_EQ(usageDetails(en(), &quiet), QStringLiteral("Awaiting update\nLast fetched: 1970-01-01 00:00:00"));
    // 12.5 is not an integer, so the fetch line is left out and the label stands alone.
    const Json untimed = record("unavailable", Json::array(), 12.5);
    EXPECT_EQ(usageDetails(en(), &untimed), QStringLiteral("Not fetched"));
    EXPECT_EQ(usageDetails(ja(), nullptr), QStringLiteral("未取得"));
    EXPECT_EQ(usageDetails(en(), nullptr), QStringLiteral("Not fetched"));
}

}  // namespace
}  // namespace vk::screens
