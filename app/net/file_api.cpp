/*
 * Asks the server for folder listings, file contents and folder suggestions, and turns the replies
 * into records or failures. Each call builds an encoded target, wraps it with get and sends it
 * through the client's HttpClient. list and read share ok200, which is strict about the status,
 * while suggestDirs handles its reply itself because a failed status is not an error there.
 */
#include "net/file_api.h"

#include "l10n/app_localizations.h"
#include "net/rest_reply.h"

namespace vk::net {
namespace {

using rest::Json;

// The server's own text wins over the fixed ones. With an empty body, status 404 gives "Not found"
// and 500 falls to the default, "Error (500)".
QString messageOf(const HttpReply& reply) {
    if (auto text = rest::plainErrorText(reply.body)) return *text;
    const auto& t = l10n::appL10n();
    switch (reply.status) {
    case 401: return t.pick("認証に失敗しました", "Authentication failed");
    case 403: return t.pick("作業ディレクトリの外は開けません", "Cannot open outside the working directory");
    case 404: return t.pick("見つかりません", "Not found");
    default: return t.pick("エラー (%1)", "Error (%1)").arg(reply.status);
    }
}

HttpCall get(const RequestTarget& target, qint64 maxReplyBytes = kMaxRecordsReplyBytes) {
    return {"GET", target.bytes(), std::nullopt, false, FileApi::kTimeLimitMs, maxReplyBytes};
}

// Only status 200 reaches read; even a 204, or a redirect, which the client does not follow, ends
// as FileApiException. Both callbacks hold their own copy of done, and HttpClient runs exactly one
// of them.
template <typename T, typename Read>
void ok200(HttpClient& http, HttpCall call, std::function<void(ApiResult<T>)> done, Read read) {
    http.send(
        std::move(call),
        [done, read](HttpReply reply) {
            if (reply.status != 200) return done(failureOf<FileApiException>(messageOf(reply), reply.status));
            rest::settle<T>(done, [&] { return read(rest::decodeJson(reply.body)); });
        },
        rest::passFailure(done));
}

}  // namespace

void FileApi::list(const QString& path, const QString& root, std::function<void(ApiResult<QList<FileEntry>>)> done) {
    // Root "/w" and path "a b" give /files?root=%2Fw&path=a+b.
    ok200<QList<FileEntry>>(http_, get(RequestTarget("/files").query("root", root).query("path", path)),
                            std::move(done), [](const Json& json) { return rest::recordsOf<FileEntry>(json); });
}

void FileApi::read(const QString& path, const std::optional<QString>& root, const std::optional<QString>& sessionId,
                   std::function<void(ApiResult<FileContent>)> done) {
    RequestTarget target("/file");
    target.query("preview", QStringLiteral("true"));
    if (sessionId) target.query("session", *sessionId);
    if (root) target.query("root", *root);
    target.query("path", path);
    // File contents get the 16 MiB limit; the default of 8 MiB is for records.
    ok200<FileContent>(http_, get(target, kMaxContentReplyBytes), std::move(done),
                       [](const Json& json) { return FileContent::fromJson(json); });
}

void FileApi::suggestDirs(const QString& prefix, std::function<void(ApiResult<QStringList>)> done) {
    http_.send(
        get(RequestTarget("/dirs").query("path", prefix)),
        [done](HttpReply reply) {
            if (reply.status < 200 || reply.status > 299) return done(QStringList{});
            rest::settle<QStringList>(done, [&] {
                Json json = rest::decodeJson(reply.body);
                // Iterating a JSON object yields its values, so without this check they would pass
                // as folder names.
                if (!json.is_array()) throw base::JsonTypeError("the reply is not an array");
                QStringList dirs;
                for (const Json& element : json) dirs.append(base::textForm(element));
                return dirs;
            });
        },
        rest::passFailure(done));
}

}  // namespace vk::net
