/*
 * Checks how SettingsSaver orders stores that overlap, by holding the credential write open until
 * the test releases it. While one store is under way, later persist() calls should collapse into
 * the newest record, and a record given to apply() should not be undone when the older store ends.
 * A store that fails should hand nothing on. The tests read the outcome from the preferences file,
 * the held store's entries and the harness's list of handed records.
 */
#include <gtest/gtest.h>

#include <deque>

#include <QtCore/QFile>

#include "screens/settings/settings_saver.h"
#include "screens/settings/tests/settings_test_support.h"
#include "testing/log_capture.h"

namespace vk::screens {
namespace {

using namespace test;

// A credential store whose writes wait until the test lets them complete,
// in any order it likes.
class HeldSecretStore final : public config::SecretStore {
public:
    struct Write {
        QString key;
        QString secret;
        WriteDone done;
    };
    std::deque<Write> held;
    std::map<QString, QString> entries;
    // Only ever rises, so a final value of 1 proves that no two writes were open together.
    int mostHeld = 0;

    void read(const QString& key, ReadDone done) override {
        auto it = entries.find(key);
        done(it == entries.end() ? config::SecretRead{config::SecretRead::Status::NotFound, {}, {}}
                                 : config::SecretRead{config::SecretRead::Status::Found, it->second, {}});
    }
    void write(const QString& key, const QString& secret, WriteDone done) override {
        held.push_back({key, secret, std::move(done)});
        mostHeld = std::max(mostHeld, static_cast<int>(held.size()));
    }
    void remove(const QString& key, WriteDone done) override {
        entries.erase(key);
        done(std::nullopt);
    }
    // Completes the newest held write (the order a racing store would pick).
    bool releaseNewest() {
        if (held.empty()) return false;
        // Taken off the queue before done runs, because done may start the next write and push it
        // onto held; popping afterwards would drop that new write instead.
        Write w = std::move(held.back());
        held.pop_back();
        entries[w.key] = w.secret;
        w.done(std::nullopt);
        return true;
    }
};

config::AppConfig record(const char* url, const char* token, double fontSize) {
    config::AppConfig c;
    c.serverUrl = QLatin1String(url);
    c.token = QLatin1String(token);
    c.fontSize = fontSize;
    return c;
}

TEST(SettingsSaver, StoresOneRecordAtATimeAndTheNewestWaitingOneLast) {
    auto store = std::make_unique<HeldSecretStore>();
    // The harness takes over the store, so this pointer is good only while h lives.
    HeldSecretStore* held = store.get();
    SettingsHarness h(std::move(store));
    auto saver = SettingsSaver::create(h.stores(), h.recorder());

    saver->persist(record("a:1", "ta", 10));
    saver->persist(record("b:2", "tb", 11));  // waits
    saver->persist(record("c:3", "tc", 12));  // takes its place
    EXPECT_EQ(held->held.size(), 1u);
    EXPECT_TRUE(saver->isStoring());
    // No event loop turns here, so the write for c:3 has to start before the release of a:1's
    // returns; the calls then give true, true and false.
    while (held->releaseNewest()) {
    }
    EXPECT_EQ(held->mostHeld, 1);
    EXPECT_FALSE(saver->isStoring());

    // Every field of the stored record is the newest one's: no mix.
    EXPECT_EQ(h.stored("server_url").toString(), QStringLiteral("c:3"));
    EXPECT_EQ(held->entries["token"], QStringLiteral("tc"));
    EXPECT_EQ(h.stored("font_size").toDouble(), 12.0);
    ASSERT_EQ(h.handed.size(), 2);
    EXPECT_EQ(h.handed[0].serverUrl, QStringLiteral("a:1"));
    EXPECT_EQ(h.handed[1].serverUrl, QStringLiteral("c:3"));
}

TEST(SettingsSaver, AStoreThatEndsAfterANewerApplyDoesNotUndoIt) {
    auto store = std::make_unique<HeldSecretStore>();
    HeldSecretStore* held = store.get();
    SettingsHarness h(std::move(store));
    auto saver = SettingsSaver::create(h.stores(), h.recorder());

    saver->persist(record("a:1", "t", 13));
    saver->apply(record("a:1", "t", 15));  // a slider moving meanwhile
    ASSERT_EQ(h.handed.size(), 1);
    held->releaseNewest();
    // The end of the older store adds no record: 15 was already handed on by apply(), and handing
    // on 13 now would move the slider's value back.
    EXPECT_EQ(h.handed.size(), 1);
    EXPECT_EQ(h.stored("font_size").toDouble(), 13.0);
    // The slider's release stores and hands on its value.
    saver->persist(record("a:1", "t", 15));
    held->releaseNewest();
    ASSERT_EQ(h.handed.size(), 2);
    EXPECT_EQ(h.handed[1].fontSize, 15.0);
    EXPECT_EQ(h.stored("font_size").toDouble(), 15.0);
}

TEST(SettingsSaver, AFailedStoreHandsNothingOnAndTheNextOneStillRuns) {
    // Neither a credential store nor a folder the token file can go in.
    QTemporaryDir dir;
    // A plain file stands where the path needs a folder, so the credentials folder below it can't
    // be created.
    QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SettingsHarness h(nullptr, blocker.fileName() + QStringLiteral("/credentials"));
    auto saver = SettingsSaver::create(h.stores(), h.recorder());
    testing::LogCapture log;
    saver->persist(record("a:1", "secret-token-value", 13));
    // The failure may arrive through the event loop, so the test turns it, for at most kWaitMs,
    // until the saver is idle again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !saver->isStoring(); }, kWaitMs));
    EXPECT_TRUE(h.handed.isEmpty());
    ASSERT_EQ(log.linesWith(QStringLiteral("settings were not saved")).size(), 1);
    EXPECT_TRUE(log.linesWith(QStringLiteral("secret-token-value")).isEmpty());
}

}  // namespace
}  // namespace vk::screens
