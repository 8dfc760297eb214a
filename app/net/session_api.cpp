/*
 * Asks the server for its session list and for the stopping of one session, and turns each reply
 * into a value or a typed failure. A list reply passes two stages: the HTTP handler sorts out the
 * status on the event loop, then the body of a 200 goes to readList off the loop, and resultOf
 * makes the caller's result from what was found, back on the loop. Stopping a session needs no
 * body, so its handler answers from the status alone.
 */
#include "net/session_api.h"

#include "l10n/app_localizations.h"
#include "net/reply_reader.h"
#include "net/rest_reply.h"

namespace vk::net {
namespace {

const l10n::AppLocalizations& t() { return l10n::appL10n(); }

// What the reply reader makes of a list's body: the sessions, or why not.
// The texts in the user's language are picked on the event loop.
struct ListRead {
    enum class Outcome { Sessions, Unreadable, NotAnArray, WrongType };
    Outcome outcome = Outcome::Sessions;
    QList<SessionInfo> sessions;
    // The exception's own text, set for WrongType. It needs no choice of language, so it can be
    // filled in off the event loop.
    QString typeError;
};

// Works on its argument alone and reports by outcome instead of by text, which lets it run on
// another thread. A body larger than kMaxReplyBytes skips the quick reading and goes straight to
// the tree.
ListRead readList(const QByteArray& body) {
    ListRead read;
    // Every well-formed list is read quickly; any other reply through the
    // tree, which names what is wrong with it.
    if (body.size() <= HttpClient::kMaxReplyBytes)
        if (auto sessions = quickSessionList(std::string_view(body.constData(), body.size()))) {
            read.sessions = std::move(*sessions);
            return read;
        }
    std::optional<rest::Json> json = rest::readJson(body);
    if (!json) {
        read.outcome = ListRead::Outcome::Unreadable;
    } else if (!json->is_array()) {
        read.outcome = ListRead::Outcome::NotAnArray;
    } else {
        try {
            for (const rest::Json& element : *json)
                if (element.is_object()) read.sessions.append(SessionInfo::fromJson(element));
        } catch (const base::JsonTypeError& e) {
            read.outcome = ListRead::Outcome::WrongType;
            // Elements before the bad one are already in the list: with
            // [{"id":"a"},{"idle_ms":"10"}] the first was appended when the second throws. One
            // wrong element fails the whole list, so they are dropped.
            read.sessions.clear();
            read.typeError = QString::fromUtf8(e.what());
        }
    }
    return read;
}

ApiResult<QList<SessionInfo>> resultOf(ListRead read, int status) {
    switch (read.outcome) {
        case ListRead::Outcome::Sessions: return std::move(read.sessions);
        case ListRead::Outcome::Unreadable: return failure(ApiError::Kind::Format, rest::unreadableReplyText());
        case ListRead::Outcome::NotAnArray:
            return failureOf<SessionApiException>(t().pick("想定外のレスポンス形式です", "Unexpected response format"),
                                                  status);
        case ListRead::Outcome::WrongType: return failure(ApiError::Kind::Type, read.typeError);
    }
    // Each outcome returns inside the switch; this covers a value outside the enum, which would
    // otherwise run off the end of the function.
    return failure(ApiError::Kind::Format, rest::unreadableReplyText());
}

QString authenticationFailed() {
    return t().pick("認証に失敗しました。トークンを確認してください。", "Authentication failed. Check the token.");
}

}  // namespace

void SessionApi::list(std::function<void(ApiResult<QList<SessionInfo>>)> done) {
    if (!reads_) reads_ = std::make_shared<QObject>();
    HttpCall call{"GET", RequestTarget("/sessions").bytes(), std::nullopt, false, kTimeLimitMs};
    http_.send(
        std::move(call),
        // The client's calls end with it, so its reads' parent outlives them.
        [done, reads = reads_.get()](HttpReply reply) {
            auto fail = [&](const QString& message) {
                done(failureOf<SessionApiException>(message, reply.status));
            };
            if (reply.status == 401) return fail(authenticationFailed());
            if (reply.status != 200)
                return fail(t().pick("サーバーが %1 を返しました", "The server returned %1").arg(reply.status));
            // The reply ends with this handler, so the body is moved into the reading and the
            // status copied into the answer. Moving the body leaves the status as it was, so the
            // order of the two captures does not matter.
            readOffLoop<ListRead>(
                *reads, [body = std::move(reply.body)] { return readList(body); },
                [done, status = reply.status](ListRead read) { done(resultOf(std::move(read), status)); });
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
