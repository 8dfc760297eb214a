#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "platform/window_title_area.h"
#include "screens/home/velkaro_app.h"
#include "screens/settings/settings_page.h"
#include "shell/root_widget.h"
#include "shell/tests/shell_fixture.h"

namespace vk::shell {
namespace {

// The program's root in the main window: with nothing configured (fresh
// settings folders) the first-run settings, and the title-bar channel
// answering against it.
using RootWidget = testing::ShellTest;

TEST_F(RootWidget, StartsWithTheFirstRunSettings) {
    MainWindow window(options());
    window.setUp(&createRootWidget);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* root = dynamic_cast<screens::VelkaroApp*>(window.root());
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->loaded(); }, 30000));
    ASSERT_NE(root->firstRun(), nullptr);
    EXPECT_EQ(root->screen(), root->firstRun());
    EXPECT_TRUE(root->firstRun()->isFirstRun());
    EXPECT_EQ(root->home(), nullptr);
    const platform::ChannelReply reply =
        platform::WindowTitleArea::handleMethodCall(QStringLiteral("canZoom"), {{"x", 10.0}, {"y", 10.0}});
    EXPECT_FALSE(reply.error);
    EXPECT_EQ(reply.result.typeId(), QMetaType::Bool);
}

}  // namespace
}  // namespace vk::shell
