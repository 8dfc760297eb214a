#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtNetwork/QNetworkReply>

namespace vk::testing {

// Counts the HTTP replies the client has handled, by path. A reply is deleted
// later from its own finished handler, so its deletion is delivered only once
// the handler, and the callback it runs, have returned: a test that must see
// that an answer changed nothing waits for its reply here instead of for a
// time.
class HandledReplies : public QObject {
public:
    HandledReplies() { QCoreApplication::instance()->installEventFilter(this); }
    ~HandledReplies() override { QCoreApplication::instance()->removeEventFilter(this); }
    HandledReplies(const HandledReplies&) = delete;
    HandledReplies& operator=(const HandledReplies&) = delete;

    qsizetype count(const QString& path) const { return paths_.count(path); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::DeferredDelete)
            if (auto* reply = qobject_cast<QNetworkReply*>(watched)) paths_.append(reply->url().path());
        return false;
    }

private:
    QStringList paths_;
};

}  // namespace vk::testing
