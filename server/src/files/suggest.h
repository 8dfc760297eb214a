#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vk::files {

inline constexpr std::size_t kMaxSuggestions = 20;

// Completions of a directory path being typed ("~/" is the home folder): the
// folders whose names begin with the last component, hidden ones only when
// that component begins with ".", sorted; empty when nothing can be read.
std::vector<std::string> suggest_dirs(std::string_view typed);

// Unicode white space removed from both ends of UTF-8 text.
std::string_view trim_unicode(std::string_view utf8);

}  // namespace vk::files
