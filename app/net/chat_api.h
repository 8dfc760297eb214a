#pragma once

#include <functional>

#include <QtCore/QList>
#include <QtCore/QString>

#include "net/api_error.h"
#include "net/http_client.h"
#include "net/records.h"

namespace vk::net {

// Chat with an agent session. A status outside 2xx gives ChatApiException
// whose text is the server's reply, trimmed. history is limited to
// kTimeLimitMs; send waits for the agent's whole turn, which the server
// itself ends after ten minutes, so its limit lies just past that.
class ChatApi : public RestClient {
public:
    static constexpr int kTimeLimitMs = 16000;
    static constexpr int kSendTimeLimitMs = 630000;

    using RestClient::RestClient;

    // GET /chat/{id}
    void history(const QString& sessionId, std::function<void(ApiResult<QList<ChatMessage>>)> done);
    // POST /chat {"session_id", "text"}: the new messages of the turn, in
    // order, and last an error message when the server could not save them.
    void send(const QString& sessionId, const QString& text, std::function<void(ApiResult<QList<ChatMessage>>)> done);
};

}  // namespace vk::net
