/*
 * Checks that the main window hosts the widget its factory returns, and that its About item opens
 * a dialog with the agent icons' licence. The second test clicks through the menu bar and the menu
 * as a user would, waiting for each to appear, so it also covers the way to the dialog.
 */
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#include "platform/licenses.h"
#include "shell/about_dialog.h"
#include "shell/tests/shell_fixture.h"

namespace vk::shell {
namespace {

using MainWindowTest = testing::ShellTest;

// The factory must be given the window itself as the parent, and the widget it returns must become
// the central widget at the window's full width.
TEST_F(MainWindowTest, HostsTheRootTheFactoryMakes) {
    MainWindow window(options());
    QWidget* parentSeen = nullptr;
    window.setUp([&](QWidget* parent) {
        parentSeen = parent;
        return new QLabel(QStringLiteral("client"), parent);
    });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("velkaro"));
    EXPECT_EQ(parentSeen, &window);
    ASSERT_NE(window.root(), nullptr);
    EXPECT_EQ(window.centralWidget(), window.root());
    EXPECT_EQ(qobject_cast<QLabel*>(window.root())->text(), QStringLiteral("client"));
    EXPECT_EQ(window.root()->width(), window.width());
}

TEST_F(MainWindowTest, AboutInTheApplicationMenuShowsTheAgentIconLicence) {
    platform::registerAgentIconLicense();  // as the client's root does
    QFile asset(QStringLiteral(":/assets/agents/LICENSE"));
    ASSERT_TRUE(asset.open(QIODevice::ReadOnly));
    const QString licence = QString::fromUtf8(asset.readAll());
    // With an empty licence, the comparison at the end would prove nothing.
    ASSERT_FALSE(licence.trimmed().isEmpty());

    MainWindow window(options());
    window.setUp({});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QMenuBar* bar = window.menuBar();
    QMenu* menu = window.applicationMenu();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    // The item can be clicked only once the menu has popped up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    QAction* about = menu->actions().first();
    EXPECT_EQ(about->text(), QStringLiteral("About velkaro"));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(about).center());

    AboutDialog* dialog = nullptr;
    // Looked up anew on each turn, as the dialog may not exist until the click has been handled.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        dialog = window.findChild<AboutDialog*>();
        return dialog && dialog->isVisible();
    }));
    EXPECT_TRUE(dialog->shownTexts().contains(licence));
}

}  // namespace
}  // namespace vk::shell
