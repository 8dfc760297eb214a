#pragma once

#include <memory>

#include "config/secret_store.h"

class QSettings;

namespace vk::config {

// Where the server token is kept: the platform's credential store when one
// answers, else a file readable only by the user in the client's settings
// folder (a desktop without a secret service, CI). The settings screen shows
// place() to tell the user which.
class TokenStore {
public:
    enum class Place { Unknown, CredentialStore, File };

    // secure may be null: no credential store at all.
    TokenStore(std::unique_ptr<SecretStore> secure, QString fallbackFolder);
    ~TokenStore();
    TokenStore(const TokenStore&) = delete;
    TokenStore& operator=(const TokenStore&) = delete;

    // The platform's store, with the fall-back folder "credentials" beside the
    // preferences file.
    static std::unique_ptr<TokenStore> forPreferences(const QSettings& preferences);

    // The credential store's entry, else the fall-back file's; NotFound when
    // neither holds one.
    void read(const QString& key, SecretStore::ReadDone done);
    // Into the credential store, removing a fall-back copy; into the fall-back
    // file when the store does not take it. The error names both failures.
    void write(const QString& key, const QString& token, SecretStore::WriteDone done);

    // Where the token last read or written was kept.
    Place place() const { return place_; }
    QString fallbackPath(const QString& key) const { return file_.pathOf(key); }

private:
    void readFile(const QString& key, SecretStore::ReadDone done);
    void writeFile(const QString& key, const QString& token, const QString& secureError,
                   SecretStore::WriteDone done);

    std::unique_ptr<SecretStore> secure_;
    FileSecretStore file_;
    Place place_ = Place::Unknown;
};

}  // namespace vk::config
