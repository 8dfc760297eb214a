#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk::files {

// Paths here are the system's bytes, not necessarily UTF-8.

// The absolute path with every link, "." and ".." resolved (relative paths
// against the process's working folder); nothing when a component is missing
// or cannot be searched, or when the path holds a NUL byte.
std::optional<std::string> canonicalise(const std::string& path);

// The non-empty components of a path, split at "/".
std::vector<std::string_view> components(std::string_view path);

// Component by component, so /a/bc does not lie under /a/b; a path lies under itself.
bool lies_under(std::string_view path, std::string_view base);
bool same_path(std::string_view a, std::string_view b);

// The components of path after those of base, joined by "/"; nothing when
// path does not lie under base.
std::optional<std::string> relative_to(std::string_view path, std::string_view base);

// a joined with b the standard way: an absolute b replaces a.
std::string join(const std::string& a, std::string_view b);

// HOME when it is set and valid UTF-8, else "/".
std::string home();

}  // namespace vk::files
