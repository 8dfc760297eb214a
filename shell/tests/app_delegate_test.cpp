/*
 * Checks the application delegate: where it puts the relaunch item in a menu, which widget gets
 * Ctrl+Shift+R, when it brings the window to the front, and that closing the last window ends the
 * event loop. The tests with a window set it up first and only then build the delegate on it,
 * since the delegate adds to the menu that the window has made. The fixture's options replace
 * termination and raising with a counter and a list, so a test can relaunch without ending its own
 * process.
 */
#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QVBoxLayout>

#include "shell/app_delegate.h"
#include "shell/tests/shell_fixture.h"

namespace vk::shell {
namespace {

// The application menu as text: "-" for a separator.
QStringList itemsOf(const QMenu* menu) {
    QStringList items;
    for (const QAction* a : menu->actions()) items.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    return items;
}

// Each case builds a fresh menu bar and compares its first menu after the install. The item brings
// one separator, placed below it: "About, -, Quit" becomes "About, -, Relaunch, -, Quit", where
// the first separator is the one already there.
TEST(RelaunchMenuItem, SitsAboveQuitWithASeparatorBetween) {
    l10n::rememberLanguage(l10n::Language::En);
    struct Case {
        const char* name;
        std::function<void(QMenuBar&)> build;
        bool installed;
        QStringList items;  // of the first menu, after the install
    };
    // The role is set explicitly, as an action otherwise starts with TextHeuristicRole whatever
    // its text says.
    const auto quit = [](QMenu* menu) {
        menu->addAction(QStringLiteral("Quit velkaro"))->setMenuRole(QAction::QuitRole);
    };
    const Case cases[] = {
        {"a standard application menu",
         [&](QMenuBar& bar) {
             QMenu* menu = bar.addMenu(QStringLiteral("velkaro"));
             menu->addAction(QStringLiteral("About velkaro"));
             menu->addSeparator();
             quit(menu);
             bar.addMenu(QStringLiteral("Edit"))->addAction(QStringLiteral("Copy"));
         },
         true,
         {"About velkaro", "-", "Relaunch velkaro", "-", "Quit velkaro"}},
        {"no Quit: at the end",
         [](QMenuBar& bar) { bar.addMenu(QStringLiteral("velkaro"))->addAction(QStringLiteral("Settings")); },
         true,
         {"Settings", "Relaunch velkaro", "-"}},
        {"an empty application menu", [](QMenuBar& bar) { bar.addMenu(QStringLiteral("velkaro")); }, true,
         {"Relaunch velkaro", "-"}},
        {"no menus", [](QMenuBar&) {}, false, {}},
        {"a first item without a menu",
         [&](QMenuBar& bar) {
             // The bar's first entry has no menu, so nothing is installed, although the second
             // entry is a menu with a Quit item: only the first one counts.
             bar.addAction(QStringLiteral("Plain"));
             quit(bar.addMenu(QStringLiteral("velkaro")));
         },
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMenuBar bar;
        c.build(bar);
        QAction* item = AppDelegate::installRelaunchMenuItem(&bar, [] {});
        EXPECT_EQ(item != nullptr, c.installed);
        // Without an install the item is null, and the bar may have no first menu to read.
        if (!c.installed) continue;
        EXPECT_EQ(itemsOf(bar.actions().first()->menu()), c.items);
        EXPECT_EQ(item->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+R")));
    }
    // A null menu bar is accepted as well and installs nothing.
    EXPECT_EQ(AppDelegate::installRelaunchMenuItem(nullptr, [] {}), nullptr);
}

// A stand-in for a terminal view: every key is the program's first, as the
// terminal views claim it.
class TerminalStandIn : public QWidget {
public:
    TerminalStandIn() { setFocusPolicy(Qt::StrongFocus); }
    QList<QKeyCombination> keys;

protected:
    bool event(QEvent* event) override {
        // Qt sends ShortcutOverride before it looks for a matching shortcut. Accepting it makes
        // the key arrive as an ordinary key press, and the shortcut does not fire.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        return QWidget::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        // QTest also presses Control and Shift themselves when it sends a key with modifiers;
        // leaving them out keeps one entry for each chord.
        if (event->key() != Qt::Key_Control && event->key() != Qt::Key_Shift) keys.append(event->keyCombination());
    }
};

class AppDelegateTest : public testing::ShellTest {
protected:
    // With /bin/true as the shell, a relaunch starts a process that ignores the script and ends at
    // once, so no second instance appears. The empty environment keeps a VELKARO_RELAUNCHED of the
    // test run's own out of the result.
    AppDelegate::Options delegateOptions() {
        return {.shell = QStringLiteral("/bin/true"),
                .pid = 1,
                .executable = QStringLiteral("/bin/true"),
                .environment = QProcessEnvironment(),
                .terminate = [this] { ++terminations; },
                .bringToFront = [this](QWidget& window) { broughtToFront.append(&window); }};
    }
    int terminations = 0;
    QList<QWidget*> broughtToFront;
};

TEST_F(AppDelegateTest, TheWindowsMenuReadsAboutRelaunchQuit) {
    MainWindow window(options());
    // An empty factory hosts no client, so the menu comes from the window and the delegate alone.
    window.setUp({});
    AppDelegate delegate(window, delegateOptions());
    delegate.applicationWillFinishLaunching();
    EXPECT_EQ(itemsOf(window.applicationMenu()),
              (QStringList{"About velkaro", "-", "Relaunch velkaro", "-", "Quit velkaro"}));
    EXPECT_EQ(window.menuBar()->actions().first()->text(), QStringLiteral("velkaro"));
}

TEST_F(AppDelegateTest, CtrlShiftRStaysWithAFocusedTerminal) {
    MainWindow window(options());
    TerminalStandIn* terminal = nullptr;
    QWidget* other = nullptr;
    window.setUp([&](QWidget* parent) {
        auto* root = new QWidget(parent);
        auto* layout = new QVBoxLayout(root);
        // Made without a parent: adding them to the layout of root hands them over to root, which
        // then owns them.
        terminal = new TerminalStandIn;
        other = new QWidget;
        other->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(terminal);
        layout->addWidget(other);
        return root;
    });
    AppDelegate delegate(window, delegateOptions());
    delegate.applicationWillFinishLaunching();
    window.show();
    // Shortcuts of a window match only while it is active; being exposed would not be enough here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    terminal->setFocus();
    QTest::keyClick(terminal, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(terminal->keys, QList<QKeyCombination>{Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_R});
    // The same keys give one recorded chord and no relaunch here, but one relaunch below, where
    // the focused widget does not claim the override.
    EXPECT_EQ(terminations, 0);

    other->setFocus();
    QTest::keyClick(other, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(terminations, 1) << "elsewhere the shortcut relaunches";
}

// Only the exact text "1" marks a restarted instance; "true" and "0" count as little as an unset
// variable.
TEST_F(AppDelegateTest, OnlyARestartedInstanceComesToTheFront) {
    struct Case {
        const char* value;  // VELKARO_RELAUNCHED; null: unset
        bool activates;
    };
    for (const Case& c : {Case{nullptr, false}, Case{"0", false}, Case{"true", false}, Case{"1", true}}) {
        SCOPED_TRACE(c.value ? c.value : "<unset>");
        // The list belongs to the fixture and is shared by the four cases, so an entry from an
        // earlier one must not remain.
        broughtToFront.clear();
        MainWindow window(options());
        window.setUp({});
        AppDelegate::Options o = delegateOptions();
        if (c.value) o.environment.insert(QStringLiteral("VELKARO_RELAUNCHED"), QString::fromLatin1(c.value));
        AppDelegate delegate(window, o);
        // The result tells at once whether the window will be raised; the raising itself follows
        // after kActivationDelayMs.
        EXPECT_EQ(delegate.activateIfRelaunched(), c.activates);
        window.show();
        // Not at once: the window is to be up first.
        EXPECT_TRUE(broughtToFront.isEmpty());
        // A timer of the same delay started later runs after the request's.
        bool delayOver = false;
        // Precise, because a coarse timer may fire a little early or late and so swap places with
        // the delegate's. The window as context drops the timer if the window goes first.
        QTimer::singleShot(AppDelegate::kActivationDelayMs, Qt::PreciseTimer, &window, [&] { delayOver = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return delayOver; }, 30000));
        EXPECT_EQ(broughtToFront, c.activates ? QList<QWidget*>{&window} : QList<QWidget*>{});
    }
}

TEST_F(AppDelegateTest, ClosingTheLastWindowEndsTheApplication) {
    // Qt quits on the last window by default, which would let the test pass without the delegate.
    // Turned off first, it leaves the delegate to bring the end about.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    MainWindow window(options());
    window.setUp({});
    AppDelegate delegate(window, delegateOptions());
    delegate.applicationWillFinishLaunching();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Runs on the first turn of the loop started below, so the close happens while there is a loop
    // to end.
    QTimer::singleShot(0, &window, &QWidget::close);
    QTimer deadline;
    deadline.setSingleShot(true);
    // The code 2 tells a loop stopped by the deadline after 30 s from one that ended normally with
    // 0.
    QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    deadline.start(30000);
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the event loop ended only by the deadline";
}

}  // namespace
}  // namespace vk::shell
