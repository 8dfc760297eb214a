/*
 * Pins down how a usage record is written to JSON, read back, created empty and judged for age.
 * The first two tests go through text: to_json output is compared character for character and fed
 * to parse_usage, which is then given accepted and refused documents. The last one passes the
 * clock value in as an argument, so its boundaries don't depend on when the test runs.
 */
#include "accounts/usage.h"

#include <gtest/gtest.h>

#include "base/time.h"

namespace vk::test {
namespace {

using accounts::Usage;
using accounts::UsageWindow;

// The share is a double, so 42 prints as 42.0, and 0.1 + 0.2 keeps all its digits so that parsing
// gives back the identical value for the equality check. An absent optional is written as null,
// while a reset time of 0 stays 0.
TEST(UsageJson, WritesEveryMemberInOrderWithNullsAndFractionalShares) {
    Usage u{"ok",
            1700000000000,
            {{"claude", 42, 300, 1700003600}, {"claude", 0.1 + 0.2, 10080, std::nullopt}, {"x", 100, std::nullopt, 0}}};
    EXPECT_EQ(
        u.to_json().dump(),
        "{\"status\":\"ok\",\"updated_at_ms\":1700000000000,\"windows\":["
        "{\"bucket\":\"claude\",\"used_percent\":42.0,\"window_minutes\":300,\"resets_at\":1700003600},"
        "{\"bucket\":\"claude\",\"used_percent\":0.30000000000000004,\"window_minutes\":10080,\"resets_at\":null},"
        "{\"bucket\":\"x\",\"used_percent\":100.0,\"window_minutes\":null,\"resets_at\":0}]}");
    auto back = accounts::parse_usage(u.to_json().dump());
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, u);

    Usage none{"unavailable", 5, {}};
    EXPECT_EQ(none.to_json().dump(), "{\"status\":\"unavailable\",\"updated_at_ms\":5,\"windows\":[]}");
}

TEST(UsageJson, ReaderNeedsTheRequiredMembersOfTheRightTypes) {
    const std::string w = "{\"bucket\":\"claude\",\"used_percent\":3}";
    auto doc = [](const std::string& windows) {
        return "{\"status\":\"ok\",\"updated_at_ms\":1,\"windows\":[" + windows + "]}";
    };
    // Optional members may be missing or null, unknown members are ignored, and member order
    // doesn't matter.
    for (std::string good : {doc(w), doc("{\"bucket\":\"b\",\"used_percent\":3.5,\"window_minutes\":null}"),
                             doc("{\"bucket\":\"b\",\"used_percent\":3,\"extra\":{},\"resets_at\":7}"),
                             std::string("{\"windows\":[],\"updated_at_ms\":0,\"status\":\"stale\",\"more\":1}")}) {
        EXPECT_TRUE(accounts::parse_usage(good)) << good;
    }
    // Negative and fractional numbers are refused where whole counts are expected, and so is text
    // after the end of the document.
    for (std::string bad :
         {std::string(""), std::string("[]"), std::string("{\"updated_at_ms\":1,\"windows\":[]}"),
          std::string("{\"status\":1,\"updated_at_ms\":1,\"windows\":[]}"),
          std::string("{\"status\":\"ok\",\"updated_at_ms\":-1,\"windows\":[]}"),
          std::string("{\"status\":\"ok\",\"updated_at_ms\":1.5,\"windows\":[]}"),
          std::string("{\"status\":\"ok\",\"updated_at_ms\":1}"),
          std::string("{\"status\":\"ok\",\"updated_at_ms\":1,\"windows\":{}}"), doc("1"), doc("{\"used_percent\":3}"),
          doc("{\"bucket\":\"b\"}"), doc("{\"bucket\":\"b\",\"used_percent\":\"3\"}"),
          doc("{\"bucket\":\"b\",\"used_percent\":3,\"window_minutes\":-1}"),
          doc("{\"bucket\":\"b\",\"used_percent\":3,\"resets_at\":1.5}"), doc(w) + " x"}) {
        EXPECT_FALSE(accounts::parse_usage(bad)) << bad;
    }
}

TEST(UsageJson, EmptyIsStampedWithTheCurrentTime) {
    // Bracketing the call between two clock readings checks the stamp without assuming how long
    // the call takes.
    auto before = now_ms();
    Usage u = Usage::empty("error");
    auto after = now_ms();
    EXPECT_EQ(u.status, "error");
    EXPECT_TRUE(u.windows.empty());
    EXPECT_GE(u.updated_at_ms, before);
    EXPECT_LE(u.updated_at_ms, after);
}

TEST(ClaudeFreshness, StaleWhenOldOrWhenAWindowHasReset) {
    const std::uint64_t now = 1700000000123;
    // The division drops the trailing 123 ms, so now_s lies slightly before now.
    const std::uint64_t now_s = now / 1000;
    struct Case {
        const char* what;
        std::uint64_t updated;
        std::optional<std::uint64_t> resets;
        std::string stored, seen;
    };
    // The two limits differ: an age of 300000 ms is still ok and 300001 is stale, whereas a reset
    // time equal to now_s is already stale and now_s + 1 is not. The future stamp matters because
    // the times are unsigned: a bare now - updated would wrap to a huge age.
    const Case cases[] = {
        {"299 s old", now - 299000, now_s + 60, "ok", "ok"},
        {"exactly 300 s old", now - 300000, now_s + 60, "ok", "ok"},
        {"300.001 s old", now - 300001, now_s + 60, "ok", "stale"},
        {"301 s old", now - 301000, now_s + 60, "unavailable", "stale"},
        {"resets this second", now, now_s, "ok", "stale"},
        {"reset a second ago", now, now_s - 1, "ok", "stale"},
        {"resets next second", now, now_s + 1, "ok", "ok"},
        {"no reset time", now, std::nullopt, "ok", "ok"},
        {"written in the future", now + 10000000, now_s + 60, "ok", "ok"},
        {"no windows, fresh", now - 1000, std::nullopt, "unavailable", "unavailable"},
    };
    for (const auto& c : cases) {
        // The varying reset time sits in the second window, so a check of the first alone would
        // fail the reset cases.
        Usage stored{c.stored, c.updated, {{"claude", 10, 300, std::nullopt}, {"claude", 20, 10080, c.resets}}};
        Usage seen = accounts::judge_claude_usage(stored, now);
        EXPECT_EQ(seen.status, c.seen) << c.what;
        EXPECT_EQ(seen.updated_at_ms, stored.updated_at_ms) << c.what;
        EXPECT_EQ(seen.windows, stored.windows) << c.what;
    }
}

}  // namespace
}  // namespace vk::test
