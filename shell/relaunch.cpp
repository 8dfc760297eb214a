/*
 * Builds and starts the command that restarts the program. relaunchCommand() starts nothing
 * itself; it puts a marker in the environment that isRelaunched() later looks for in the new
 * instance.
 */
#include "shell/relaunch.h"

#include <QtCore/QProcess>

namespace vk::shell {

RelaunchCommand relaunchCommand(const QString& shell, qint64 pid, const QString& executable,
                                QProcessEnvironment environment) {
    environment.insert(QString::fromLatin1(kRelaunchedVariable), QStringLiteral("1"));
    // After -c and the script, the shell takes the next argument as $0, so "_" fills that place,
    // the pid becomes $1 and the executable $2.
    return {shell,
            {QStringLiteral("-c"), QString::fromLatin1(kRelaunchScript), QStringLiteral("_"), QString::number(pid),
             executable},
            std::move(environment)};
}

std::optional<QString> startRelaunch(const RelaunchCommand& command) {
    QProcess process;
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    process.setProcessEnvironment(command.environment);
    if (process.startDetached()) return std::nullopt;
    QString reason = process.errorString();
    if (reason.isEmpty()) reason = QStringLiteral("cannot start ") + command.program;
    return reason;
}

bool isRelaunched(const QProcessEnvironment& environment) {
    return environment.value(QString::fromLatin1(kRelaunchedVariable)) == QLatin1String("1");
}

}  // namespace vk::shell
