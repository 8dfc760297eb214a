/*
 * Turns project and workspace operations into HTTP requests and hands each outcome to the caller's
 * callback. A request whose answer carries records goes through checked, which judges the status
 * and then decodes the body; pinning and ordering go through exactly200, which looks only at the
 * status; deleting a worktree sends directly. Refusals, unreadable bodies and transport failures
 * arrive through the same done callback as a success.
 */
#include "net/project_api.h"

#include "l10n/app_localizations.h"
#include "net/rest_reply.h"

namespace vk::net {
namespace {

using rest::Json;

const l10n::AppLocalizations& t() { return l10n::appL10n(); }

bool passes(int status) { return status >= 200 && status <= 299; }

// A 502 whose body is an HTML page has no plain text to show, so the message becomes "Error
// (502)"; a readable plain body is used as the server wrote it.
Failure checkFailure(const HttpReply& reply) {
    QString message = rest::plainErrorText(reply.body).value_or(t().pick("エラー (%1)", "Error (%1)").arg(reply.status));
    return failureOf<ProjectApiException>(message, reply.status);
}

HttpCall call(const char* method, const RequestTarget& target, std::optional<Json> body = std::nullopt,
              int timeLimitMs = ProjectApi::kTimeLimitMs) {
    std::optional<QByteArray> bytes;
    // Without a body, bytes stays unset; encoding an empty value instead would send the text null.
    if (body) bytes = rest::encodeJson(*body);
    return {method, target.bytes(), std::move(bytes), true, timeLimitMs};
}

// A 2xx reply read by read; any other status fails with the server's text.
template <typename T, typename Read>
void checked(HttpClient& http, HttpCall c, std::function<void(ApiResult<T>)> done, Read read) {
    http.send(
        std::move(c),
        [done, read](HttpReply reply) {
            // The status is judged before decoding because an error body is plain text: parsing it
            // as JSON would replace the server's message with a format failure.
            if (!passes(reply.status)) return done(checkFailure(reply));
            // Decoding runs inside settle, so a body that is not JSON and a record of the wrong
            // shape both become a failure for done, not an exception in the HTTP client's
            // callback.
            rest::settle<T>(done, [&] { return read(rest::decodeJson(reply.body)); });
        },
        rest::passFailure(done));
}

// Only status 200 passes; any other fails with the fixed text.
void exactly200(HttpClient& http, HttpCall c, std::function<void(ApiStatus)> done, QString (*message)()) {
    // message is a function, not a text, so the wording is picked when the failure arrives, not
    // when the request is sent.
    http.send(
        std::move(c),
        [done, message](HttpReply reply) {
            if (reply.status == 200) return done(Done{});
            done(failureOf<ProjectApiException>(message(), reply.status));
        },
        rest::passFailure(done));
}

QString couldNotPin() { return t().pick("ピン留めに失敗しました", "Could not pin"); }
QString couldNotOrder() { return t().pick("並べ替えを保存できませんでした", "Could not save the new order"); }

Json textList(const QStringList& texts) {
    // An empty list must go out as []; a default-constructed Json would be null.
    Json list = Json::array();
    for (const QString& text : texts) list.push_back(text.toStdString());
    return list;
}

}  // namespace

void ProjectApi::listProjects(std::function<void(ApiResult<QList<Project>>)> done) {
    // One element of the wrong shape fails the whole list, since its exception ends recordsOf:
    // done gets no partial list.
    checked<QList<Project>>(http_, call("GET", RequestTarget("/projects")), std::move(done),
                            [](const Json& json) { return rest::recordsOf<Project>(json); });
}

void ProjectApi::addProject(const QString& path, std::function<void(ApiResult<Project>)> done) {
    checked<Project>(http_, call("POST", RequestTarget("/projects"), Json{{"path", path.toStdString()}}),
                     std::move(done), [](const Json& json) { return Project::fromJson(json); });
}

void ProjectApi::setPinned(const QString& projectId, bool pinned, std::function<void(ApiStatus)> done) {
    exactly200(http_, call("POST", RequestTarget("/projects").segment(projectId).segment(QStringLiteral("pin")),
                           Json{{"pinned", pinned}}),
               std::move(done), couldNotPin);
}

void ProjectApi::setOrder(const QStringList& ids, std::function<void(ApiStatus)> done) {
    exactly200(http_, call("POST", RequestTarget("/projects/order"), Json{{"ids", textList(ids)}}), std::move(done),
               couldNotOrder);
}

void ProjectApi::setAccount(const QString& projectId, const QString& provider,
                            const std::optional<QString>& accountId, std::function<void(ApiResult<Project>)> done) {
    Json body = Json::object();
    body["provider"] = provider.toStdString();
    body["account_id"] = accountId ? Json(accountId->toStdString()) : Json(nullptr);
    checked<Project>(http_,
                     call("POST", RequestTarget("/projects").segment(projectId).segment(QStringLiteral("accounts")),
                          std::move(body), kSetAccountTimeLimitMs),
                     std::move(done), [](const Json& json) { return Project::fromJson(json); });
}

void ProjectApi::listWorkspaces(const QString& projectId, std::function<void(ApiResult<QList<Workspace>>)> done) {
    checked<QList<Workspace>>(http_, call("GET", RequestTarget("/workspaces").query("project", projectId)),
                              std::move(done), [](const Json& json) { return rest::recordsOf<Workspace>(json); });
}

void ProjectApi::createWorktree(const QString& projectId, const QString& name,
                                std::function<void(ApiResult<Workspace>)> done) {
    Json body = Json::object();
    body["project_id"] = projectId.toStdString();
    body["name"] = name.toStdString();
    checked<Workspace>(http_, call("POST", RequestTarget("/workspaces"), std::move(body)), std::move(done),
                       [](const Json& json) { return Workspace::fromJson(json); });
}

void ProjectApi::deleteWorktree(const QString& projectId, const QString& path, std::function<void(ApiStatus)> done) {
    auto target = RequestTarget("/workspaces/worktree").query("project_id", projectId).query("path", path);
    // The body of a success is ignored, so an empty 204 passes; checked would fail it, as an empty
    // body is not JSON.
    http_.send(
        call("DELETE", target),
        [done](HttpReply reply) {
            if (!passes(reply.status)) return done(checkFailure(reply));
            done(Done{});
        },
        rest::passFailure(done));
}

}  // namespace vk::net
