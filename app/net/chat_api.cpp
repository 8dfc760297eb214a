/*
 * Fetches a session's chat history and sends new messages, both answered with a list of
 * ChatMessage. Each method builds its HttpCall and a function that reads the JSON, and checked
 * sends the call and sorts the reply into messages or a failure.
 */
#include "net/chat_api.h"

#include "net/rest_reply.h"

namespace vk::net {
namespace {

using rest::Json;

template <typename Read>
void checked(HttpClient& http, HttpCall call, std::function<void(ApiResult<QList<ChatMessage>>)> done, Read read) {
    http.send(
        std::move(call),
        [done, read](HttpReply reply) {
            // Any 2xx status passes. For the rest the body is the message itself: a 404 with "no
            // such session" and a newline becomes a ChatApiException with the trimmed text and
            // status 404. Text that is not strict UTF-8 cannot be shown, so it becomes a Format
            // failure instead.
            if (reply.status < 200 || reply.status > 299) {
                auto text = rest::strictUtf8(reply.body);
                if (!text)
                    return done(failure(ApiError::Kind::Format, rest::unreadableReplyText(), reply.status));
                return done(failureOf<ChatApiException>(text->trimmed(), reply.status));
            }
            rest::settle<QList<ChatMessage>>(done, [&] { return read(rest::decodeJson(reply.body)); });
        },
        rest::passFailure(done));
}

}  // namespace

void ChatApi::history(const QString& sessionId, std::function<void(ApiResult<QList<ChatMessage>>)> done) {
    checked(http_,
            {"GET", RequestTarget("/chat").segment(sessionId).bytes(), std::nullopt, true, kTimeLimitMs,
             kMaxContentReplyBytes},
            std::move(done), [](const Json& json) { return rest::recordsOf<ChatMessage>(json); });
}

void ChatApi::send(const QString& sessionId, const QString& text,
                   std::function<void(ApiResult<QList<ChatMessage>>)> done) {
    Json body = Json::object();
    body["session_id"] = sessionId.toStdString();
    body["text"] = text.toStdString();
    // Has its own time limit, kSendTimeLimitMs, and unlike history names no reply size, leaving
    // that member of HttpCall at its default.
    checked(http_, {"POST", RequestTarget("/chat").bytes(), rest::encodeJson(body), true, kSendTimeLimitMs},
            std::move(done), [](const Json& json) {
                const Json& reply = base::requireObject(json, "the chat reply");
                const Json* messages = base::optArray(reply, "messages");
                // A reply without messages counts as an empty list, not as a failure.
                QList<ChatMessage> out = messages ? rest::recordsOf<ChatMessage>(*messages) : QList<ChatMessage>{};
                // The turn ran but the server could not save it: said after
                // its messages, as the pane says any failure.
                if (std::optional<QString> unsaved = base::optText(reply, "save_error")) {
                    ChatMessage failure;
                    failure.role = QStringLiteral("error");
                    failure.text = *unsaved;
                    out.append(failure);
                }
                // A failed save still ends as a successful call: two messages and a save_error
                // give a list of three, the last with the role "error".
                return out;
            });
}

}  // namespace vk::net
