/*
 * Checks, on a real widget tree, which points count as a zooming title bar and how malformed calls
 * are answered. Each test builds a View, installs it with initialize and asks through
 * handleMethodCall. The installed view is process-wide state, so each test ends by clearing it.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "platform/window_title_area.h"

namespace vk::platform {
namespace {

// A view with a title bar that zooms, a button in it that does not, and a
// body below that is in no area.
struct View {
    View() {
        auto* barContent = new QWidget;
        auto* row = new QHBoxLayout(barContent);
        row->setContentsMargins(0, 0, 0, 0);
        // Pushes the button to the right end, so x 100 lies on the bar's empty part.
        row->addStretch();
        button = new QPushButton(QStringLiteral("x"));
        button->setFixedSize(30, 30);
        row->addWidget(new WindowTitleArea(button, false));
        bar = new WindowTitleArea(barContent, true);
        // With the bar 34 high in a view of 200, y 10 hits the bar, y 120 the body and y 500
        // nothing.
        bar->setFixedHeight(34);
        auto* layout = new QVBoxLayout(&root);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(bar);
        body = new QLabel(QStringLiteral("body"));
        layout->addWidget(body, 1);
        root.resize(400, 200);
    }
    QWidget root;
    WindowTitleArea* bar;
    QPushButton* button;
    QLabel* body;
};

QVariantMap at(QVariant x, QVariant y) { return {{QStringLiteral("x"), x}, {QStringLiteral("y"), y}}; }

TEST(WindowTitleArea, TheInnermostAreaOnTheHitPathDecides) {
    View v;
    WindowTitleArea::initialize(&v.root);
    // Before the view is shown there is nothing to hit.
    EXPECT_EQ(WindowTitleArea::handleMethodCall(QStringLiteral("canZoom"), at(100, 10)).result, QVariant(false));
    v.root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v.root));

    // Taken after the view is shown, when the layouts have placed the button.
    const QPoint onButton = v.button->mapTo(&v.root, v.button->rect().center());
    struct Case {
        const char* name;
        QVariantMap arguments;
        bool canZoom;
    };
    // The reals round to (101, 10) and still hit the bar. At the button the walk upward meets the
    // inner area first, so its false wins over the bar's true.
    const Case cases[] = {
        {"the bar's empty part", at(100, 10), true},
        {"the bar's empty part, as reals", at(100.5, 10.25), true},
        {"the button in a non-zooming area", at(onButton.x(), onButton.y()), false},
        {"the body, in no area", at(100, 120), false},
        {"outside the view", at(100, 500), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelReply reply = WindowTitleArea::handleMethodCall(QStringLiteral("canZoom"), c.arguments);
        EXPECT_FALSE(reply.error.has_value());
        EXPECT_EQ(reply.result, QVariant(c.canZoom));
    }
    WindowTitleArea::initialize(nullptr);
    EXPECT_EQ(WindowTitleArea::handleMethodCall(QStringLiteral("canZoom"), at(100, 10)).result, QVariant(false));
}

TEST(WindowTitleArea, OtherMethodsGetNullAndBadArgumentsAnError) {
    View v;
    v.root.show();
    WindowTitleArea::initialize(&v.root);
    // An unknown method is told apart from a bad call: neither result nor error is set.
    ChannelReply other = WindowTitleArea::handleMethodCall(QStringLiteral("zoom"), at(1, 1));
    EXPECT_FALSE(other.result.isValid());
    EXPECT_FALSE(other.error.has_value());
    // No arguments, a missing y, a string and an invalid value; the string "1" is refused even
    // though QVariant could convert it.
    for (const QVariantMap& bad : {QVariantMap{}, QVariantMap{{QStringLiteral("x"), 1}}, at(QStringLiteral("1"), 2),
                                   at(1, QVariant())}) {
        ChannelReply reply = WindowTitleArea::handleMethodCall(QStringLiteral("canZoom"), bad);
        EXPECT_TRUE(reply.error.has_value());
        EXPECT_FALSE(reply.result.isValid());
    }
    WindowTitleArea::initialize(nullptr);
}

}  // namespace
}  // namespace vk::platform
