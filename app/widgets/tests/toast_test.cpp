/*
 * Checks a Toast on a real, shown host window: how long a message stays, where it sits, how it is
 * cut, and that clicks and theme changes reach the right place. The position tests repeat the
 * arithmetic of Toast::place() with numbers worked out by hand. Tests that are not about time give
 * the message a minute, so it cannot vanish in the middle.
 */
#include <gtest/gtest.h>

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

#include "widgets/tests/look_change.h"
#include "widgets/toast.h"

namespace vk::widgets {
namespace {

// Only ends a hung test; the toast's own time is what the test waits for.
constexpr int kHungMs = 30000;

// A toast is visible only if its host is, so the window is shown and exposed before a test goes
// on.
struct Host {
    explicit Host(QSize size) {
        window.resize(size);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QWidget window;
};

TEST(Toast, ShowsItsMessageUntilItsTimeIsUpThenHides) {
    Host host({400, 300});
    Toast toast(&host.window, {.shownMs = 50});
    EXPECT_TRUE(toast.shownMessage().isEmpty());

    toast.showMessage(QStringLiteral("Could not pin"));
    EXPECT_TRUE(toast.isVisible());
    EXPECT_EQ(toast.shownMessage(), QStringLiteral("Could not pin"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toast.isVisible(); }, kHungMs));
    // The label still holds the old text; it is reported as empty because the toast is hidden.
    EXPECT_TRUE(toast.shownMessage().isEmpty());

    // Shown again after it went.
    toast.showMessage(QStringLiteral("again"));
    EXPECT_EQ(toast.shownMessage(), QStringLiteral("again"));
}

TEST(Toast, ANewMessageReplacesTheShownOne) {
    Host host({400, 300});
    Toast toast(&host.window, {.shownMs = 60000});
    toast.showMessage(QStringLiteral("first"));
    toast.showMessage(QStringLiteral("second"));
    EXPECT_EQ(toast.shownMessage(), QStringLiteral("second"));
    // The second message reuses the same label, so the host has one toast and not a stack of them.
    EXPECT_EQ(host.window.findChildren<QLabel*>(QStringLiteral("toast")).size(), 1);
}

TEST(Toast, SitsOverTheBottomOfItsHostAsASnackBarOrAFloatingMessage) {
    struct Case {
        const char* what;
        int width;  // the option
        QSize host;
        int shownWidth;
        int bottomGap;
    };
    // The margin is 8 on each side. A snack bar in a 400 wide host gets 400 - 16 = 384. A floating
    // one keeps its 260 there, but in a 200 wide host it is held to 200 - 16 = 184.
    const Case cases[] = {
        {"snack bar", 0, {400, 300}, 384, 8},
        {"floating", 260, {400, 300}, 260, 16},
        {"floating in a narrow host", 260, {200, 300}, 184, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host host(c.host);
        Toast toast(&host.window, {.width = c.width});
        toast.showMessage(QStringLiteral("Copied 9 characters"));
        const QRect r = toast.geometry();
        EXPECT_EQ(r.width(), c.shownWidth);
        EXPECT_EQ(r.left(), (c.host.width() - c.shownWidth) / 2);
        // QRect::bottom() is the last row inside the rectangle, top + height - 1, hence the extra
        // 1.
        EXPECT_EQ(c.host.height() - r.bottom() - 1, c.bottomGap);
        EXPECT_GT(r.height(), 0);
    }
}

TEST(Toast, FollowsItsHostWhenItIsResized) {
    Host host({400, 300});
    Toast toast(&host.window, {});
    toast.showMessage(QStringLiteral("Could not open"));
    host.window.resize(600, 500);
    // A snack bar's last row in a 500 high host is 500 - 8 - 1 = 491.
    ASSERT_TRUE(QTest::qWaitFor([&] { return toast.geometry().bottom() == 500 - 8 - 1; }, kHungMs));
    EXPECT_EQ(toast.width(), 600 - 16);
}

TEST(Toast, CutsALongServerTextAndStaysInsideItsHost) {
    // 16 characters repeated 5000 times, 80,000 in all.
    const QString huge = QString(QStringLiteral("no such account ")).repeated(5000);
    for (int width : {0, 260}) {
        SCOPED_TRACE(width);
        // The host is low on purpose: place() may use at most 100 - 8 - 8 = 84 pixels of height
        // for the snack bar and 100 - 8 - 16 = 76 for the floating message.
        Host host({300, 100});
        Toast toast(&host.window, {.width = width});
        toast.showMessage(huge);
        const QString shown = toast.shownMessage();
        EXPECT_EQ(shown.size(), Toast::kTextLimit);
        EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
        EXPECT_TRUE(host.window.rect().contains(toast.geometry())) << toast.geometry().y();
    }
}

TEST(Toast, ShowsMarkupAsTheCharactersItIsMadeOf) {
    // A link from a program's output or a server's text is never read as
    // rich text: its tags show as written, they do not vanish into markup.
    Host host({400, 300});
    Toast markup(&host.window, {.shownMs = 60000, .width = 260});
    Toast letter(&host.window, {.shownMs = 60000, .width = 260});
    markup.showMessage(QStringLiteral("<b></b>"));
    letter.showMessage(QStringLiteral("x"));
    EXPECT_EQ(markup.shownMessage(), QStringLiteral("<b></b>"));
    // Read as rich text, "<b></b>" would have nothing to show and be narrower than a single "x".
    EXPECT_GT(markup.sizeHint().width(), letter.sizeHint().width());
}

TEST(Toast, LetsClicksThroughToWhatLiesBelow) {
    Host host({400, 300});
    auto* button = new QPushButton(QStringLiteral("below"), &host.window);
    // The button fills the host, so a click anywhere that passes the toast must land on it. The
    // toast is made later and lies above.
    button->setGeometry(0, 0, 400, 300);
    button->show();
    Toast toast(&host.window, {.shownMs = 60000});
    toast.showMessage(QStringLiteral("over the button"));
    QSignalSpy clicked(button, &QPushButton::clicked);
    // The click goes to the window, not to the button, so Qt itself has to find the widget under
    // the point. Aimed at the button, it would succeed even if the toast blocked the mouse.
    QTest::mouseClick(host.window.windowHandle(), Qt::LeftButton, {}, toast.geometry().center());
    EXPECT_EQ(clicked.size(), 1);
}

TEST(Toast, TakesTheSnackBarColoursOfANewTheme) {
    Host host({400, 300});
    Toast toast(&host.window, {.shownMs = 60000});
    toast.showMessage(QStringLiteral("Could not pin"));
    // Going through both looks makes sure that the theme really changes at least once, whichever
    // was set before.
    for (bool dark : {false, true}) {
        test::changeLook(l10n::Language::En, dark);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QImage image = toast.grab().toImage();
                // Two pixels from the left at half height is inside the 12 pixel padding, clear of
                // the text and the rounded corners, so it shows the bare background.
                return image.pixelColor(2, toast.height() / 2) == QColor::fromRgba(uiTheme().scheme.onSurface);
            },
            kHungMs));
    }
}

}  // namespace
}  // namespace vk::widgets
