/*
 * Adds a relaunch command to the window's first menu and carries out the restart. relaunch()
 * starts a shell command with this process's id and program path, and calls terminate only if that
 * start succeeds. The new instance recognises itself by its environment and schedules a request to
 * bring its window forward. The menu bar must already hold its first menu when
 * applicationWillFinishLaunching() runs, or no command is added.
 */
#include "shell/app_delegate.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QKeySequence>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#include "base/log_categories.h"
#include "l10n/app_localizations.h"
#include "shell/main_window.h"
#include "shell/relaunch.h"

namespace vk::shell {
namespace {

// An object name stays the same in every language, so retranslateMenuItems() can find the item by
// it.
constexpr char kRelaunchItem[] = "relaunch";

}  // namespace

void bringWindowToFront(QWidget& window) {
    window.raise();
    window.activateWindow();
}

AppDelegate::AppDelegate(MainWindow& window, Options options)
    : window_(window), options_(std::move(options)) {}

void AppDelegate::applicationWillFinishLaunching() {
    QGuiApplication::setQuitOnLastWindowClosed(true);
    installRelaunchMenuItem(window_.menuBar(), [this] { relaunch(); });
    activateIfRelaunched();
}

// Set by the program; Qt falls back to the executable's name.
QString AppDelegate::appName() { return QCoreApplication::applicationName(); }

QAction* AppDelegate::installRelaunchMenuItem(QMenuBar* mainMenu, std::function<void()> relaunch) {
    if (!mainMenu || mainMenu->actions().isEmpty()) return nullptr;
    QMenu* appMenu = mainMenu->actions().first()->menu();
    if (!appMenu) return nullptr;

    auto* item = new QAction(l10n::appL10n().appMenuRelaunch(appName()), appMenu);
    item->setObjectName(QLatin1String(kRelaunchItem));
    item->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    item->setMenuRole(QAction::NoRole);
    QObject::connect(item, &QAction::triggered, appMenu, [relaunch = std::move(relaunch)] { relaunch(); });

    QAction* quit = nullptr;
    for (QAction* action : appMenu->actions()) {
        if (action->menuRole() == QAction::QuitRole) {
            quit = action;
            break;
        }
    }
    if (quit) {
        // Both calls insert directly before Quit, so the order becomes item, separator, Quit.
        appMenu->insertAction(quit, item);
        appMenu->insertSeparator(quit);
    } else {
        appMenu->addAction(item);
        appMenu->addSeparator();
    }
    return item;
}

void AppDelegate::retranslateMenuItems(QMenu* menu) {
    if (!menu) return;
    for (QAction* action : menu->actions())
        if (action->objectName() == QLatin1String(kRelaunchItem))
            action->setText(l10n::appL10n().appMenuRelaunch(appName()));
}

void AppDelegate::relaunch() {
    const qint64 pid = options_.pid.value_or(QCoreApplication::applicationPid());
    QString executable = options_.executable;
    if (executable.isEmpty()) executable = QCoreApplication::applicationFilePath();
    // value(0) gives an empty string instead of failing when the argument list is empty.
    if (executable.isEmpty()) executable = QCoreApplication::arguments().value(0);

    const auto error = startRelaunch(relaunchCommand(options_.shell, pid, executable, options_.environment));
    if (error) {
        qCWarning(base::lcShell).noquote() << QStringLiteral("relaunch: 待機プロセスを起動できない: ") + *error;
        return;
    }
    if (options_.terminate) options_.terminate();
}

bool AppDelegate::activateIfRelaunched() {
    if (!isRelaunched(options_.environment)) return false;
    // With the window as the timer's context and a QPointer in the lambda, a window destroyed
    // during the delay is left alone. bringToFront is captured by copy, so the callback doesn't
    // need the delegate to be alive.
    QTimer::singleShot(kActivationDelayMs, Qt::PreciseTimer, &window_,
                       [window = QPointer<MainWindow>(&window_), bringToFront = options_.bringToFront] {
                           if (window && bringToFront) bringToFront(*window);
                       });
    return true;
}

}  // namespace vk::shell
