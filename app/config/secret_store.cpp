/*
 * Keeps each secret in a file of its own, named after its key, inside one private folder. A write
 * goes to a temporary file that then replaces the old one, so a reader finds either the old secret
 * or the whole new one. The calls do their work directly and invoke the callback before they
 * return.
 */
#include "config/secret_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>

namespace vk::config {
namespace {

// Keys come from the client's own code ("token", "<profile>.token"); anything
// that could leave the folder is refused.
bool isPlainName(const QString& key) {
    // The leading-dot rule covers "." and "..", and a null character would cut the path short in
    // the system calls.
    return !key.isEmpty() && !key.startsWith(QLatin1Char('.')) && !key.contains(QLatin1Char('/')) &&
           !key.contains(QChar(0));
}

QString systemError(const char* what) { return QString::fromUtf8(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)); }

std::optional<QString> makePrivateFolder(const QString& folder) {
    if (!QDir().mkpath(folder)) return QStringLiteral("cannot create ") + folder;
    // Applied on each write, so a folder that already existed with wider permissions is narrowed
    // too.
    if (::chmod(QFile::encodeName(folder).constData(), 0700) != 0) return systemError("chmod");
    return std::nullopt;
}

std::optional<QString> writePrivateFile(const QString& path, const QByteArray& bytes) {
    // The temporary file lies beside its target because rename() replaces a file atomically only
    // within one file system. mkostemp overwrites the X characters in place, so tmp then holds the
    // real name.
    QByteArray tmp = QFile::encodeName(path) + ".XXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);  // created with mode 0600
    if (fd < 0) return systemError("mkstemp");
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    // write() may take only part of the data: if 60 of 100 bytes go out, the next round sends the
    // last 40. An empty secret skips the loop and leaves an empty file, which read() reports as
    // Found.
    while (left > 0) {
        ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The message is built first because close() and unlink() can change errno.
            QString err = systemError("write");
            ::close(fd);
            ::unlink(tmp.constData());
            return err;
        }
        p += n;
        left -= n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        QString err = systemError("fsync");
        ::unlink(tmp.constData());
        return err;
    }
    if (::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0) {
        QString err = systemError("rename");
        ::unlink(tmp.constData());
        return err;
    }
    return std::nullopt;
}

}  // namespace

FileSecretStore::FileSecretStore(QString folder) : folder_(std::move(folder)) {}

QString FileSecretStore::pathOf(const QString& key) const { return folder_ + QLatin1Char('/') + key; }

void FileSecretStore::read(const QString& key, ReadDone done) {
    if (!isPlainName(key)) return done({SecretRead::Status::Unavailable, {}, QStringLiteral("bad key")});
    QFile file(pathOf(key));
    // A missing file is a normal answer, kept apart from one that exists but cannot be opened.
    if (!file.exists()) return done({SecretRead::Status::NotFound, {}, {}});
    if (!file.open(QIODevice::ReadOnly))
        return done({SecretRead::Status::Unavailable, {}, file.errorString()});
    done({SecretRead::Status::Found, QString::fromUtf8(file.readAll()), {}});
}

void FileSecretStore::write(const QString& key, const QString& secret, WriteDone done) {
    if (!isPlainName(key)) return done(QStringLiteral("bad key"));
    if (auto err = makePrivateFolder(folder_)) return done(err);
    done(writePrivateFile(pathOf(key), secret.toUtf8()));
}

void FileSecretStore::remove(const QString& key, WriteDone done) {
    if (!isPlainName(key)) return done(QStringLiteral("bad key"));
    QFile file(pathOf(key));
    // Removing a key that has no file succeeds.
    if (file.exists() && !file.remove()) return done(file.errorString());
    done(std::nullopt);
}

}  // namespace vk::config
