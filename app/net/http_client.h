#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QtCore/QByteArray>
#include <QtCore/QSet>
#include <QtCore/QString>

#include "net/api_error.h"

class QNetworkAccessManager;
class QNetworkReply;

// The transport under the REST clients: one request, its headers, its time
// limit and the size limit of its reply, then the status and body.
namespace vk::net {

// A request target (path and query) built from already fixed parts and from
// values that are encoded on the way in: a path segment is percent-encoded
// (so "/" or "?" in an id stays inside its segment), a query value is
// form-encoded (a space becomes "+").
class RequestTarget {
public:
    explicit RequestTarget(const char* path) : bytes_(path) {}
    RequestTarget& segment(const QString& value);
    RequestTarget& query(const char* name, const QString& value);
    const QByteArray& bytes() const { return bytes_; }

private:
    QByteArray bytes_;
    bool hasQuery_ = false;
};

// The most a reply body may hold, by what the call asks for: records and
// lists, or a file's content or a chat's history (an image of the server's
// largest read in Base64, and the longest text with every byte escaped,
// both fit). A body past its limit fails the call as it arrives.
inline constexpr qint64 kMaxRecordsReplyBytes = qint64{8} << 20;
inline constexpr qint64 kMaxContentReplyBytes = qint64{16} << 20;

struct HttpCall {
    const char* method = "GET";
    QByteArray target;              // from RequestTarget
    std::optional<QByteArray> body; // compact UTF-8 JSON
    bool jsonContentType = false;   // "Content-Type: application/json", also without a body
    int timeLimitMs = 16000;        // from sending to the last byte of the reply
    qint64 maxReplyBytes = kMaxRecordsReplyBytes;
};

struct HttpReply {
    int status = 0;
    QByteArray body;
};

using Failure = std::shared_ptr<const ApiError>;

class ServerConnection;

// Sends the calls of one REST client to its connection's server, through the
// connection's network manager. Every call
// carries "Authorization: Bearer <token>" and "Accept-Language"; the token goes
// nowhere else. Redirects are not followed, so the header never reaches
// another address. Calls still pending when the client is destroyed are
// aborted and their callbacks never run.
class HttpClient {
public:
    // A reply body larger than this fails a call that does not name its own
    // limit.
    static constexpr qint64 kMaxReplyBytes = kMaxRecordsReplyBytes;

    explicit HttpClient(const ServerConnection& connection);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Tests: every call's time limit, instead of the one it names.
    void overrideTimeLimit(std::optional<int> ms) { timeLimitOverride_ = ms; }

    // Exactly one of the callbacks runs, on the event loop.
    void send(HttpCall call, std::function<void(HttpReply)> replied, std::function<void(Failure)> failed);

private:
    QString baseUrl_;
    QString token_;
    std::optional<int> timeLimitOverride_;
    std::shared_ptr<QNetworkAccessManager> manager_;
    QSet<QNetworkReply*> pending_;
};

// The base of the REST clients, each made from the connection of its server.
class RestClient {
public:
    explicit RestClient(const ServerConnection& connection) : http_(connection) {}
    HttpClient& http() { return http_; }

protected:
    HttpClient http_;
};

// Failures the REST clients build.
Failure failure(ApiError::Kind kind, const QString& message, int status = 0);
template <typename E>
Failure failureOf(const QString& message, int status) {
    return std::make_shared<const E>(message, status);
}

}  // namespace vk::net
