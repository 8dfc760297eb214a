/*
 * Runs the server as a child process and blocks until its standard output has shown both the
 * listening address and the token line. Output is drained into buffers that keep everything, and
 * searches go over the whole text so far, so a line that arrives in pieces is still found. The
 * start, the later waits and stop() all block the caller, with time limits.
 */
#include "testing/server_process.h"

#include <stdexcept>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>

namespace vk::testing {
namespace {

QProcessEnvironment environmentFor(const QString& home, const ServerProcess::Options& o) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // keys() returns a separate list, so removing while looping is fine. This comes before the
    // options are applied, so a test can still set such variables, or replace HOME.
    for (const QString& name : env.keys())
        if (name.startsWith(QLatin1String("VELKARO_"))) env.remove(name);
    env.insert(QStringLiteral("HOME"), home);
    for (const auto& [name, value] : o.env) {
        if (value)
            env.insert(name, *value);
        else
            env.remove(name);
    }
    return env;
}

}  // namespace

ServerProcess::ServerProcess() : ServerProcess(Options{}) {}

ServerProcess::ServerProcess(Options o) : process_(std::make_unique<QProcess>()) {
    if (!home_.isValid()) throw std::runtime_error("no temporary folder for the server's HOME");
    process_->setProcessEnvironment(environmentFor(home_.path(), o));
    process_->setWorkingDirectory(home_.path());
    QStringList args{QStringLiteral("--bind"), QStringLiteral("127.0.0.1:0")};
    args += o.args;
    process_->start(binaryPath(), args);
    // Only a start that hangs ends here: a sanitized server beside a full test
    // run on a loaded machine can take well over twenty seconds to say it listens.
    constexpr int kStartLimitMs = 120000;
    if (!process_->waitForStarted(kStartLimitMs))
        throw std::runtime_error("server did not start: " + process_->errorString().toStdString());

    static const QRegularExpression listening(QStringLiteral(R"(listening on http://127\.0\.0\.1:(\d+))"));
    static const QRegularExpression generated(QStringLiteral(R"(token     : ([0-9a-f]{64}))"));
    QDeadlineTimer deadline(kStartLimitMs);
    while (true) {
        QString out = stdoutText();
        auto port = listening.match(out);
        // The address may arrive before the token line, so both are awaited. A token that is not
        // 64 lower-case hex digits leaves token_ empty for the fallback below.
        if (port.hasMatch() && out.contains(QStringLiteral("token     : "))) {
            port_ = static_cast<quint16>(port.captured(1).toUInt());
            if (auto t = generated.match(out); t.hasMatch()) token_ = t.captured(1);
            break;
        }
        if (process_->state() == QProcess::NotRunning || deadline.hasExpired() ||
            !process_->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            // Read first so the exception can carry the server's own words. A constructor that
            // throws gets no destructor call, hence the explicit stop().
            QString err = stderrText();
            stop();
            throw std::runtime_error("server did not come up: " + err.toStdString());
        }
    }
    if (token_.isEmpty()) {
        if (auto it = o.env.find(QStringLiteral("VELKARO_TOKEN")); it != o.env.end() && it->second)
            token_ = *it->second;
        // Runs after the environment lookup, so --token wins over VELKARO_TOKEN, and the last of
        // several wins. The bound skips a final --token without a value.
        for (qsizetype i = 0; i + 1 < o.args.size(); ++i)
            if (o.args[i] == QLatin1String("--token")) token_ = o.args[i + 1];
    }
}

ServerProcess::~ServerProcess() { stop(); }

QString ServerProcess::binaryPath() { return QStringLiteral(VK_SERVER_BINARY); }

QString ServerProcess::address() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

QUrl ServerProcess::httpUrl(const QString& path) const { return QUrl(address() + path); }

QUrl ServerProcess::wsUrl() const {
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/ws?token=%2").arg(port_).arg(token_));
}

int ServerProcess::stop() {
    if (!process_ || process_->state() == QProcess::NotRunning) return process_ ? process_->exitCode() : -1;
    process_->terminate();
    // Up to 30 seconds for an orderly exit, then a kill and a second wait, so that the process is
    // normally gone before home_ removes its folder. A crash also gives -1.
    if (!process_->waitForFinished(30000)) {
        process_->kill();
        process_->waitForFinished(30000);
        return -1;
    }
    return process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -1;
}

bool ServerProcess::running() const { return process_ && process_->state() != QProcess::NotRunning; }

QString ServerProcess::stdoutText() const {
    // Reading empties QProcess's own buffer, so the bytes are kept here. Decoding them all afresh
    // keeps a UTF-8 character whole when it was split between two reads.
    out_ += process_->readAllStandardOutput();
    return QString::fromUtf8(out_);
}

QString ServerProcess::stderrText() const {
    err_ += process_->readAllStandardError();
    return QString::fromUtf8(err_);
}

bool ServerProcess::waitForOutput(const QString& text, int timeoutMs) const {
    QDeadlineTimer deadline(timeoutMs);
    // The text is looked for before the process state, so output left by a server that has already
    // exited still counts.
    while (!stdoutText().contains(text)) {
        if (deadline.hasExpired() || !running()) return false;
        process_->waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    }
    return true;
}

}  // namespace vk::testing
