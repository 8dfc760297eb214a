#pragma once

#include <memory>

#include <QtCore/QObject>
#include <QtCore/QTimer>

namespace vk::testing {

// Runs a function on the next turn of the event loop, as a platform service
// answers; destroying it drops the functions still waiting.
class NextTurn {
public:
    template <typename F>
    void operator()(F f) {
        QTimer::singleShot(0, context_.get(), std::move(f));
    }

private:
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
};

}  // namespace vk::testing
