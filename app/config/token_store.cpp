/*
 * Passes each token to the credential store first and to the file store when that one is absent or
 * does not deliver. Results travel through callbacks: the credential store's answer either ends
 * the request or starts the file step, which then calls done. place_ is the state shared by these
 * paths, and it changes only when a read finds a token or a write succeeds.
 */
#include "config/token_store.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSettings>

#include "config/keychain_secret_store.h"

namespace vk::config {

TokenStore::TokenStore(std::unique_ptr<SecretStore> secure, QString fallbackFolder)
    : secure_(std::move(secure)), file_(std::move(fallbackFolder)) {}

TokenStore::~TokenStore() = default;

std::unique_ptr<TokenStore> TokenStore::forPreferences(const QSettings& preferences) {
    QString folder = QFileInfo(preferences.fileName()).absolutePath() + QStringLiteral("/credentials");
    return std::make_unique<TokenStore>(std::make_unique<KeychainSecretStore>(QStringLiteral("velkaro")),
                                        std::move(folder));
}

void TokenStore::read(const QString& key, SecretStore::ReadDone done) {
    if (!secure_) return readFile(key, std::move(done));
    // The callback captures this, so the TokenStore must live until the store has answered. It is
    // mutable so that done can be moved on to readFile().
    secure_->read(key, [this, key, done = std::move(done)](SecretRead r) mutable {
        if (r.status == SecretRead::Status::Found) {
            place_ = Place::CredentialStore;
            return done(std::move(r));
        }
        // Also when the store answers "not found": the token may have gone to
        // the file while the store was away.
        readFile(key, std::move(done));
    });
}

void TokenStore::readFile(const QString& key, SecretStore::ReadDone done) {
    file_.read(key, [this, done = std::move(done)](SecretRead r) {
        // A miss leaves place_ at its earlier value.
        if (r.status == SecretRead::Status::Found) place_ = Place::File;
        done(std::move(r));
    });
}

void TokenStore::write(const QString& key, const QString& token, SecretStore::WriteDone done) {
    if (!secure_) return writeFile(key, token, QStringLiteral("no credential store"), std::move(done));
    secure_->write(key, token, [this, key, token, done = std::move(done)](std::optional<QString> error) mutable {
        if (error) return writeFile(key, token, *error, std::move(done));
        place_ = Place::CredentialStore;
        // The store holds it now: no copy stays in a file.
        file_.remove(key, [done = std::move(done)](std::optional<QString>) { done(std::nullopt); });
    });
}

void TokenStore::writeFile(const QString& key, const QString& token, const QString& secureError,
                           SecretStore::WriteDone done) {
    file_.write(key, token, [this, secureError, done = std::move(done)](std::optional<QString> error) {
        // Both reasons are joined, so with a null store the text starts "no credential store; "
        // and ends with the file's error.
        if (error) return done(secureError + QStringLiteral("; ") + *error);
        place_ = Place::File;
        done(std::nullopt);
    });
}

}  // namespace vk::config
