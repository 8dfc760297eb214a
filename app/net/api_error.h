#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include <QtCore/QString>

// How the REST clients report a failed call. Every failure is an ApiError;
// the clients' own failures are the four *ApiException classes, whose message
// is what the screens show. The message never holds the token.
namespace vk::net {

class ApiError : public std::runtime_error {
public:
    enum class Kind {
        Api,         // the client's own failure: one of the *ApiException classes
        HttpStatus,  // the accounts client's "HTTP <status>"
        Network,     // the request did not complete (refused, reset, DNS, ...)
        Timeout,     // the call's time limit passed
        Format,      // a reply that is not strict UTF-8 or not JSON, or too large
        Type,        // JSON of the wrong shape for the records
    };

    ApiError(Kind kind, const QString& message, int status = 0);

    Kind kind() const { return kind_; }
    // The text the screens show (also what()).
    const QString& message() const { return message_; }
    // The HTTP status of the reply, 0 when there was none.
    int status() const { return status_; }

private:
    Kind kind_;
    QString message_;
    int status_;
};

class SessionApiException final : public ApiError {
public:
    SessionApiException(const QString& message, int status) : ApiError(Kind::Api, message, status) {}
};

class ProjectApiException final : public ApiError {
public:
    ProjectApiException(const QString& message, int status) : ApiError(Kind::Api, message, status) {}
};

class FileApiException final : public ApiError {
public:
    FileApiException(const QString& message, int status) : ApiError(Kind::Api, message, status) {}
};

class ChatApiException final : public ApiError {
public:
    ChatApiException(const QString& message, int status) : ApiError(Kind::Api, message, status) {}
};

// The value of a call or its failure, handed to the call's callback.
template <typename T>
class ApiResult {
public:
    ApiResult(T value) : value_(std::move(value)) {}
    ApiResult(std::shared_ptr<const ApiError> error) : error_(std::move(error)) {}

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    // Only when ok().
    const T& value() const& { return *value_; }
    T&& value() && { return std::move(*value_); }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return &*value_; }
    // Only when !ok().
    const ApiError& error() const { return *error_; }
    // The failure as one of the classes above, or nullptr.
    template <typename E>
    const E* errorAs() const {
        return dynamic_cast<const E*>(error_.get());
    }

private:
    std::optional<T> value_;
    std::shared_ptr<const ApiError> error_;
};

// A call that gives no value.
struct Done {};
using ApiStatus = ApiResult<Done>;

}  // namespace vk::net
