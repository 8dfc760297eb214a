#pragma once

#include <string>
#include <string_view>

namespace vk::text {

bool is_valid_utf8(std::string_view s);
// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string to_utf8_lossy(std::string_view s);
std::string ascii_lower(std::string_view s);
// Strips ASCII white space (and, like most trims, Unicode white space is left alone).
std::string_view trim(std::string_view s);
// Visible ASCII (0x20..0x7E) and tab only: the rule for header values we trust.
bool is_visible_ascii(std::string_view s);
// Compares without stopping at the first difference, so the time taken says
// nothing about where two tokens differ.
bool constant_time_equal(std::string_view a, std::string_view b);
// Number of Unicode scalar values in valid UTF-8.
std::size_t utf8_length(std::string_view s);
// Bytes of the Unicode white-space character (the White_Space property) that
// starts at s[i], or 0 when none starts there.
std::size_t unicode_space_at(std::string_view s, std::size_t i);
// Strips Unicode white space, not only ASCII, from both ends.
std::string_view trim_unicode(std::string_view s);

}  // namespace vk::text
