#pragma once

#include <gtest/gtest.h>

#include <memory>

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QTest>

#include "config/app_config.h"
#include "config/settings.h"
#include "config/token_store.h"
#include "l10n/app_localizations.h"
#include "testing/fake_secret_store.h"

namespace vk::screens::test {

inline constexpr int kWaitMs = 30000;

// Returns once the turns of the event loop queued so far have run.
inline void nextTurn() {
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return turned; }, kWaitMs));
}

class LanguageScope {
public:
    explicit LanguageScope(l10n::Language language) { l10n::rememberLanguage(language); }
    ~LanguageScope() { l10n::rememberLanguage(l10n::Language::En); }
};

// A preferences file and a token store of one test, the settings object on
// them, and every record it applied.
class SettingsHarness {
public:
    explicit SettingsHarness(std::unique_ptr<config::SecretStore> secure = std::make_unique<testing::FakeSecretStore>(),
                             const QString& credentialsFolder = {}) {
        EXPECT_TRUE(dir.isValid());
        l10n::rememberLanguage(l10n::Language::En);
        prefs = std::make_unique<QSettings>(dir.filePath(QStringLiteral("velkaro.conf")), QSettings::IniFormat);
        tokens = std::make_unique<config::TokenStore>(
            std::move(secure),
            credentialsFolder.isEmpty() ? dir.filePath(QStringLiteral("credentials")) : credentialsFolder);
        setCurrent({});
    }

    config::ConfigStores stores() { return {*prefs, *tokens, {}}; }
    // A settings object whose current record is c (what a settings screen
    // opens on).
    void setCurrent(const config::AppConfig& c) {
        settings = std::make_unique<config::Settings>(stores(), c);
        QObject::connect(settings.get(), &config::Settings::applied,
                         [this](const config::AppConfig& r) { handed.append(r); });
    }
    bool waitForHanded(qsizetype n) { return QTest::qWaitFor([&] { return handed.size() >= n; }, kWaitMs); }
    QVariant stored(const char* key) {
        prefs->sync();
        return prefs->value(QLatin1String(key));
    }
    bool isStored(const char* key) {
        prefs->sync();
        return prefs->contains(QLatin1String(key));
    }

    QTemporaryDir dir;
    std::unique_ptr<QSettings> prefs;
    std::unique_ptr<config::TokenStore> tokens;
    std::unique_ptr<config::Settings> settings;
    QList<config::AppConfig> handed;
};

}  // namespace vk::screens::test
