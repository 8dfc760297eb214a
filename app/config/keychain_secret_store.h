#pragma once

#include <memory>

#include "config/secret_store.h"

class QObject;

namespace vk::config {

// The platform's credential store through qtkeychain (the Secret Service or
// KWallet on Linux, the keychain on macOS). Where none answers, every call
// reports Unavailable.
class KeychainSecretStore final : public SecretStore {
public:
    explicit KeychainSecretStore(QString service);
    ~KeychainSecretStore() override;

    void read(const QString& key, ReadDone done) override;
    void write(const QString& key, const QString& secret, WriteDone done) override;
    void remove(const QString& key, WriteDone done) override;

private:
    QString service_;
    // Parent of the pending jobs: destroying the store drops their callbacks.
    std::unique_ptr<QObject> jobs_;
};

}  // namespace vk::config
