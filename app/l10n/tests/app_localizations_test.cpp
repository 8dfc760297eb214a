/*
 * Checks the choice of a catalogue and the texts it gives. The AppL10n tests share the
 * process-wide catalogue, so their order matters: the first needs it untouched, and the second
 * changes it. The AppLocalizations tests work on explicit catalogues or on plain return values and
 * do not depend on that state.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include <QtCore/QLocale>

#include "l10n/app_localizations.h"

namespace vk::l10n {
namespace {

// First in the file: the process-wide catalogue before anything chose one.
TEST(AppL10n, IsJapaneseUntilALocaleIsRemembered) {
    EXPECT_TRUE(appL10n().isJa());
    EXPECT_EQ(acceptLanguage(), QStringLiteral("ja"));
}

TEST(AppL10n, FollowsTheRememberedLocale) {
    // The region plays no part: en_GB gives the header value "en", not "en-GB".
    rememberLocale(QLocale(QStringLiteral("en_GB")));
    EXPECT_EQ(acceptLanguage(), QStringLiteral("en"));
    EXPECT_EQ(appL10n().activityWorking(), QStringLiteral("Working"));
    rememberLocale(QLocale(QStringLiteral("ja_JP")));
    EXPECT_EQ(acceptLanguage(), QStringLiteral("ja"));
    // Starts from Japanese, set two lines earlier, so the switch to "en" can only come from
    // rememberLanguage.
    rememberLanguage(Language::En);
    EXPECT_EQ(acceptLanguage(), QStringLiteral("en"));
    // The remembered catalogue outlives this test, so it is put back to Japanese, the value in
    // force before anything was chosen.
    rememberLanguage(Language::Ja);
}

TEST(AppLocalizations, LookupTakesTheLanguageCodeAlone) {
    EXPECT_TRUE(lookupAppLocalizations(QLocale(QStringLiteral("ja"))).isJa());
    EXPECT_TRUE(lookupAppLocalizations(QLocale(QStringLiteral("ja_JP"))).isJa());
    EXPECT_FALSE(lookupAppLocalizations(QLocale(QStringLiteral("en_US"))).isJa());
    // A locale with a script as well as a region still comes down to its language.
    EXPECT_FALSE(lookupAppLocalizations(QLocale(QStringLiteral("en_Latn_IN"))).isJa());
    EXPECT_THROW(lookupAppLocalizations(QLocale(QStringLiteral("fr_FR"))), std::invalid_argument);
}

TEST(AppLocalizations, TheSystemSettingMatchesThePlatformsLanguagesAndElseTakesEnglish) {
    struct Case {
        QStringList preferred;
        Language expected;
    };
    // The cases cover a list without a match, an empty list, a match after an unsupported
    // language, and lists holding both languages, where the earlier one wins: en-US before ja-JP
    // gives En.
    const Case cases[] = {
        {{QStringLiteral("fr-FR")}, Language::En},
        {{}, Language::En},
        {{QStringLiteral("fr-FR"), QStringLiteral("ja-JP")}, Language::Ja},
        {{QStringLiteral("ja")}, Language::Ja},
        {{QStringLiteral("en-US"), QStringLiteral("ja-JP")}, Language::En},
        {{QStringLiteral("de"), QStringLiteral("en-GB"), QStringLiteral("ja")}, Language::En},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolveSystemLanguage(c.preferred), c.expected) << c.preferred.join(',').toStdString();
}

TEST(AppLocalizations, ListSeparatorJoinsInTheCataloguesLanguage) {
    const QStringList three{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    EXPECT_EQ(AppLocalizations::ja().listSeparator(three), QStringLiteral("a、b、c"));
    EXPECT_EQ(AppLocalizations::en().listSeparator(three), QStringLiteral("a, b, c"));
    // With one label or none there is nothing to separate, so both catalogues must give the same
    // result.
    for (const AppLocalizations* l : {&AppLocalizations::ja(), &AppLocalizations::en()}) {
        EXPECT_EQ(l->listSeparator({QStringLiteral("only")}), QStringLiteral("only"));
        EXPECT_EQ(l->listSeparator({}), QString());
    }
}

TEST(AppLocalizations, EveryEntryHasItsOwnTextInEachLanguage) {
    using Entry = QString (AppLocalizations::*)() const;
    // Only methods without arguments fit the Entry type, and an entry is checked only if it is
    // listed here, so a new one has to be added by hand.
    const Entry entries[] = {
        &AppLocalizations::connectionAttached, &AppLocalizations::connectionOpen,
        &AppLocalizations::connectionConnecting, &AppLocalizations::connectionDisconnected,
        &AppLocalizations::activityWorking,    &AppLocalizations::activityIdle,
        &AppLocalizations::activityExited,     &AppLocalizations::newSession,
        &AppLocalizations::noWorkspaceSelected, &AppLocalizations::locationPrefix,
        &AppLocalizations::notSelected,        &AppLocalizations::skipApproval,
        &AppLocalizations::askForApproval,     &AppLocalizations::loginShell,
    };
    for (Entry e : entries) {
        QString ja = (AppLocalizations::ja().*e)();
        QString en = (AppLocalizations::en().*e)();
        EXPECT_FALSE(ja.isEmpty());
        // Equal texts would suggest that one language was pasted into both arguments of pick().
        EXPECT_NE(ja, en);
        // Kana, kanji and Japanese punctuation such as "、" lie at 0x3000 or above, so this finds
        // Japanese text left in an English entry. The limit is not plain ASCII because
        // "Connecting…" holds U+2026.
        for (QChar c : en) EXPECT_LT(c.unicode(), 0x3000) << en.toStdString();
    }
    EXPECT_EQ(AppLocalizations::ja().connectionConnecting(), QStringLiteral("接続中…"));
    EXPECT_EQ(AppLocalizations::en().noWorkspaceSelected(), QStringLiteral("No workspace selected (starts in home)"));
}

}  // namespace
}  // namespace vk::l10n
