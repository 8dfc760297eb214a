/*
 * Turns each account call into one HTTP request and its reply into records or an ApiError. The
 * public methods differ only in method, target, body and the function that reads the JSON; decoded
 * does the rest. The result arrives later through done, not as a return value.
 */
#include "net/account_api.h"

#include "net/rest_reply.h"

namespace vk::net {
namespace {

using rest::Json;

// A 200 reply read by read; any other status fails with "HTTP <status>".
template <typename T, typename Read>
void decoded(HttpClient& http, const char* method, const RequestTarget& target, std::optional<Json> body,
             std::function<void(ApiResult<T>)> done, Read read) {
    // Stays empty for a call without a body, so a GET carries no bytes at all rather than an
    // encoded null.
    std::optional<QByteArray> bytes;
    if (body) bytes = rest::encodeJson(*body);
    http.send(
        {method, target.bytes(), std::move(bytes), true, AccountApi::kTimeLimitMs},
        [done, read](HttpReply reply) {
            // Tested before any decoding, so an error page that is not JSON still gives "HTTP 502"
            // and not a format failure. Other success codes such as 201 fail here too.
            if (reply.status != 200)
                return done(failure(ApiError::Kind::HttpStatus, QStringLiteral("HTTP %1").arg(reply.status),
                                    reply.status));
            rest::settle<T>(done, [&] { return read(rest::decodeJson(reply.body)); });
        },
        rest::passFailure(done));
}

}  // namespace

void AccountApi::list(std::function<void(ApiResult<QList<AgentAccount>>)> done) {
    decoded<QList<AgentAccount>>(http_, "GET", RequestTarget("/accounts"), std::nullopt, std::move(done),
                                 [](const Json& json) { return rest::recordsOf<AgentAccount>(json); });
}

void AccountApi::add(const QString& provider, const QString& label, std::function<void(ApiResult<AgentAccount>)> done) {
    Json body = Json::object();
    body["provider"] = provider.toStdString();
    body["label"] = label.toStdString();
    decoded<AgentAccount>(http_, "POST", RequestTarget("/accounts"), std::move(body), std::move(done),
                          [](const Json& json) { return AgentAccount::fromJson(json); });
}

void AccountApi::usage(const QString& accountId, std::function<void(ApiResult<Json>)> done) {
    decoded<Json>(http_, "GET", RequestTarget("/accounts").segment(accountId).segment(QStringLiteral("usage")),
                  std::nullopt, std::move(done), [](const Json& json) {
                      // Only the outer shape is asked for here; the fields inside are left to
                      // whoever reads the object.
                      return base::requireObject(json, "the usage reply");
                  });
}

}  // namespace vk::net
