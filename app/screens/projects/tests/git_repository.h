#pragma once

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>

// Real git repositories in temporary folders, for the tests against the
// real server and for the demo.
namespace vk::screens::test {

struct GitRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// git with a fixed identity, in the folder.
inline GitRun runGit(const QString& folder, const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral("git"), QStringList{"-c", "user.name=Test", "-c", "user.email=test@example.com"} + args);
    if (!p.waitForFinished(30000)) return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// A repository with one commit on the branch main; its canonical path, or
// nothing when git failed.
inline QString makeGitRepository(const QString& parent, const QString& name) {
    const QString path = parent + "/" + name;
    if (!QDir().mkpath(path)) return {};
    QFile readme(path + "/README.md");
    if (!readme.open(QIODevice::WriteOnly)) return {};
    readme.write("# " + name.toUtf8() + "\n");
    readme.close();
    for (const QStringList& args : {QStringList{"init", "-q", "-b", "main"}, QStringList{"add", "README.md"},
                                    QStringList{"commit", "-q", "-m", "first"}})
        if (runGit(path, args).exitCode != 0) return {};
    return QDir(path).canonicalPath();
}

}  // namespace vk::screens::test
