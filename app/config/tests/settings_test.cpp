/*
 * Drives a Settings object through saves, applies and loads, and checks which records get stored,
 * which become current and in what order. HeldSecretStore keeps the callback of each token write,
 * so a store stays in flight until the test calls releaseNewest() and other calls can be made
 * meanwhile. Harness puts a Settings object on a temporary preferences file and token store, and
 * collects in `handed` what `applied` reported. Tests without a held store wait on the event loop
 * instead.
 */
#include <gtest/gtest.h>

#include <deque>

#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include "config/settings.h"
#include "config/token_store.h"
#include "testing/fake_secret_store.h"
#include "testing/log_capture.h"

namespace vk::config {
namespace {

constexpr int kWaitMs = 30000;

// A credential store whose writes wait until the test lets them complete,
// in any order it likes.
class HeldSecretStore final : public SecretStore {
public:
    struct Write {
        QString key;
        QString secret;
        WriteDone done;
    };
    std::deque<Write> held;
    std::map<QString, QString> entries;
    // The most writes ever held at once; 1 means that no two stores overlapped.
    int mostHeld = 0;

    // Reads and removals answer before they return, so only a write can keep a store in flight.
    void read(const QString& key, ReadDone done) override {
        auto it = entries.find(key);
        done(it == entries.end() ? SecretRead{SecretRead::Status::NotFound, {}, {}}
                                 : SecretRead{SecretRead::Status::Found, it->second, {}});
    }
    void write(const QString& key, const QString& secret, WriteDone done) override {
        // `entries` stays as it is until the release, so a read in between still sees the old
        // secret.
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
        // The write leaves the queue before its callback runs, because that callback can start the
        // next store and so push a new write.
        Write w = std::move(held.back());
        held.pop_back();
        entries[w.key] = w.secret;
        w.done(std::nullopt);
        return true;
    }
};

// A held credential store for a harness, and the test's way to it.
std::unique_ptr<SecretStore> holding(HeldSecretStore*& held) {
    // The caller gets a bare pointer for as long as the store lives; ownership goes with the
    // return value, into the harness's TokenStore.
    auto store = std::make_unique<HeldSecretStore>();
    held = store.get();
    return store;
}

// A preferences file and a token store of one test, and a settings object
// on them with every record it applied.
struct Harness {
    // A null `secure` stands for a machine without a credential store. An empty
    // `credentialsFolder` means a folder inside `dir`.
    explicit Harness(std::unique_ptr<SecretStore> secure = std::make_unique<testing::FakeSecretStore>(),
                     const QString& credentialsFolder = {}) {
        EXPECT_TRUE(dir.isValid());
        prefs = std::make_unique<QSettings>(dir.filePath(QStringLiteral("velkaro.conf")), QSettings::IniFormat);
        tokens = std::make_unique<TokenStore>(std::move(secure), credentialsFolder.isEmpty()
                                                                     ? dir.filePath(QStringLiteral("credentials"))
                                                                     : credentialsFolder);
        settings = std::make_unique<Settings>(ConfigStores{*prefs, *tokens, {}});
        // The connection captures `this`, so a harness has to stay at the address where it was
        // built.
        QObject::connect(settings.get(), &Settings::applied, [this](const AppConfig& c) { handed.append(c); });
    }
    QVariant stored(const char* key) {
        prefs->sync();
        return prefs->value(QLatin1String(key));
    }

    // The order matters at the end: `settings` is destroyed before the stores it refers to, and
    // the folder goes after them.
    QTemporaryDir dir;
    std::unique_ptr<QSettings> prefs;
    std::unique_ptr<TokenStore> tokens;
    std::unique_ptr<Settings> settings;
    QList<AppConfig> handed;
};

// The arguments let a test tell records apart both in the preferences and in the token store;
// other fields keep their defaults.
AppConfig record(const char* url, const char* token, double fontSize) {
    AppConfig c;
    c.serverUrl = QLatin1String(url);
    c.token = QLatin1String(token);
    c.fontSize = fontSize;
    return c;
}

// The store of "a:1" starts at once, "b:2" waits, and "c:3" replaces it before the first store
// ends. The end of the first makes "a:1" current and starts "c:3", so "b:2" is neither stored nor
// handed on.
TEST(ConfigSettings, StoresOneRecordAtATimeAndTheNewestWaitingOneLast) {
    HeldSecretStore* held = nullptr;
    Harness h(holding(held));
    Settings* settings = h.settings.get();

    settings->save(record("a:1", "ta", 10));
    settings->save(record("b:2", "tb", 11));  // waits
    settings->save(record("c:3", "tc", 12));  // takes its place
    EXPECT_EQ(held->held.size(), 1u);
    EXPECT_TRUE(settings->isStoring());
    // Ending one store starts the next, which holds a write of its own, so the loop goes on until
    // none is left.
    while (held->releaseNewest()) {
    }
    EXPECT_EQ(held->mostHeld, 1);
    EXPECT_FALSE(settings->isStoring());

    // Every field of the stored record is the newest one's: no mix.
    EXPECT_EQ(h.stored("server_url").toString(), QStringLiteral("c:3"));
    EXPECT_EQ(held->entries["token"], QStringLiteral("tc"));
    EXPECT_EQ(h.stored("font_size").toDouble(), 12.0);
    ASSERT_EQ(h.handed.size(), 2);
    EXPECT_EQ(h.handed[0].serverUrl, QStringLiteral("a:1"));
    EXPECT_EQ(h.handed[1].serverUrl, QStringLiteral("c:3"));
}

// The save gets number 1 and the apply number 2. When the store ends, 1 is not above 2, so the
// font size 13 reaches the preferences while the current record keeps 15.
TEST(ConfigSettings, AStoreThatEndsAfterANewerApplyDoesNotUndoIt) {
    HeldSecretStore* held = nullptr;
    Harness h(holding(held));
    Settings* settings = h.settings.get();

    settings->save(record("a:1", "t", 13));
    settings->apply(record("a:1", "t", 15));  // a slider moving meanwhile
    // This one record comes from apply(); a save hands nothing on before its store ends.
    ASSERT_EQ(h.handed.size(), 1);
    held->releaseNewest();
    EXPECT_EQ(h.handed.size(), 1);
    EXPECT_EQ(h.stored("font_size").toDouble(), 13.0);
    // The slider's release stores and hands on its value.
    settings->save(record("a:1", "t", 15));
    held->releaseNewest();
    // The second save has number 3, above the 2 handed on before, so its record is applied.
    ASSERT_EQ(h.handed.size(), 2);
    EXPECT_EQ(h.handed[1].fontSize, 15.0);
    EXPECT_EQ(h.stored("font_size").toDouble(), 15.0);
}

TEST(ConfigSettings, AFailedStoreHandsNothingOnAndTheNextOneStillRuns) {
    // Neither a credential store nor a folder the token file can go in.
    QTemporaryDir dir;
    // A path that leads through a plain file cannot be made into a folder, so the token file has
    // nowhere to go.
    QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Harness h(nullptr, blocker.fileName() + QStringLiteral("/credentials"));
    Settings* settings = h.settings.get();
    testing::LogCapture log;
    settings->save(record("a:1", "secret-token-value", 13));
    // storing_ is cleared on failure as well as on success, whereas `applied` would never come
    // here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !settings->isStoring(); }, kWaitMs));
    EXPECT_TRUE(h.handed.isEmpty());
    ASSERT_EQ(log.linesWith(QStringLiteral("settings were not saved")).size(), 1);
    EXPECT_TRUE(log.linesWith(QStringLiteral("secret-token-value")).isEmpty());
}

// The record is saved through AppConfig directly, past the Settings object, which therefore knows
// nothing of it until load() is called.
TEST(ConfigSettings, LoadsTheStoredRecordOnceAsked) {
    Harness h;
    AppConfig c = record("https://devbox:8787", "secret", 15.5);
    c.locale = AppLocale::En;
    bool saved = false;
    c.save(h.settings->stores(), [&](std::optional<QString> error) {
        EXPECT_FALSE(error);
        saved = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved; }, kWaitMs));

    EXPECT_FALSE(h.settings->isLoaded());
    int loads = 0;
    // Connected before load(), because stores may answer before the call returns and the signal
    // would then be missed.
    QObject::connect(h.settings.get(), &Settings::loaded, [&] { ++loads; });
    h.settings->load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.settings->isLoaded(); }, kWaitMs));
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(h.settings->current(), c);
    // Loading is not a change the user made.
    EXPECT_TRUE(h.handed.isEmpty());
}

// While the token write of "a:1" is held, "b:2" is applied. The release then brings `stored` but
// no second `applied`, because "a:1" is the older record by then.
TEST(ConfigSettings, TellsOfEveryCompletedStoreBeforeItsRecordApplies) {
    HeldSecretStore* held = nullptr;
    Harness h(holding(held));
    QStringList heard;
    QObject::connect(h.settings.get(), &Settings::stored, [&] { heard << QStringLiteral("stored"); });
    QObject::connect(h.settings.get(), &Settings::applied, [&](const AppConfig& c) {
        heard << QStringLiteral("applied ") + c.serverUrl;
        // The current record is replaced before the signal goes out, so a listener may read
        // current() instead of the argument.
        EXPECT_EQ(h.settings->current(), c);
    });
    h.settings->save(record("a:1", "t", 13));
    h.settings->apply(record("b:2", "t", 13));
    held->releaseNewest();
    EXPECT_EQ(heard, (QStringList{"applied b:2", "stored"}));
}

TEST(ConfigSettings, AStoreThatEndsAfterTheObjectWentTouchesNothing) {
    HeldSecretStore* held = nullptr;
    Harness h(holding(held));
    h.settings->save(record("a:1", "t", 13));
    // The harness still owns the token store, so the held callback outlives the Settings object.
    // Its QPointer is null by now, and the release must end without touching the object.
    h.settings.reset();
    EXPECT_TRUE(held->releaseNewest());
    EXPECT_TRUE(h.handed.isEmpty());
}

}  // namespace
}  // namespace vk::config
