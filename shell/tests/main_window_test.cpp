#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "shell/main_window.h"

namespace vk::shell {
namespace {

TEST(MainWindow, OpensTitledVelkaroWithAnEmptyCentralArea) {
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("velkaro"));
    ASSERT_NE(window.centralWidget(), nullptr);
    EXPECT_TRUE(window.centralWidget()->children().isEmpty());
    EXPECT_GT(window.width(), 0);
}

}  // namespace
}  // namespace vk::shell
