#include "net/http_client.h"

#include <QtCore/QStringDecoder>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include "l10n/app_localizations.h"
#include "net/rest_reply.h"
#include "net/server_connection.h"

namespace vk::net {
namespace {

// Deep enough for every record; deeper nesting only costs stack.
constexpr int kMaxJsonDepth = 64;

// How far the network thread reads ahead of the event loop. Unbounded, a
// fast server fills memory with a body the limit is about to refuse.
constexpr qint64 kReadAheadBytes = 256 << 10;

QByteArray formEncoded(const QString& value) {
    QByteArray bytes = QUrl::toPercentEncoding(value);
    bytes.replace("%20", "+");
    return bytes;
}

QString timeoutText() {
    return l10n::appL10n().pick("サーバーが時間内に応答しませんでした", "The server did not answer in time");
}

// The transport's failures a user meets, in the language of the screens;
// any other keeps the network layer's own text.
QString networkFailureText(QNetworkReply::NetworkError error, const QString& own) {
    const l10n::AppLocalizations& t = l10n::appL10n();
    switch (error) {
        case QNetworkReply::ConnectionRefusedError: return t.pick("接続が拒否されました", "Connection refused");
        case QNetworkReply::RemoteHostClosedError:
            return t.pick("サーバーが接続を閉じました", "The server closed the connection");
        case QNetworkReply::HostNotFoundError: return t.pick("ホストが見つかりません", "Host not found");
        case QNetworkReply::TimeoutError: return t.pick("接続がタイムアウトしました", "The connection timed out");
        case QNetworkReply::SslHandshakeFailedError:
            return t.pick("安全な接続を確立できませんでした", "The secure connection could not be made");
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
            return t.pick("ネットワークに接続できません", "The network is not available");
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyNotFoundError:
            return t.pick("プロキシに接続できません", "The proxy could not be reached");
        default: return own;
    }
}

QString tooLargeText() {
    return l10n::appL10n().pick("サーバーの応答が大きすぎます", "The server's reply is too large");
}

}  // namespace

RequestTarget& RequestTarget::segment(const QString& value) {
    bytes_ += '/';
    bytes_ += QUrl::toPercentEncoding(value);
    return *this;
}

RequestTarget& RequestTarget::query(const char* name, const QString& value) {
    bytes_ += hasQuery_ ? '&' : '?';
    hasQuery_ = true;
    bytes_ += name;
    bytes_ += '=';
    bytes_ += formEncoded(value);
    return *this;
}

ApiError::ApiError(Kind kind, const QString& message, int status)
    : std::runtime_error(message.toStdString()), kind_(kind), message_(message), status_(status) {}

Failure failure(ApiError::Kind kind, const QString& message, int status) {
    return std::make_shared<const ApiError>(kind, message, status);
}

HttpClient::HttpClient(const ServerConnection& connection)
    : baseUrl_(connection.baseUrl()), token_(connection.token()), manager_(connection.manager()) {}

HttpClient::~HttpClient() {
    // Abort the pending replies without running their callbacks. The client
    // may be destroyed by one of its own callbacks, inside a reply's signal,
    // so the replies go later (and the manager after them).
    for (QNetworkReply* reply : std::as_const(pending_)) {
        QObject::disconnect(reply, nullptr, nullptr, nullptr);
        reply->abort();
        reply->deleteLater();
    }
}

void HttpClient::send(HttpCall call, std::function<void(HttpReply)> replied, std::function<void(Failure)> failed) {
    QUrl url = QUrl::fromEncoded(QUrl(baseUrl_).toEncoded() + call.target, QUrl::StrictMode);
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + token_.toUtf8());
    request.setRawHeader("Accept-Language", l10n::acceptLanguage().toLatin1());
    if (call.jsonContentType) request.setRawHeader("Content-Type", "application/json");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    QNetworkReply* reply = call.body ? manager_->sendCustomRequest(request, call.method, *call.body)
                                     : manager_->sendCustomRequest(request, call.method);
    reply->setReadBufferSize(kReadAheadBytes);
    pending_.insert(reply);
    const qint64 limit = call.maxReplyBytes;

    enum class End { None, TimedOut, TooLarge };
    auto end = std::make_shared<End>(End::None);

    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, end] {
        *end = End::TimedOut;
        reply->abort();
    });
    timer->start(timeLimitOverride_.value_or(call.timeLimitMs));

    // The limit holds while the reply arrives, not once it is complete: a
    // declared length above it refuses the reply before its body, and the
    // body is taken in as it comes, a read-ahead at a time, so it is refused
    // before the bytes past the limit are kept, with or without a declared
    // length. (Progress signals come too late for this: the manager skips
    // them while more data is on its way.)
    auto body = std::make_shared<QByteArray>();
    auto refuse = [reply, end] {
        *end = End::TooLarge;
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuse, limit] {
        bool known = false;
        const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && declared > limit) refuse();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, refuse, limit] {
        if (body->size() + reply->bytesAvailable() > limit) return refuse();
        *body += reply->readAll();
    });

    struct Callbacks {
        std::function<void(HttpReply)> replied;
        std::function<void(Failure)> failed;
    };
    auto callbacks = std::make_shared<Callbacks>(Callbacks{std::move(replied), std::move(failed)});
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, end, body, callbacks, limit] {
        // Connections of a destroyed client are cut, so
        // this client is still here.
        pending_.remove(reply);
        reply->deleteLater();
        // Taken out of the connection first: a callback may
        // destroy the client, which must not happen while
        // the connection still holds what it captured.
        auto replied = std::move(callbacks->replied);
        auto failed = std::move(callbacks->failed);
        if (*end == End::TimedOut) return failed(failure(ApiError::Kind::Timeout, timeoutText()));
        if (*end == End::TooLarge) return failed(failure(ApiError::Kind::Format, tooLargeText()));
        QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Without a status, or with the connection lost
        // during the body (the network-layer errors come
        // before the proxy errors), there is no reply.
        const bool lost =
            reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ProxyConnectionRefusedError;
        if (!status.isValid() || lost)
            return failed(failure(ApiError::Kind::Network, networkFailureText(reply->error(), reply->errorString())));
        if (body->size() + reply->bytesAvailable() > limit)
            return failed(failure(ApiError::Kind::Format, tooLargeText()));
        *body += reply->readAll();
        replied({status.toInt(), std::move(*body)});
    });
}

namespace rest {

std::optional<QString> strictUtf8(const QByteArray& body) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder(body);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

std::optional<Json> readJson(const QByteArray& body) {
    if (!strictUtf8(body)) return std::nullopt;
    return base::parseBounded(std::string_view(body.constData(), static_cast<std::size_t>(body.size())),
                              static_cast<std::size_t>(kMaxContentReplyBytes), kMaxJsonDepth);
}

Json decodeJson(const QByteArray& body) {
    auto json = readJson(body);
    if (!json) throw ApiError(ApiError::Kind::Format, unreadableReplyText());
    return std::move(*json);
}

QString unreadableReplyText() {
    return l10n::appL10n().pick("サーバーの応答を読めませんでした", "Could not read the server's reply");
}

QByteArray encodeJson(const Json& value) { return QByteArray::fromStdString(value.dump()); }

std::optional<QString> plainErrorText(const QByteArray& body) {
    auto text = strictUtf8(body);
    if (!text || text->isEmpty() || text->startsWith(QLatin1Char('<'))) return std::nullopt;
    return text;
}

}  // namespace rest
}  // namespace vk::net
