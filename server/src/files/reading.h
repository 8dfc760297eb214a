#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "files/file_error.h"

namespace vk::files {

// A file as a client sees it: its text, or a marker that it is binary, or the
// image itself in Base64.
struct FileContent {
    std::string path;  // as the client gave it
    std::string content;
    bool truncated = false;
    bool binary = false;
    std::uint64_t size = 0;
    std::string canonical_path;
    std::optional<std::string> image_base64;

    nlohmann::ordered_json to_json() const;
};

// A read holds at most limit + 1 bytes, whatever the file's size.
inline constexpr std::size_t kImageReadLimit = 8u << 20;
inline constexpr std::size_t kTextReadLimit = 256u << 10;
inline constexpr std::size_t kNulProbeBytes = 8192;

// Whether the last component's extension names an image type.
bool is_image_name(std::string_view path);

// Reads an already resolved path; `shown` is echoed as the result's path.
FileResult<FileContent> read_content(const std::string& target, const std::string& shown);

// Reads the file that `requested` names inside the base.
FileResult<FileContent> read_file(const std::string& base, const std::string& requested);

// Reads the file the client points at, absolute, "~/"-relative or relative to
// the base, wherever it lies.
FileResult<FileContent> preview_file(const std::string& base, const std::string& requested);

}  // namespace vk::files
