#include "net/connection_timers.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>

namespace vk::net {
namespace {

// The handle is often destroyed by its own callback (a retry that connects
// cancels the retry timer), so the timer goes later, never inside its signal.
class QtHandle final : public ConnectionTimers::Handle {
public:
    QtHandle(int delayMs, std::function<void()> fire) : timer_(new QTimer) {
        timer_->setSingleShot(true);
        QObject::connect(timer_, &QTimer::timeout, timer_, std::move(fire));
        timer_->start(delayMs);
    }
    ~QtHandle() override {
        timer_->stop();
        QObject::disconnect(timer_, nullptr, nullptr, nullptr);
        timer_->deleteLater();
    }

private:
    QTimer* timer_;
};

class SystemTimers final : public ConnectionTimers {
public:
    std::unique_ptr<Handle> start(Purpose, int delayMs, std::function<void()> fire) override {
        return std::make_unique<QtHandle>(delayMs, std::move(fire));
    }
    int jitterPercent() override { return static_cast<int>(QRandomGenerator::global()->bounded(100)); }
};

}  // namespace

std::shared_ptr<ConnectionTimers> ConnectionTimers::system() { return std::make_shared<SystemTimers>(); }

}  // namespace vk::net
