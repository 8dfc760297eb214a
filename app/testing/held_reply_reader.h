#pragma once

#include <memory>

#include <QtCore/QSemaphore>
#include <QtCore/QThreadPool>

#include "net/reply_reader.h"

namespace vk::testing {

// Holds the reply reader's thread from construction until release() (or
// destruction): reads handed over meanwhile wait behind it, so a test can
// act while a read is known to be under way. Waits, when made, until the
// thread is held.
class HeldReplyReader {
public:
    HeldReplyReader() {
        net::replyReader().start([held = held_, gate = gate_] {
            held->release();
            gate->acquire();
        });
        held_->acquire();
    }
    ~HeldReplyReader() { release(); }
    HeldReplyReader(const HeldReplyReader&) = delete;
    HeldReplyReader& operator=(const HeldReplyReader&) = delete;

    void release() {
        if (released_) return;
        released_ = true;
        gate_->release();
    }

private:
    std::shared_ptr<QSemaphore> held_ = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> gate_ = std::make_shared<QSemaphore>();
    bool released_ = false;
};

}  // namespace vk::testing
