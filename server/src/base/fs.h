#pragma once

#include <cstddef>
#include <string>

#include "base/result.h"

namespace vk::fs {

// The whole file, or an error; files larger than max_bytes are refused.
Result<std::string> read_file(const std::string& path, std::size_t max_bytes = 64u << 20);

// Creates the parent folder (and its ancestors) of path.
Status create_parent_dirs(const std::string& path);

// Writes a temporary file beside path and renames it over path, so that a crash
// never leaves half a file. The parent folder is created first.
Status write_file_atomic(const std::string& path, const std::string& content, unsigned mode = 0644);

// Moves an unreadable data file aside (path + ".broken-<ms>") so that the next
// save does not destroy what a person may still want to recover.
void keep_aside(const std::string& path);

}  // namespace vk::fs
