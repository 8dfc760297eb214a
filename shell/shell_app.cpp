/*
 * Runs the program from start to exit: it builds the application, opens the shell's store, sets up
 * the window with the client's root, lets the delegate finish launching, shows the window and
 * enters the event loop. The inner block fixes the order of the end: the delegate goes first, then
 * the window, then the deletions they scheduled, and the store and the application last.
 */
#include "shell/shell_app.h"

#include <QtCore/QSettings>
#include <QtWidgets/QApplication>

#include "config/app_profile.h"
#include "shell/app_delegate.h"
#include "shell/main_window.h"
#include "shell/window_frame.h"

namespace vk::shell {

std::unique_ptr<QSettings> openShellStore() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("velkaro"),
                                       QStringLiteral("shell"));
}

int runShell(int argc, char** argv, const RootFactory& createRoot) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("velkaro"));
    QApplication::setApplicationName(QStringLiteral("velkaro"));

    const std::unique_ptr<QSettings> store = openShellStore();
    // Outside the block, so that the exit status is still there once the window has gone.
    int result = 0;
    {
        MainWindow window({.store = store.get(),
                           .profile = config::AppProfile::current(),
                           .canPlaceWindows = platformPlacesWindows()});
        window.setUp(createRoot);
        AppDelegate delegate(window);
        delegate.applicationWillFinishLaunching();
        window.show();
        result = app.exec();
    }
    // The window's clients scheduled their network managers for deletion as
    // it closed; each has a thread that must end before the process does.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}

}  // namespace vk::shell
