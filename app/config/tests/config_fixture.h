/*
 * Gives each test its own preferences and token store in a temporary folder, and turns the calls
 * that answer through callbacks into plain ones that return the answer. Each of those helpers
 * starts the call and then runs the event loop until the callback has filled a local variable or
 * ten seconds pass. Through `prefs` and `fake` a test plants values and sees what was stored.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include "config/app_config.h"
#include "config/token_store.h"
#include "testing/fake_secret_store.h"

namespace vk::config {

// A preferences file and a token store of this test only: a fake credential
// store (fake) in front of the fall-back folder.
class ConfigFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<QSettings>(prefsPath(), QSettings::IniFormat);
        auto store = std::make_unique<testing::FakeSecretStore>();
        // Taken before the store moves into TokenStore, which owns it from then on.
        fake = store.get();
        tokens = std::make_unique<TokenStore>(std::move(store), credentialsFolder());
    }

    QString prefsPath() const { return dir.filePath(QStringLiteral("velkaro.conf")); }
    QString credentialsFolder() const { return dir.filePath(QStringLiteral("credentials")); }
    QString prefsFileText() {
        // Writes pending changes out first, so the text matches what `prefs` holds.
        prefs->sync();
        QFile f(prefsPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    AppConfig load(const AppProfile& profile = {}) {
        std::optional<AppConfig> got;
        AppConfig::load({*prefs, *tokens, profile}, [&](AppConfig c) { got = std::move(c); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 10000));
        // After a timeout the failure is already recorded; the defaults only let the test go on
        // without reading an empty optional.
        return got.value_or(AppConfig{});
    }

    std::optional<QString> save(const AppConfig& config, const AppProfile& profile = {}) {
        // A separate flag is needed because a missing error also means success, so `error` alone
        // cannot tell a finished save from a pending one.
        bool finished = false;
        std::optional<QString> error;
        config.save({*prefs, *tokens, profile}, [&](std::optional<QString> e) {
            error = std::move(e);
            finished = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));
        return error;
    }

    SecretRead readToken(const QString& key) {
        std::optional<SecretRead> got;
        tokens->read(key, [&](SecretRead r) { got = std::move(r); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 10000));
        return got.value_or(SecretRead{});
    }

    std::optional<QString> writeToken(const QString& key, const QString& token) {
        bool finished = false;
        std::optional<QString> error;
        tokens->write(key, token, [&](std::optional<QString> e) {
            error = std::move(e);
            finished = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));
        return error;
    }

    // Declared first because members are destroyed in reverse order: the stores and the
    // preferences go before their folder is deleted.
    QTemporaryDir dir;
    std::unique_ptr<QSettings> prefs;
    testing::FakeSecretStore* fake = nullptr;
    std::unique_ptr<TokenStore> tokens;
};

}  // namespace vk::config
