#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/file_error.h"

namespace vk::files {

// One row of a directory listing; texts are lossy UTF-8.
struct DirEntry {
    std::string name;
    std::string path;  // relative to the canonical base, or the bare name
    bool is_dir = false;
    std::uint64_t size = 0;
    std::uint64_t modified_ms = 0;
    bool is_symlink = false;

    nlohmann::ordered_json to_json() const;
};

// A directory of any size yields at most this many rows (the first ones in
// directory order), so one request never holds an unbounded listing.
inline constexpr std::size_t kMaxListingRows = 2000;

// The directory that `requested` names inside the base, directories first,
// then by lower-cased name.
FileResult<std::vector<DirEntry>> list_dir(const std::string& base, std::string_view requested);

// Full Unicode lower-casing of UTF-8 text, the key of the listing's order.
std::string lower_case(std::string_view utf8);

}  // namespace vk::files
