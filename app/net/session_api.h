#pragma once

#include <functional>

#include <QtCore/QList>
#include <QtCore/QString>

#include "net/api_error.h"
#include "net/http_client.h"
#include "net/records.h"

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
    void list(std::function<void(ApiResult<QList<SessionInfo>>)> done);
    // DELETE /sessions/{id}; a session that is already gone (404) counts as stopped.
    void kill(const QString& sessionId, std::function<void(ApiStatus)> done);
};

}  // namespace vk::net
