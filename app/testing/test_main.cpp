// The main of every client test binary: GoogleTest on a QApplication that
// draws offscreen, in an environment that keeps the tests away from the
// user's own settings and desktop services.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

namespace {

void useFolder(const QTemporaryDir& root, const char* variable, const char* name) {
    QString path = root.path() + QLatin1Char('/') + QLatin1String(name);
    QDir().mkpath(path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv(variable, QFile::encodeName(path));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    // Listing the tests (CTest's discovery) needs no application.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Preferences, caches and the runtime folder of this run only; no D-Bus
    // session, so no test reaches the desktop's keyring or notifications.
    QTemporaryDir root;
    useFolder(root, "XDG_CONFIG_HOME", "config");
    useFolder(root, "XDG_DATA_HOME", "data");
    useFolder(root, "XDG_CACHE_HOME", "cache");
    useFolder(root, "XDG_RUNTIME_DIR", "runtime");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(root.path()) + "/no-bus");

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("velkaro"));
    QApplication::setApplicationName(QStringLiteral("velkaro"));
    const int result = RUN_ALL_TESTS();
    // What the last test scheduled for deletion (network managers, each with
    // a thread of its own) goes now: a thread still running while the
    // process exits crashes it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
