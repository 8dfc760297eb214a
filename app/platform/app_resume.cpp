/*
 * Turns Qt's application state changes into a callback that fires only on the step from another
 * state to active.
 */
#include "platform/app_resume.h"

#include <memory>

#include <QtGui/QGuiApplication>

namespace vk::platform {

QMetaObject::Connection onApplicationResume(QObject* context, std::function<void()> resumed) {
    // Seeded with the current state, so an application that is already active gets no call until
    // it has left that state and come back.
    auto wasActive = std::make_shared<bool>(QGuiApplication::applicationState() == Qt::ApplicationActive);
    return QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, context,
                            [wasActive, resumed = std::move(resumed)](Qt::ApplicationState state) {
                                bool active = state == Qt::ApplicationActive;
                                bool resumedNow = active && !*wasActive;
                                *wasActive = active;
                                if (resumedNow) resumed();
                            });
}

}  // namespace vk::platform
