#pragma once

#include <map>
#include <memory>

#include <QtCore/QObject>
#include <QtCore/QString>

namespace vk::screens {

// The REST clients of the home window's one-shot requests: one per request,
// made from the server address and token in effect, and kept until its
// answer has been delivered. Clients still waiting go with this object, and
// their answers with them, so an answer never reaches a window that is gone.
class HomeRequests : public QObject {
public:
    template <typename Api>
    struct Request {
        Api* api;
        quint64 id;
    };

    HomeRequests(QString baseUrl, QString token, QObject* parent = nullptr)
        : QObject(parent), baseUrl_(std::move(baseUrl)), token_(std::move(token)) {}
    ~HomeRequests() override { clients_.clear(); }

    // Requests made from now on go to this server; those under way finish.
    void setServer(QString baseUrl, QString token) {
        baseUrl_ = std::move(baseUrl);
        token_ = std::move(token);
    }

    template <typename Api>
    Request<Api> make() {
        auto api = std::make_shared<Api>(baseUrl_, token_);
        const quint64 id = ++serial_;
        clients_[id] = api;
        return {api.get(), id};
    }
    // Called from the answer's callback: the client goes once it has
    // finished delivering it.
    void end(quint64 id);
    // Drops every client still waiting: their answers are never delivered.
    void clear() { clients_.clear(); }

private:
    QString baseUrl_;
    QString token_;
    std::map<quint64, std::shared_ptr<void>> clients_;
    quint64 serial_ = 0;
};

}  // namespace vk::screens
