#pragma once

#include <map>
#include <memory>
#include <optional>

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>

class QProcess;

namespace vk::testing {

// The real `server` binary of this build on 127.0.0.1 with a free port and a
// temporary HOME, started in the constructor (which throws std::runtime_error
// when it does not come up) and stopped with SIGTERM in the destructor.
// The port and the generated token are read from the server's banner.
class ServerProcess {
public:
    struct Options {
        QStringList args;  // after --bind 127.0.0.1:0
        // Changes to the environment: the test's own without any VELKARO_*
        // variable and with HOME set; nullopt removes a variable.
        std::map<QString, std::optional<QString>> env;
    };

    ServerProcess();
    explicit ServerProcess(Options options);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    static QString binaryPath();

    quint16 port() const { return port_; }
    const QString& token() const { return token_; }
    QString home() const { return home_.path(); }
    // "http://127.0.0.1:<port>", the form of the settings' server address.
    QString address() const;
    QUrl httpUrl(const QString& path) const;
    // The WebSocket URL with the token as its query parameter.
    QUrl wsUrl() const;
    QByteArray bearer() const { return "Bearer " + token_.toUtf8(); }

    // SIGTERM, then the exit status (-1 when it had to be killed).
    int stop();
    bool running() const;
    // What the server printed so far.
    QString stdoutText() const;
    QString stderrText() const;
    // Waits until the server's output holds the text.
    bool waitForOutput(const QString& text, int timeoutMs = 20000) const;

private:
    QTemporaryDir home_;
    std::unique_ptr<QProcess> process_;
    mutable QByteArray out_;
    mutable QByteArray err_;
    quint16 port_ = 0;
    QString token_;
};

}  // namespace vk::testing
