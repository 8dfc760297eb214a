#include <gtest/gtest.h>

#include <memory>

#include <QtCore/QEventLoop>
#include <QtCore/QObject>
#include <QtCore/QSemaphore>
#include <QtTest/QTest>

#include "net/reply_reader.h"

namespace vk::net {
namespace {

constexpr int kWaitMs = 30000;

// Held by a read's function. The worker lets go of it as it ends the read,
// after the value went to the event loop, and then waits until the answer
// has begun, so the rest of its ending falls inside the answer.
struct HeldAtTheEnd {
    std::shared_ptr<QSemaphore> answering = std::make_shared<QSemaphore>();
    ~HeldAtTheEnd() { answering->tryAcquire(1, kWaitMs); }
};

// The worker's last steps with a read come after its value went to the event
// loop, and may fall inside the answer. An answer that turns the event loop
// (a dialog, a wait) then sees those steps before it returns, and the read
// must still be answered exactly once, with its value.
TEST(ReplyReader, AReadIsAnsweredOnceWhenTheWorkerEndsItDuringTheAnswer) {
    QObject context;
    int answers = 0;
    int value = 0;
    bool laterAnswered = false;
    auto held = std::make_shared<HeldAtTheEnd>();
    std::shared_ptr<QSemaphore> answering = held->answering;
    readOffLoop<int>(
        context, [held] { return 42; },
        [&](int v) {
            ++answers;
            value = v;
            if (answers > 1) return;
            answering->release();
            // A later read answers only after the worker is done with this
            // one, and after anything that ending it posted here.
            QEventLoop nested;
            readOffLoop<int>(context, [] { return 7; }, [&](int) {
                laterAnswered = true;
                nested.quit();
            });
            nested.exec();
        });
    held.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return laterAnswered; }, kWaitMs));
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(value, 42);
}

}  // namespace
}  // namespace vk::net
