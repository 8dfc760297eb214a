#include "net/reply_reader.h"

#include <atomic>

#include <QtCore/QThreadPool>

namespace vk::net {
namespace {

std::atomic<int> underWay{0};

}  // namespace

QThreadPool& replyReader() {
    static QThreadPool* pool = [] {
        // Never destroyed: the last reads may still finish while the
        // process exits, after every static object they could touch.
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setObjectName(QStringLiteral("replyReader"));
        return p;
    }();
    return *pool;
}

int readsUnderWay() { return underWay.load(); }

namespace detail {
void countRead(int change) { underWay.fetch_add(change); }
}  // namespace detail

}  // namespace vk::net
