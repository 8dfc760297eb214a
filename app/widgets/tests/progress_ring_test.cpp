/*
 * Checks that a ProgressRing turns just while it is shown, and that it paints in the theme's
 * primary colour.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "widgets/progress_ring.h"
#include "widgets/ui_theme.h"

namespace vk::widgets {
namespace {

TEST(ProgressRing, TurnsOnlyWhileShownInThePrimaryColour) {
    QWidget window;
    auto* ring = new ProgressRing(20, &window);
    EXPECT_EQ(ring->size(), QSize(20, 20));
    EXPECT_FALSE(ring->isTurning());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(ring->isTurning());

    // Smoothed edges blend with the background, so the search is satisfied by a single pixel of
    // the exact colour and stops there.
    const QImage image = ring->grab().toImage();
    bool primary = false;
    for (int y = 0; y < image.height() && !primary; ++y)
        for (int x = 0; x < image.width() && !primary; ++x)
            primary = image.pixelColor(x, y) == QColor::fromRgba(uiTheme().scheme.primary);
    EXPECT_TRUE(primary);

    ring->hide();
    EXPECT_FALSE(ring->isTurning());
}

}  // namespace
}  // namespace vk::widgets
