#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <QtCore/QFutureWatcher>
#include <QtCore/QObject>
#include <QtCore/QPromise>

class QThreadPool;

// Reading long replies away from the event loop: a list of many thousands
// of records costs more to read than a frame may take, and the window must
// keep answering meanwhile.
namespace vk::net {

// The one worker thread of the reads. They run one at a time, in the order
// they were handed over, so their values come back in that order too.
QThreadPool& replyReader();

// The reads handed over and not yet finished on the worker. Once it is back
// to zero, the values of the reads it counted are waiting on the event loop.
int readsUnderWay();

namespace detail {
void countRead(int change);
}

// Runs read on the worker, then done with its value on the event loop of
// context (the thread context lives in). When context goes first, done never
// runs and the value is dropped with the read. read must not throw; done may
// destroy context.
template <typename T>
void readOffLoop(QObject& context, std::function<T()> read, std::function<void(T)> done) {
    auto promise = std::make_shared<QPromise<T>>();
    auto* watcher = new QFutureWatcher<T>(&context);
    // Once only: taking the result leaves the future unfinished, so the
    // worker letting go of the promise afterwards finishes it once more (as
    // cancelled, with nothing in it), and the watcher says so again.
    QObject::connect(
        watcher, &QFutureWatcherBase::finished, watcher,
        [watcher, done = std::move(done)] {
            T value = watcher->future().takeResult();
            // done may destroy context, and with it its children: the watcher
            // leaves them first and goes on the next turn.
            watcher->setParent(nullptr);
            watcher->deleteLater();
            done(std::move(value));
        },
        Qt::SingleShotConnection);
    watcher->setFuture(promise->future());
    detail::countRead(1);
    replyReader().start([promise, read = std::move(read)] {
        promise->start();
        promise->addResult(read());
        promise->finish();
        detail::countRead(-1);
    });
}

}  // namespace vk::net
