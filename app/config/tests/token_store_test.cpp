/*
 * Checks where a token ends up, in the fake credential store or in a file under the credentials
 * folder, and that reads find it in either. The tests switch the fake's available flag or replace
 * tokens, then write and read through the fixture's helpers and compare place(), the fake's
 * entries and the files on disk. A write reports success as std::nullopt, so that is asserted
 * before anything is read back.
 */
#include <sys/stat.h>

#include "config_fixture.h"

namespace vk::config {
namespace {

const QString kKey = QStringLiteral("dev.token");
const QString kToken = QStringLiteral("0123456789abcdef");

// The mask 07777 drops the file type bits but keeps setuid, setgid and sticky: a regular file with
// st_mode 0100600 gives 0600. A failed stat gives 0, which matches neither 0600 nor 0700, so a
// missing file fails the check.
mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

using TokenStoreTest = ConfigFixture;

TEST_F(TokenStoreTest, AnAnsweringStoreKeepsTheTokenAndNoFileIsWritten) {
    ASSERT_EQ(writeToken(kKey, kToken), std::nullopt);
    EXPECT_EQ(fake->entries.at(kKey), kToken);
    EXPECT_EQ(tokens->place(), TokenStore::Place::CredentialStore);
    EXPECT_FALSE(QFile::exists(tokens->fallbackPath(kKey)));
    SecretRead r = readToken(kKey);
    EXPECT_EQ(r.status, SecretRead::Status::Found);
    EXPECT_EQ(r.value, kToken);
    EXPECT_EQ(readToken(QStringLiteral("token")).status, SecretRead::Status::NotFound);
}

TEST_F(TokenStoreTest, WithoutASecretServiceTheTokenGoesToAFileOnlyTheUserCanRead) {
    fake->available = false;
    ASSERT_EQ(writeToken(kKey, kToken), std::nullopt);
    EXPECT_EQ(tokens->place(), TokenStore::Place::File);
    EXPECT_TRUE(fake->entries.empty());
    QString path = tokens->fallbackPath(kKey);
    EXPECT_TRUE(path.startsWith(credentialsFolder() + QLatin1Char('/')));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(credentialsFolder()), 0700u);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), kToken);
    // Written over, the file keeps its mode.
    ASSERT_EQ(writeToken(kKey, QStringLiteral("second")), std::nullopt);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(readToken(kKey).value, QStringLiteral("second"));
    // A second write under the same key must replace the file, not add another beside it.
    EXPECT_TRUE(QDir(credentialsFolder()).entryList(QDir::Files).size() == 1);
}

TEST_F(TokenStoreTest, NoCredentialStoreAtAllUsesTheFile) {
    // With a null store, read() and write() skip their first step and go straight to the file.
    tokens = std::make_unique<TokenStore>(nullptr, credentialsFolder());
    EXPECT_EQ(readToken(kKey).status, SecretRead::Status::NotFound);
    ASSERT_EQ(writeToken(kKey, kToken), std::nullopt);
    EXPECT_EQ(tokens->place(), TokenStore::Place::File);
    SecretRead r = readToken(kKey);
    EXPECT_EQ(r.status, SecretRead::Status::Found);
    EXPECT_EQ(r.value, kToken);
}

TEST_F(TokenStoreTest, ATokenFiledWhileTheStoreWasAwayIsReadAndMovesIntoItOnTheNextWrite) {
    fake->available = false;
    ASSERT_EQ(writeToken(kKey, kToken), std::nullopt);
    fake->available = true;
    // The store answers again but was never given this token, so the read goes on to the file and
    // place() still says File. A read alone moves nothing.
    SecretRead r = readToken(kKey);
    EXPECT_EQ(r.value, kToken);
    EXPECT_EQ(tokens->place(), TokenStore::Place::File);

    ASSERT_EQ(writeToken(kKey, kToken), std::nullopt);
    EXPECT_EQ(tokens->place(), TokenStore::Place::CredentialStore);
    EXPECT_EQ(fake->entries.at(kKey), kToken);
    EXPECT_FALSE(QFile::exists(tokens->fallbackPath(kKey)));
}

TEST_F(TokenStoreTest, ThePlatformStoreWithNoSessionBusFallsBackToTheFileBesideThePreferences) {
    // The test main gives the process no D-Bus session, as on CI.
    tokens = TokenStore::forPreferences(*prefs);
    EXPECT_EQ(tokens->fallbackPath(kKey), credentialsFolder() + QLatin1Char('/') + kKey);
    ASSERT_EQ(writeToken(kKey, kToken), std::nullopt);
    EXPECT_EQ(tokens->place(), TokenStore::Place::File);
    EXPECT_EQ(readToken(kKey).value, kToken);
    EXPECT_EQ(modeOf(tokens->fallbackPath(kKey)), 0600u);
}

TEST_F(TokenStoreTest, KeysThatCouldLeaveTheFolderAreRefused) {
    fake->available = false;
    // One key climbs with "..", one starts with a dot and one is empty. The fake is off so that
    // the write reaches the file store, which has to turn them down.
    for (const QString& key : {QStringLiteral("../token"), QStringLiteral(".token"), QString()}) {
        auto error = writeToken(key, kToken);
        ASSERT_TRUE(error.has_value()) << key.toStdString();
        EXPECT_FALSE(error->contains(kToken));
    }
    // Looks for the file that "../token" would have made.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("token"))));
}

}  // namespace
}  // namespace vk::config
