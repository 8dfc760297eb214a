/*
 * Adapts qtkeychain's one-shot jobs to the SecretStore callbacks. Each call creates a job, and
 * run() sets its key, connects the callback and starts it; the answer arrives later through the
 * finished signal.
 */
#include "config/keychain_secret_store.h"

#include <QtCore/QObject>
#include <qt6keychain/keychain.h>

namespace vk::config {
namespace {

std::optional<QString> failure(const QKeychain::Job* job) {
    if (job->error() == QKeychain::NoError) return std::nullopt;
    return QStringLiteral("credential store: ") + job->errorString();
}

template <typename JobType, typename Finish>
void run(JobType* job, QObject* context, const QString& key, Finish finish) {
    // The job deletes itself after finishing, so a callback must not keep the pointer.
    job->setAutoDelete(true);
    job->setKey(key);
    // Connected before start() so that no result can be missed. With jobs_ as context, the
    // callback is disconnected when the store is destroyed.
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [finish = std::move(finish)](QKeychain::Job* j) { finish(static_cast<JobType*>(j)); });
    job->start();
}

}  // namespace

KeychainSecretStore::KeychainSecretStore(QString service)
    : service_(std::move(service)), jobs_(std::make_unique<QObject>()) {}

// Defined here because the unique_ptr needs the complete QObject type, which the header only
// declares.
KeychainSecretStore::~KeychainSecretStore() = default;

void KeychainSecretStore::read(const QString& key, ReadDone done) {
    run(new QKeychain::ReadPasswordJob(service_, jobs_.get()), jobs_.get(), key,
        [done = std::move(done)](QKeychain::ReadPasswordJob* job) {
            switch (job->error()) {
            case QKeychain::NoError: return done({SecretRead::Status::Found, job->textData(), {}});
            case QKeychain::EntryNotFound: return done({SecretRead::Status::NotFound, {}, {}});
            // failure() has a text for every error but NoError, which is handled above, so the
            // dereference is valid.
            default: return done({SecretRead::Status::Unavailable, {}, *failure(job)});
            }
        });
}

void KeychainSecretStore::write(const QString& key, const QString& secret, WriteDone done) {
    auto* job = new QKeychain::WritePasswordJob(service_, jobs_.get());
    job->setTextData(secret);
    run(job, jobs_.get(), key, [done = std::move(done)](QKeychain::WritePasswordJob* j) { done(failure(j)); });
}

void KeychainSecretStore::remove(const QString& key, WriteDone done) {
    run(new QKeychain::DeletePasswordJob(service_, jobs_.get()), jobs_.get(), key,
        [done = std::move(done)](QKeychain::DeletePasswordJob* j) {
            // An entry that was not there counts as removed, so removing twice succeeds.
            done(j->error() == QKeychain::EntryNotFound ? std::nullopt : failure(j));
        });
}

}  // namespace vk::config
