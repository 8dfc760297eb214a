/*
 * Drives the resume callback by emitting Qt's state signal by hand and counts the calls.
 */
#include <gtest/gtest.h>

#include <memory>

#include <QtGui/QGuiApplication>

#include "platform/app_resume.h"

namespace vk::platform {
namespace {

TEST(AppResume, OnlyBecomingActiveAgainCallsBack) {
    auto context = std::make_unique<QObject>();
    int resumed = 0;
    onApplicationResume(context.get(), [&] { ++resumed; });
    auto change = [](Qt::ApplicationState state) { Q_EMIT qGuiApp->applicationStateChanged(state); };

    // Leaving active first makes the outcome independent of the state the application had when the
    // callback was connected.
    change(Qt::ApplicationInactive);
    EXPECT_EQ(resumed, 0);
    change(Qt::ApplicationActive);
    EXPECT_EQ(resumed, 1);
    // A repeated active state is no transition, so the count stays.
    change(Qt::ApplicationActive);
    EXPECT_EQ(resumed, 1);
    change(Qt::ApplicationSuspended);
    change(Qt::ApplicationActive);
    EXPECT_EQ(resumed, 2);

    context.reset();
    change(Qt::ApplicationInactive);
    change(Qt::ApplicationActive);
    EXPECT_EQ(resumed, 2);
}

}  // namespace
}  // namespace vk::platform
