#pragma once

#include <functional>

#include <QtCore/QMetaObject>

class QObject;

namespace vk::platform {

// Calls resumed each time the application becomes active again after it was
// not (the panes then reconnect at once instead of waiting for their retry).
// The call stops when context is destroyed.
QMetaObject::Connection onApplicationResume(QObject* context, std::function<void()> resumed);

}  // namespace vk::platform
