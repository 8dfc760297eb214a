#pragma once

// Reading REST replies into records, shared by the REST clients' sources
// (not a public header: it brings in the whole JSON library).

#include <functional>
#include <optional>

#include <QtCore/QList>
#include <nlohmann/json.hpp>

#include "base/json_fields.h"
#include "net/api_error.h"
#include "net/http_client.h"

namespace vk::net::rest {

using base::Json;

// The body as strict UTF-8 (malformed bytes are not replaced), or nothing.
std::optional<QString> strictUtf8(const QByteArray& body);

// The body as JSON when it is strict UTF-8 and JSON within the size and
// nesting limits; else nothing. Touches no state of the event loop's thread.
std::optional<Json> readJson(const QByteArray& body);

// The body as JSON. Throws a plain ApiError of kind Format when it is not
// strict UTF-8 or not JSON within the size and nesting limits.
Json decodeJson(const QByteArray& body);

QByteArray encodeJson(const Json& value);

// The text of a reply that cannot be read (not UTF-8, not JSON).
QString unreadableReplyText();

// The body's text when it is strict UTF-8, not empty and not an HTML page
// (the server's plain-text error in the request's language); else nothing.
std::optional<QString> plainErrorText(const QByteArray& body);

// Each element of the array as a record; a value that is not an array, or an
// element that is not an object, throws base::JsonTypeError.
template <typename T>
QList<T> recordsOf(const Json& array) {
    if (!array.is_array()) throw base::JsonTypeError("the reply is not an array");
    QList<T> out;
    out.reserve(static_cast<qsizetype>(array.size()));
    for (const Json& element : array) out.append(T::fromJson(base::requireObject(element, "an element")));
    return out;
}

// The transport's failure, handed on unchanged.
template <typename T>
std::function<void(Failure)> passFailure(const std::function<void(ApiResult<T>)>& done) {
    return [done](Failure f) { done(std::move(f)); };
}

// Runs read, which may throw a plain ApiError (Format) or base::JsonTypeError,
// and hands its value or the failure to done. Exceptions of done itself are
// not caught.
template <typename T, typename Read>
void settle(const std::function<void(ApiResult<T>)>& done, Read read) {
    std::optional<ApiResult<T>> result;
    try {
        result.emplace(read());
    } catch (const base::JsonTypeError& e) {
        result.emplace(failure(ApiError::Kind::Type, QString::fromUtf8(e.what())));
    } catch (const ApiError& e) {
        result.emplace(failure(e.kind(), e.message(), e.status()));
    }
    done(std::move(*result));
}

}  // namespace vk::net::rest
