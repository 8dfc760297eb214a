#pragma once

#include <functional>
#include <optional>

#include <QtCore/QCoreApplication>
#include <QtCore/QObject>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace vk::shell {

class MainWindow;

// Asks the window system to raise the window and give it the keyboard;
// whether it does is the window system's choice.
void bringWindowToFront(QWidget& window);

// What a relaunch starts and how the application ends; the defaults are this
// process's own.
struct AppDelegateOptions {
    QString shell = QStringLiteral("/bin/sh");
    std::optional<qint64> pid;  // the process to outlive; this one by default
    QString executable;         // the program to restart; this one by default
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    std::function<void()> terminate = [] { QCoreApplication::quit(); };
    // How a restarted instance asks for its window to come to the front.
    std::function<void(QWidget&)> bringToFront = bringWindowToFront;
};

// The application's behaviour around its window: the relaunch command, the
// activation of a restarted instance, and the end of the application with
// its last window.
class AppDelegate {
public:
    // How long a restarted instance waits before it brings its window to the
    // front, so that the window is up by then.
    static constexpr int kActivationDelayMs = 300;

    using Options = AppDelegateOptions;

    explicit AppDelegate(MainWindow& window, Options options = {});

    // Adds the relaunch command, brings a restarted instance to the front,
    // and lets closing the last window end the application.
    void applicationWillFinishLaunching();

    // The application's name as the user sees it.
    static QString appName();

    // Adds "Relaunch <name>" (Ctrl+Shift+R) to the application menu, the
    // first menu of mainMenu: above Quit with a separator between them, or
    // at the end followed by a separator when there is no Quit. Nothing
    // without a menu bar or an application menu. Returns the new command.
    //
    // Ctrl+Shift+R stays with a focused widget that claims the key first
    // (accepts QEvent::ShortcutOverride), as the terminal views do for
    // every key: the command then needs the menu, or focus elsewhere.
    static QAction* installRelaunchMenuItem(QMenuBar* mainMenu, std::function<void()> relaunch);
    // Gives the commands this delegate added to menu the texts of the
    // language the client shows now.
    static void retranslateMenuItems(QMenu* menu);

    // Starts the waiting process that restarts the program once this one has
    // gone, then ends this one. When the process cannot start, the reason is
    // logged and the application keeps running.
    void relaunch();

    // In a restarted instance, brings the window to the front a moment after
    // launch; true when it is scheduled.
    bool activateIfRelaunched();

private:
    MainWindow& window_;
    Options options_;
};

}  // namespace vk::shell
