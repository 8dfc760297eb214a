#pragma once

#include <functional>
#include <memory>

#include <QtCore/QList>
#include <QtCore/QString>

#include "net/api_error.h"
#include "net/http_client.h"
#include "net/records.h"

class QObject;

namespace vk::net {

// The sessions of the server: the list the home window and the board poll,
// and stopping one. Every call is limited to kTimeLimitMs. Failures are
// SessionApiException with a text in the user's language, or a transport,
// time-limit, format or shape failure.
class SessionApi : public RestClient {
public:
    static constexpr int kTimeLimitMs = 8000;

    using RestClient::RestClient;

    // GET /sessions: every element that is an object, in the server's order.
    // The reply is read on the reply reader's thread (net/reply_reader.h),
    // so a list of many thousands never holds up the event loop.
    void list(std::function<void(ApiResult<QList<SessionInfo>>)> done);
    // DELETE /sessions/{id}; a session that is already gone (404) counts as stopped.
    void kill(const QString& sessionId, std::function<void(ApiStatus)> done);

private:
    // The parent of the lists being read off the event loop: they go with
    // the client, and their answers with them.
    std::shared_ptr<QObject> reads_;
};

}  // namespace vk::net
