#pragma once

#include <optional>
#include <string>
#include <utility>

#include "messages/messages.h"

namespace vk::files {

// Why a listing or a read failed. Only Other carries a text, and that text is
// already final (an operating-system text, or one that holds both languages).
struct FileError {
    enum class Kind { Outside, NotFound, NotADirectory, IsADirectory, Other };

    Kind kind = Kind::Other;
    std::string text;

    static FileError outside() { return {Kind::Outside, {}}; }
    static FileError not_found() { return {Kind::NotFound, {}}; }
    static FileError not_a_directory() { return {Kind::NotADirectory, {}}; }
    static FileError is_a_directory() { return {Kind::IsADirectory, {}}; }
    static FileError other(std::string text) { return {Kind::Other, std::move(text)}; }
    // The platform's text of an error number, then " (os error N)".
    static FileError os(int err);
    static FileError not_a_regular_file();
    // A NUL byte would cut the path short at the system call, naming another file.
    static FileError nul_in_path();

    std::string message(Lang lang) const;
};

// The reply status and text of a FileError.
std::pair<int, std::string> file_error(const FileError& error, Lang lang);

// A value or the FileError that prevented it.
template <class T>
class FileResult {
public:
    FileResult(T value) : value_(std::move(value)) {}
    FileResult(FileError error) : error_(std::move(error)) {}
    explicit operator bool() const { return value_.has_value(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    const FileError& error() const { return *error_; }

private:
    std::optional<T> value_;
    std::optional<FileError> error_;
};

}  // namespace vk::files
