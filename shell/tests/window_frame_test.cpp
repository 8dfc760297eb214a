/*
 * Follows a window frame through its life: the key it is stored under, how it is fitted onto a
 * screen, what a new window makes of it, and how moves, resizes and zooming leave it stored. The
 * first two tests call plain functions with made-up profiles and screens. The others open real
 * windows around one store: they seed it or let a window write to it, then compare the store with
 * what a window shows.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include "shell/tests/shell_fixture.h"
#include "shell/window_frame.h"

namespace vk::shell {
namespace {

using testing::ShellTest;

// The default frame: 1200 x 800 centred on the 1600 x 1000 main screen.
const QRect kDefault(200, 100, 1200, 800);

// A name is lowercased, loses characters such as spaces, dots and exclamation marks, keeps "-" and
// "_", and is cut to 32 characters. When nothing is left, as with "!!! ...", the key is the one
// used without a profile.
TEST(FrameKey, OneKeyPerSanitisedProfile) {
    struct Case {
        std::optional<QString> variable;  // VELKARO_PROFILE; nullopt: unset
        QString key;
    };
    const Case cases[] = {
        {std::nullopt, QStringLiteral("vk.windowFrame")},
        {QString(), QStringLiteral("vk.windowFrame")},
        {QStringLiteral("!!! ..."), QStringLiteral("vk.windowFrame")},
        {QStringLiteral("dev"), QStringLiteral("vk.dev.windowFrame")},
        // Letter case and dropped characters make no other profile.
        {QStringLiteral("DEV"), QStringLiteral("vk.dev.windowFrame")},
        {QStringLiteral("d e.v"), QStringLiteral("vk.dev.windowFrame")},
        {QStringLiteral("Work Laptop!"), QStringLiteral("vk.worklaptop.windowFrame")},
        {QStringLiteral("ci_run-2"), QStringLiteral("vk.ci_run-2.windowFrame")},
        {QString(40, QLatin1Char('a')), QStringLiteral("vk.") + QString(32, QLatin1Char('a')) + ".windowFrame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable.value_or(QStringLiteral("<unset>")).toStdString());
        EXPECT_EQ(frameKey(config::AppProfile::fromEnvironment(c.variable, std::nullopt)), c.key);
    }
}

TEST(OnScreen, FitsAFrameOntoTheScreenItOverlapsMost) {
    // A main screen with a 40-point panel at the bottom, and one to its right.
    const ScreenArea main{QRect(0, 0, 1600, 1000), QRect(0, 0, 1600, 960)};
    const ScreenArea right{QRect(1600, 0, 1280, 1024), QRect(1600, 0, 1280, 1024)};
    const Screens both{{main, right}, 0};
    struct Case {
        const char* name;
        QRect rect;
        Screens screens;
        QRect fitted;
    };
    // Only the usable area limits the result: for "into the panel", y drops from 500 to 960 - 600
    // = 360. Which screen is used depends on the overlap of whole areas. At x 1500 the frame has
    // 100 columns on the main screen and 700 on the right one, so it moves right; at x 1200 each
    // has 400, and the tie stays with the first.
    const Case cases[] = {
        {"inside the main screen", QRect(100, 100, 800, 600), both, QRect(100, 100, 800, 600)},
        {"into the panel", QRect(100, 500, 800, 600), both, QRect(100, 360, 800, 600)},
        {"larger than every screen", QRect(-50, -50, 3000, 2000), both, QRect(0, 0, 1600, 960)},
        {"on no screen: the main one", QRect(5000, 5000, 800, 600), both, QRect(800, 360, 800, 600)},
        {"left of every screen", QRect(-3000, 100, 800, 600), both, QRect(0, 100, 800, 600)},
        {"mostly on the right screen", QRect(1500, 100, 800, 600), both, QRect(1600, 100, 800, 600)},
        {"half and half: the first screen", QRect(1200, 100, 800, 600), both, QRect(800, 100, 800, 600)},
        {"on no screen, the right one main", QRect(5000, 5000, 800, 600), Screens{{main, right}, 1},
         QRect(2080, 424, 800, 600)},
        {"no screens: unchanged", QRect(5000, 5000, 800, 600), Screens{}, QRect(5000, 5000, 800, 600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(onScreen(c.rect, c.screens), c.fitted);
    }
}

// What a new window opens with: its geometry (without the decorations,
// which the offscreen platform draws too) and its frame (with them).
struct Opened {
    QRect geometry;
    QRect frame;
};

class WindowFrame : public ShellTest {
protected:
    // The window a new window of the profile opens with, from the store as
    // it is.
    Opened open(const QString& profile = {}, bool canPlaceWindows = true) {
        MainWindow::Options o = options(profile);
        o.canPlaceWindows = canPlaceWindows;
        MainWindow window(o);
        window.setUp({});
        window.show();
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function that returns one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return {window.geometry(), window.frameGeometry()};
    }
    // Gives the geometry without decorations, the same rectangle the store holds, so the two can
    // be compared directly.
    QRect openedFrame(const QString& profile = {}) { return open(profile).geometry; }
    void save(const QString& key, const QVariant& value) {
        store.setValue(key, value);
        store.sync();
    }
};

// The usable area of this screen is all of it, so a frame shrunk to fit, decorations included,
// equals this rectangle.
const QRect kMainScreen(0, 0, 1600, 1000);

TEST_F(WindowFrame, SavedFramesAreRestoredOntoAnAttachedScreen) {
    struct Case {
        const char* name;
        QVariant saved;  // invalid: nothing saved
        std::function<void(const Opened&)> check;
    };
    // The rectangle is captured by copy because the returned check outlives this call.
    const auto at = [](QRect geometry) { return [=](const Opened& o) { EXPECT_EQ(o.geometry, geometry); }; };
    const Case cases[] = {
        {"nothing saved: the default frame", QVariant(), at(kDefault)},
        {"a frame on the main screen", QRect(300, 200, 900, 700), at(QRect(300, 200, 900, 700))},
        {"a frame on the second screen", QRect(1700, 100, 800, 600), at(QRect(1700, 100, 800, 600))},
        {"larger than the screen: shrunk into it, decorations included", QRect(0, 0, 5000, 4000),
         [](const Opened& o) { EXPECT_EQ(o.frame, kMainScreen); }},
        {"on a screen no longer attached: onto the main one", QRect(9000, 9000, 800, 600),
         [](const Opened& o) {
             // The exact position depends on how thick the decorations are, so the test checks the
             // size and that the outer frame ends in the screen's bottom right corner.
             EXPECT_EQ(o.geometry.size(), QSize(800, 600));
             EXPECT_EQ(o.frame.bottomRight(), kMainScreen.bottomRight());
         }},
        {"no width: ignored", QRect(10, 10, 0, 500), at(kDefault)},
        {"a negative height: ignored", QRect(10, 10, 500, -5), at(kDefault)},
        {"not a rectangle: ignored", QStringLiteral("garbage"), at(kDefault)},
        {"empty text: as nothing saved", QString(), at(kDefault)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.clear();
        // An invalid QVariant leaves the key absent, while one holding an empty QString is valid
        // and is saved. Clearing first keeps the previous case's frame out of this one.
        if (c.saved.isValid()) save(QStringLiteral("vk.windowFrame"), c.saved);
        c.check(open());
    }
}

TEST_F(WindowFrame, AProfilesFirstWindowOpensOffsetFromTheDefault) {
    // The size stays and only the position shifts: (200, 100) becomes (248, 148).
    const QRect offset = kDefault.translated(kProfileFrameOffset, kProfileFrameOffset);
    struct Case {
        const char* name;
        QVariant saved;
        QRect opened;
    };
    const Case cases[] = {
        {"nothing saved", QVariant(), offset},
        {"empty text", QString(), offset},
        // An unusable frame is ignored as a whole, the offset with it.
        {"no width", QRect(10, 10, 0, 500), kDefault},
        {"not a rectangle", QStringLiteral("garbage"), kDefault},
        {"a saved frame", QRect(300, 200, 900, 700), QRect(300, 200, 900, 700)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.clear();
        if (c.saved.isValid()) save(QStringLiteral("vk.dev.windowFrame"), c.saved);
        EXPECT_EQ(openedFrame(QStringLiteral("dev")), c.opened);
    }
}

TEST_F(WindowFrame, WhereWindowsCannotBePlacedOnlyTheSizeIsRestored) {
    save(QStringLiteral("vk.windowFrame"), QRect(1700, 200, 900, 700));
    const Opened placed = open({}, false);
    EXPECT_EQ(placed.geometry.size(), QSize(900, 700));
    // The main screen covers x 0 to 1599, so a smaller x than 1600 shows that the saved 1700 was
    // not used.
    EXPECT_LT(placed.geometry.x(), 1600) << "the saved position is not the window's to take";
    // This rectangle lies wholly to the right of the main screen, yet its size is cut to the main
    // screen's, since the saved position does not count here.
    save(QStringLiteral("vk.windowFrame"), QRect(1700, 200, 5000, 4000));
    EXPECT_EQ(open({}, false).frame.size(), kMainScreen.size());
}

TEST_F(WindowFrame, MovesAndResizesAreStoredAndOpenTheNextWindow) {
    {
        MainWindow window(options());
        window.setUp({});
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // move() places the outer frame while the store holds the geometry inside it, so the
        // expected corner is read from the window and is not assumed to be (400, 200).
        window.move(400, 200);
        EXPECT_EQ(store.value(QStringLiteral("vk.windowFrame")).toRect().topLeft(), window.geometry().topLeft());
        window.resize(1000, 700);
        EXPECT_EQ(store.value(QStringLiteral("vk.windowFrame")).toRect(), window.geometry());
    }
    // The window is destroyed by now, so a wrong write during closing would show here too.
    const QRect stored = store.value(QStringLiteral("vk.windowFrame")).toRect();
    EXPECT_EQ(stored.size(), QSize(1000, 700));
    // The same frame again: the window manager's decorations do not add up
    // from one launch to the next.
    EXPECT_EQ(openedFrame(), stored);
}

TEST_F(WindowFrame, ProfilesKeepSeparateFrames) {
    for (const auto& [profile, frame] : {std::pair{QString(), QRect(100, 100, 800, 600)},
                                         std::pair{QStringLiteral("dev"), QRect(1700, 50, 900, 650)}}) {
        MainWindow window(options(profile));
        window.setUp({});
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // setGeometry() takes the rectangle without decorations, so the stored value must match it
        // exactly. The window closes at the end of each pass, before the next profile's opens.
        window.setGeometry(frame);
    }
    EXPECT_EQ(store.value(QStringLiteral("vk.windowFrame")).toRect(), QRect(100, 100, 800, 600));
    EXPECT_EQ(store.value(QStringLiteral("vk.dev.windowFrame")).toRect(), QRect(1700, 50, 900, 650));
    EXPECT_EQ(openedFrame(), QRect(100, 100, 800, 600));
    EXPECT_EQ(openedFrame(QStringLiteral("dev")), QRect(1700, 50, 900, 650));
}

TEST_F(WindowFrame, AZoomedWindowKeepsItsNormalFrameStored) {
    const QRect normal(300, 200, 900, 700);
    save(QStringLiteral("vk.windowFrame"), normal);
    MainWindow window(options());
    window.setUp({});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    window.zoom();
    // The maximized state and the new size can arrive in separate events, so the wait needs both.
    // Only then would a wrongly stored zoomed size be visible in the store.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isMaximized() && window.width() > normal.width(); }));
    EXPECT_EQ(store.value(QStringLiteral("vk.windowFrame")).toRect(), normal);
    window.zoom();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isMaximized() && window.geometry() == normal; }));
    EXPECT_EQ(store.value(QStringLiteral("vk.windowFrame")).toRect(), normal);
}

}  // namespace
}  // namespace vk::shell
