#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vk::vt::detail {

void append_utf8(std::string& out, char32_t c);
// Invalid sequences become U+FFFD, so the text can go into JSON as it is.
std::string sanitize_utf8(std::string_view in);
std::string base64_encode(std::string_view in);
// Strict: padding optional, any other character outside the alphabet fails.
std::optional<std::string> base64_decode(std::string_view in);

}  // namespace vk::vt::detail
