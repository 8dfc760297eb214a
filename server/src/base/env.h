#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vk::env {

// The variable's value, or nothing when it is absent or not valid UTF-8.
std::optional<std::string> get(const char* name);

// The server's token travels in this variable; no child process may see it.
inline constexpr const char* kTokenVariable = "VELKARO_TOKEN";

// A child's environment: the server's own, minus the secrets, with edits.
class ChildEnv {
public:
    ChildEnv();  // starts from the server's environment without kTokenVariable
    void set(const std::string& name, const std::string& value);
    void remove(const std::string& name);
    std::optional<std::string> get(const std::string& name) const;
    // "NAME=value" strings for exec.
    std::vector<std::string> entries() const;

private:
    std::vector<std::pair<std::string, std::string>> vars_;
};

// PATH with the given folders put in front of the current one (folders already
// on it are not repeated).
std::string path_with(const std::vector<std::string>& extra, const std::optional<std::string>& current);

}  // namespace vk::env
