#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include "shell/tests/shell_fixture.h"

namespace vk::shell {
namespace {

using MainWindowTest = testing::ShellTest;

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

}  // namespace
}  // namespace vk::shell
