#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vk {

// An error with its chain of context texts, outermost first.
class Error {
public:
    Error() = default;
    explicit Error(std::string message) { chain_.push_back(std::move(message)); }
    // With the error number of the failed system call, for callers that word
    // the failure themselves.
    Error(std::string message, int os_error) : Error(std::move(message)) { os_error_ = os_error; }

    // Wraps the error in an outer context ("while doing X").
    Error context(std::string outer) && {
        chain_.insert(chain_.begin(), std::move(outer));
        return std::move(*this);
    }
    const std::string& outermost() const { return chain_.front(); }
    const std::vector<std::string>& chain() const { return chain_; }
    // The error number behind the error; 0 when no system call failed.
    int os_error() const { return os_error_; }
    // The whole chain, "outer: inner: innermost".
    std::string text() const {
        std::string out;
        for (const auto& c : chain_) {
            if (!out.empty()) out += ": ";
            out += c;
        }
        return out;
    }

private:
    std::vector<std::string> chain_;
    int os_error_ = 0;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const Error& error() const& { return std::get<1>(v_); }
    Error&& error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}
    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const& { return *error_; }
    Error&& error() && { return std::move(*error_); }

private:
    std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace vk
