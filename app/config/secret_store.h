#pragma once

#include <functional>
#include <optional>

#include <QtCore/QString>

namespace vk::config {

// What a secret store answered for one key.
struct SecretRead {
    enum class Status { Found, NotFound, Unavailable };
    Status status = Status::NotFound;
    QString value;  // Found: the secret
    QString error;  // Unavailable: why; never holds a secret
};

// A key-value store of secrets with asynchronous calls. Each call runs its
// callback exactly once, on the event loop, unless the store is destroyed
// first; a store may run it before the call returns.
class SecretStore {
public:
    using ReadDone = std::function<void(SecretRead)>;
    // nullopt: done; else why not.
    using WriteDone = std::function<void(std::optional<QString> error)>;

    virtual ~SecretStore() = default;
    virtual void read(const QString& key, ReadDone done) = 0;
    virtual void write(const QString& key, const QString& secret, WriteDone done) = 0;
    // Removing an absent entry succeeds.
    virtual void remove(const QString& key, WriteDone done) = 0;
};

// Secrets as files readable only by the user (mode 0600) in a folder only the
// user can enter (0700), one file per key, each written to a temporary file
// that then replaces it. Answers at once.
class FileSecretStore final : public SecretStore {
public:
    explicit FileSecretStore(QString folder);
    const QString& folder() const { return folder_; }
    QString pathOf(const QString& key) const;

    void read(const QString& key, ReadDone done) override;
    void write(const QString& key, const QString& secret, WriteDone done) override;
    void remove(const QString& key, WriteDone done) override;

private:
    QString folder_;
};

}  // namespace vk::config
