#pragma once

#include <functional>
#include <map>
#include <memory>

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>

class QTcpServer;
class QTcpSocket;

namespace vk::testing {

// A small HTTP/1.1 server on 127.0.0.1 with a free port, for the REST
// clients' tests: it records every request exactly as it arrived and answers
// with what the test sets, or never answers (for time limits).
class FakeHttpServer {
public:
    struct Request {
        QByteArray method;
        QByteArray target;                       // path and query as sent
        std::map<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;
        QByteArray raw;  // request line, headers and body

        QByteArray header(const char* name) const;
        bool hasHeader(const char* name) const;
    };
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        bool hang = false;  // keep the connection open and never answer
        bool hold = false;  // answer only when the test calls release()
        // Still being sent: the connection stays open after the body, which
        // then declares declaredLength as its Content-Length (more than the
        // body), or none when it is negative (the body would end with the
        // connection).
        bool unfinished = false;
        qint64 declaredLength = -1;
        // After the body, this many spaces more (valid padding after JSON),
        // made only as the peer takes them in, so that a huge body costs
        // the server no memory. Sent without a length unless declaredLength
        // names one; the connection closes after them.
        qint64 padding = 0;
    };

    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    // "http://127.0.0.1:<port>"
    QString baseUrl() const;
    quint16 port() const;

    // The answer to every request from now on.
    void respond(Response response);
    void respond(int status, const QByteArray& body) { respond(Response{status, body}); }
    // Or an answer chosen per request.
    void respondWith(std::function<Response(const Request&)> handler) { handler_ = std::move(handler); }

    // Sends the held answer of requests()[index], so answers can arrive in
    // an order the test chooses; false when that request is not held.
    bool release(qsizetype index);

    // Answers a request that was answered with hang, by its index in
    // requests(); false when it did not hang or its connection is gone.
    bool answerHung(qsizetype index, Response response);

    // The padding bytes handed to the sockets so far, over all requests.
    qint64 paddingSent() const { return paddingSent_; }

    const QList<Request>& requests() const { return requests_; }
    const Request& last() const { return requests_.last(); }

private:
    void serve(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Response& response);
    void sendPadding(QTcpSocket* socket, std::shared_ptr<qint64> left);

    std::unique_ptr<QTcpServer> server_;
    std::function<Response(const Request&)> handler_;
    QList<Request> requests_;
    struct Held {
        QPointer<QTcpSocket> socket;
        Response response;
    };
    std::map<qsizetype, Held> held_;  // by request index
    qint64 paddingSent_ = 0;
};

}  // namespace vk::testing
