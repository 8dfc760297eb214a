/*
 * Checks that shownText removes the characters that control text direction and shortens a long
 * text to a limit, with an ellipsis as its last character.
 */
#include <gtest/gtest.h>

#include "widgets/shown_text.h"

namespace vk::widgets {
namespace {

TEST(ShownText, DropsTheCharactersThatReorderTextAndCutsWhatIsTooLong) {
    const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two code units
    const QString e = QString(QChar(0x2026));
    struct Case {
        const char* what;
        QString text;
        qsizetype limit;
        QString shown;
    };
    // The limit counts code units, ellipsis included. For "abc", the pair and "x" at limit 5, four
    // units would fit before the ellipsis, but the fourth is half of the pair, so the result is
    // "abc" and the ellipsis. Controls go before counting, so "abcde" with two of them still fits.
    const Case cases[] = {
        {"plain", "main", 10, "main"},
        {"override", QString::fromUtf16(u"\u202Eevil.exe\u202C"), 10, "evil.exe"},
        {"every control",
         QString::fromUtf16(u"a\u202Ab\u202Bc\u202Dd\u2066e\u2067f\u2068g\u2069h\u200Ei\u200Fj\u061Ck"), 100,
         "abcdefghijk"},
        {"arabic and hebrew stay", QString::fromUtf16(u"\u05D0\u0627"), 10, QString::fromUtf16(u"\u05D0\u0627")},
        {"exactly the limit", "abcde", 5, "abcde"},
        {"one over", "abcdef", 5, "abcd" + e},
        {"controls do not count", QString::fromUtf16(u"ab\u202Ecde\u202C"), 5, "abcde"},
        {"a pair is never split", "abc" + pair + "x", 5, "abc" + e},
        {"a pair that fits", "ab" + pair, 5, "ab" + pair},
        {"empty", "", 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shownText(c.text, c.limit), c.shown);
    }
}

TEST(ShownText, AHugeTextIsCutToTheDefaultLimit) {
    // 50 << 20 is 52,428,800 characters, far over the default limit.
    const QString huge(qsizetype(50) << 20, QLatin1Char('x'));
    const QString shown = shownText(huge);
    EXPECT_EQ(shown.size(), kShownTextLimit);
    EXPECT_EQ(shown.back(), QChar(0x2026));
}

}  // namespace
}  // namespace vk::widgets
