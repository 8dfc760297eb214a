/*
 * Runs the delegate's relaunch with real processes: a script in the shell's place that records its
 * start, then /bin/sh waiting for a live process, then a shell that does not exist. The waiting
 * process is independent of the test, so results come back through files. Scripts write the
 * awaited file under a temporary name and rename it, which keeps the polling reader from seeing
 * half of it. Terminations are counted, so the test program itself goes on.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QTest>

#include "shell/app_delegate.h"
#include "shell/tests/shell_fixture.h"
#include "testing/log_capture.h"

namespace vk::shell {
namespace {

void writeScript(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    // Closed before anyone runs it: Linux refuses to execute a file that is still open for
    // writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Waits only for the name to exist, not for the content to be complete, so the writer must have
// finished by then. After 20 s it gives up, and the empty result fails the caller's comparison.
QByteArray readWhenThere(const QString& path) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(path); }, 20000)) << path.toStdString();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Single quotes keep the shell from reading anything in the path, provided the path has no single
// quote itself.
QByteArray quoted(const QString& path) { return "'" + QFile::encodeName(path) + "'"; }

class Relaunch : public testing::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        window = std::make_unique<MainWindow>(options());
        window->setUp({});
        environment = QProcessEnvironment::systemEnvironment();
        // Removed so that a "1" seen by a started process can only come from the relaunch; the
        // mark below shows that the rest of the environment is passed on.
        environment.remove(QStringLiteral("VELKARO_RELAUNCHED"));
        environment.insert(QStringLiteral("VK_RELAUNCH_MARK"), QStringLiteral("kept"));
    }
    AppDelegate::Options delegateOptions(QString shell, qint64 pid, QString executable) {
        return {.shell = std::move(shell),
                .pid = pid,
                .executable = std::move(executable),
                .environment = environment,
                .terminate = [this] { ++terminations; }};
    }

    QTemporaryDir work;
    std::unique_ptr<MainWindow> window;
    QProcessEnvironment environment;
    int terminations = 0;
};

TEST_F(Relaunch, RunsTheWaitingScriptWithThePidAndTheProgramAsParameters) {
    // A stand-in for /bin/sh that writes down how it was started.
    const QString args = work.filePath(QStringLiteral("args"));
    const QString shell = work.filePath(QStringLiteral("sh"));
    // The environment is written first and the arguments are renamed into place last, so once the
    // arguments are there, both files are complete. Each argument ends in a NUL, the one byte that
    // no argument can contain.
    writeScript(shell, "#!/bin/sh\nprintf '%s\\n' \"$VELKARO_RELAUNCHED\" \"$VK_RELAUNCH_MARK\" > " +
                           quoted(args + ".env") + "\nprintf '%s\\0' \"$@\" > " + quoted(args + ".tmp") +
                           " && mv " + quoted(args + ".tmp") + " " + quoted(args) + "\n");
    // Spaces, both kinds of quote, a command substitution and a semicolon: the path must still
    // arrive unchanged as one argument.
    const QString executable = QStringLiteral("/opt/vel karo/it's \"$(x)\"; velkaro");
    AppDelegate delegate(*window, delegateOptions(shell, 4242, executable));
    delegate.relaunch();
    EXPECT_EQ(terminations, 1);

    const QList<QByteArray> got = readWhenThere(args).split('\0');
    // After -c and the script, "_" becomes $0, which makes the pid $1 and the program $2. Five
    // terminated arguments split into six pieces, the last one empty.
    const QList<QByteArray> want = {
        "-c",
        R"(while kill -0 "$1" 2>/dev/null; do sleep 0.1; done; exec "$2")",
        "_",
        "4242",
        executable.toUtf8(),
        "",  // after the last terminator
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(readWhenThere(args + ".env"), "1\nkept\n");
}

TEST_F(Relaunch, TheNewInstanceStartsOnlyOnceTheOldProcessHasGone) {
    QProcess old;
    // Sleeps far longer than the test runs, so it goes only when it is killed.
    old.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(old.waitForStarted());

    // The new instance, at a path that would run code if it were ever
    // spliced into the script.
    const QString folder = work.filePath(QStringLiteral("it's $(touch injected); `touch injected`"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString report = work.filePath(QStringLiteral("report"));
    const QString standIn = folder + QStringLiteral("/velkaro");
    // The new instance tests the old pid itself: kill -0 sends no signal and succeeds only while
    // the process exists. It also reports its argument count, which must be 0.
    writeScript(standIn, "#!/bin/sh\nif kill -0 " + QByteArray::number(old.processId()) +
                             " 2>/dev/null; then old=alive; else old=gone; fi\n"
                             "printf 'args=%s relaunched=%s mark=%s old=%s\\n' \"$#\" \"$VELKARO_RELAUNCHED\" "
                             "\"$VK_RELAUNCH_MARK\" \"$old\" > " +
                             quoted(report + ".tmp") + " && mv " + quoted(report + ".tmp") + " " + quoted(report) +
                             "\n");

    const QString previous = QDir::currentPath();
    // The injected commands would create a file by a relative name; from this folder it would land
    // where the check below looks for it.
    QDir::setCurrent(work.path());
    AppDelegate delegate(*window, delegateOptions(QStringLiteral("/bin/sh"), old.processId(), standIn));
    delegate.relaunch();
    EXPECT_EQ(terminations, 1);
    // The old process takes its time to go.
    QTimer::singleShot(500, &old, [&] { old.kill(); });

    // This wait runs the event loop, which fires the kill. The dead child must also be collected
    // by QProcess, since kill -0 goes on succeeding for an uncollected process and the script
    // would keep waiting.
    EXPECT_EQ(readWhenThere(report), "args=0 relaunched=1 mark=kept old=gone\n");
    EXPECT_EQ(old.state(), QProcess::NotRunning);
    EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral("injected"))));
    QDir::setCurrent(previous);
}

TEST_F(Relaunch, AWaitingProcessThatCannotStartIsLoggedAndTheApplicationStays) {
    vk::testing::LogCapture log;
    AppDelegate delegate(*window, delegateOptions(work.filePath(QStringLiteral("no-such-shell")), 4242,
                                                  QStringLiteral("/bin/true")));
    delegate.relaunch();
    // Ending the application now would leave the user with no instance at all, so terminate must
    // not be called.
    EXPECT_EQ(terminations, 0);
    const QStringList lines = log.linesWith(QStringLiteral("relaunch: 待機プロセスを起動できない: "));
    ASSERT_EQ(lines.size(), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("relaunch: 待機プロセスを起動できない: ")));
    // Longer than the prefix, so a reason follows it.
    EXPECT_GT(lines.first().size(), QStringLiteral("relaunch: 待機プロセスを起動できない: ").size());
}

}  // namespace
}  // namespace vk::shell
