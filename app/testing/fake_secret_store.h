#pragma once

#include <map>

#include "config/secret_store.h"
#include "testing/next_turn.h"

namespace vk::testing {

// A credential store in memory that answers on the next turn of the event
// loop, as the platform's does. With available false it answers every call
// as a desktop without a secret service would.
class FakeSecretStore final : public config::SecretStore {
public:
    using Status = config::SecretRead::Status;

    std::map<QString, QString> entries;
    bool available = true;
    int writes = 0;

    void read(const QString& key, ReadDone done) override {
        later([this, key, done = std::move(done)] {
            if (!available) return done({Status::Unavailable, {}, QStringLiteral("no secret service")});
            auto it = entries.find(key);
            if (it == entries.end()) return done({Status::NotFound, {}, {}});
            done({Status::Found, it->second, {}});
        });
    }
    void write(const QString& key, const QString& secret, WriteDone done) override {
        later([this, key, secret, done = std::move(done)] {
            if (!available) return done(QStringLiteral("no secret service"));
            ++writes;
            entries[key] = secret;
            done(std::nullopt);
        });
    }
    void remove(const QString& key, WriteDone done) override {
        later([this, key, done = std::move(done)] {
            if (!available) return done(QStringLiteral("no secret service"));
            entries.erase(key);
            done(std::nullopt);
        });
    }

private:
    // Destroying the store drops the answers still pending.
    NextTurn later;
};

}  // namespace vk::testing
