#pragma once

#include <optional>

#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace vk::shell {

// Set to "1" in the environment of a restarted instance.
inline constexpr char kRelaunchedVariable[] = "VELKARO_RELAUNCHED";

// Waits until the old process ($1) has gone, polling every 0.1 s, then
// becomes the new instance ($2). Both come as positional parameters, never
// as part of the script, so no path or number is ever read as shell code.
inline constexpr char kRelaunchScript[] = R"(while kill -0 "$1" 2>/dev/null; do sleep 0.1; done; exec "$2")";

// The waiting process: the shell with the script and its parameters.
struct RelaunchCommand {
    QString program;
    QStringList arguments;
    QProcessEnvironment environment;
};

// The command that restarts executable once the process pid has gone; its
// environment is the given one with VELKARO_RELAUNCHED set to "1".
RelaunchCommand relaunchCommand(const QString& shell, qint64 pid, const QString& executable,
                                QProcessEnvironment environment);

// Starts the command as a process of its own that outlives this one; the
// reason when it cannot be started.
std::optional<QString> startRelaunch(const RelaunchCommand& command);

// Whether this process is a restarted instance.
bool isRelaunched(const QProcessEnvironment& environment);

}  // namespace vk::shell
