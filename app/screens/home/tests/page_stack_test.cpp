#include <gtest/gtest.h>

#include <QtWidgets/QToolButton>

#include "screens/home/page_stack.h"
#include "screens/home/tests/home_test_support.h"
#include "screens/settings/settings_page.h"

namespace vk::screens {
namespace {

using namespace test;

// The settings screen covers home until its back button is clicked; home
// then shows again and is told so (to hand the keys back), once per page.
TEST(PageStack, APushedSettingsPageCoversHomeUntilItsBackButton) {
    HomeHarness h;
    config::Settings settings(h.stores(), h.config());
    QWidget window;
    auto* home = new QWidget;
    int shownAgain = 0;
    PageStack stack(&window, home, [&] { ++shownAgain; });
    window.resize(800, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Nothing above home: nothing to pop.
    EXPECT_EQ(stack.pushed(), nullptr);
    stack.pop();
    EXPECT_EQ(shownAgain, 0);
    EXPECT_TRUE(home->isVisible());

    for (int visit = 1; visit <= 2; ++visit) {
        SCOPED_TRACE(visit);
        QPointer<SettingsPage> page = new SettingsPage(settings, false);
        stack.push(page);
        EXPECT_EQ(stack.pushed(), page.data());
        EXPECT_TRUE(page->isVisible());
        EXPECT_FALSE(home->isVisible());
        auto* back = page->findChild<QToolButton*>(QStringLiteral("back"));
        ASSERT_NE(back, nullptr);
        ASSERT_TRUE(back->isVisible());
        QTest::mouseClick(back, Qt::LeftButton);
        EXPECT_EQ(stack.pushed(), nullptr);
        EXPECT_TRUE(home->isVisible());
        EXPECT_EQ(shownAgain, visit);
        // Gone after the click that popped it has returned.
        ASSERT_TRUE(HomeHarness::waitFor([&] { return page.isNull(); }));
    }
    stack.deleteAll();
}

}  // namespace
}  // namespace vk::screens
