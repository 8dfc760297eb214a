#pragma once

#include <optional>
#include <string>
#include <utility>

#include "http/request.h"
#include "messages/messages.h"

namespace vk::projects {

// Why a project or workspace operation failed. The text for the user is made
// per request, in the request's language.
class ProjectError {
public:
    enum class Kind { NotFound, NotADirectory, AlreadyRegistered, InvalidName, BranchInUse, Git, Io };

    static ProjectError not_found() { return ProjectError(Kind::NotFound, {}); }
    static ProjectError not_a_directory() { return ProjectError(Kind::NotADirectory, {}); }
    static ProjectError already_registered() { return ProjectError(Kind::AlreadyRegistered, {}); }
    static ProjectError invalid_name(std::string text) { return ProjectError(Kind::InvalidName, std::move(text)); }
    static ProjectError branch_in_use(std::string branch) { return ProjectError(Kind::BranchInUse, std::move(branch)); }
    static ProjectError git(std::string output) { return ProjectError(Kind::Git, std::move(output)); }
    static ProjectError io(std::string text) { return ProjectError(Kind::Io, std::move(text)); }
    // The system's text of an error number, then " (os error N)".
    static ProjectError os(int err);

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    std::string message(Lang lang) const;

    friend bool operator==(const ProjectError&, const ProjectError&) = default;

private:
    ProjectError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};

// The reply of a failed request: 404 for NotFound, 409 for AlreadyRegistered,
// 400 for the rest, with the message in the request's language.
http::Response project_error(const ProjectError& error, Lang lang);

// A value, or the ProjectError that prevented it.
template <class T>
class [[nodiscard]] ProjectResult {
public:
    ProjectResult(T value) : value_(std::move(value)) {}
    ProjectResult(ProjectError error) : error_(std::move(error)) {}
    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    const ProjectError& error() const { return *error_; }

private:
    std::optional<T> value_;
    std::optional<ProjectError> error_;
};

template <>
class [[nodiscard]] ProjectResult<void> {
public:
    ProjectResult() = default;
    ProjectResult(ProjectError error) : error_(std::move(error)) {}
    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    const ProjectError& error() const { return *error_; }

private:
    std::optional<ProjectError> error_;
};

using ProjectStatus = ProjectResult<void>;

}  // namespace vk::projects
