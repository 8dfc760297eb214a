#include "net/session_api.h"

#include "l10n/app_localizations.h"
#include "net/rest_reply.h"

namespace vk::net {
namespace {

const l10n::AppLocalizations& t() { return l10n::appL10n(); }

QString authenticationFailed() {
    return t().pick("認証に失敗しました。トークンを確認してください。", "Authentication failed. Check the token.");
}

}  // namespace

void SessionApi::list(std::function<void(ApiResult<QList<SessionInfo>>)> done) {
    HttpCall call{"GET", RequestTarget("/sessions").bytes(), std::nullopt, false, kTimeLimitMs};
    http_.send(
        std::move(call),
        [done](HttpReply reply) {
            auto fail = [&](const QString& message) {
                done(failureOf<SessionApiException>(message, reply.status));
            };
            if (reply.status == 401) return fail(authenticationFailed());
            if (reply.status != 200)
                return fail(t().pick("サーバーが %1 を返しました", "The server returned %1").arg(reply.status));
            rest::settle<QList<SessionInfo>>(done, [&]() -> ApiResult<QList<SessionInfo>> {
                // Every well-formed list is read quickly; any other reply
                // through the tree, which names what is wrong with it.
                if (reply.body.size() <= HttpClient::kMaxReplyBytes)
                    if (auto sessions = quickSessionList(std::string_view(reply.body.constData(), reply.body.size())))
                        return std::move(*sessions);
                rest::Json json = rest::decodeJson(reply.body);
                if (!json.is_array())
                    return failureOf<SessionApiException>(
                        t().pick("想定外のレスポンス形式です", "Unexpected response format"), reply.status);
                QList<SessionInfo> sessions;
                for (const rest::Json& element : json)
                    if (element.is_object()) sessions.append(SessionInfo::fromJson(element));
                return sessions;
            });
        },
        rest::passFailure(done));
}

void SessionApi::kill(const QString& sessionId, std::function<void(ApiStatus)> done) {
    HttpCall call{"DELETE", RequestTarget("/sessions").segment(sessionId).bytes(), std::nullopt, false, kTimeLimitMs};
    http_.send(
        std::move(call),
        [done](HttpReply reply) {
            if (reply.status == 200 || reply.status == 404) return done(Done{});
            QString message = reply.status == 401
                                  ? authenticationFailed()
                                  : t().pick("終了に失敗しました (%1)", "Could not stop the session (%1)").arg(reply.status);
            done(failureOf<SessionApiException>(message, reply.status));
        },
        rest::passFailure(done));
}

}  // namespace vk::net
