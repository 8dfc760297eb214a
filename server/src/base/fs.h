#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace vk::fs {

// The whole file, or an error; files larger than max_bytes are refused.
Result<std::string> read_file(const std::string& path, std::size_t max_bytes = 64u << 20);

// Creates the parent folder (and its ancestors) of path.
Status create_parent_dirs(const std::string& path);

// Writes a temporary file beside path and renames it over path, so that a crash
// never leaves half a file. The parent folder is created first. The temporary
// file is named temp_path(path, this process's id, a random number).
Status write_file_atomic(const std::string& path, const std::string& content, unsigned mode = 0644);
std::string temp_path(const std::string& path, pid_t pid, std::uint64_t n);

// Removes the temporary files that interrupted saves left beside these data
// files: those of processes that are gone, and those under this process's
// own id (it has saved nothing yet). Another live process's file may be a
// save in progress and stays. Call once at start, before the first save;
// gives the number removed.
std::size_t remove_stale_temps(const std::vector<std::string>& data_files);

// Moves an unreadable data file aside (path + ".broken-<ms>") so that the next
// save does not destroy what a person may still want to recover.
void keep_aside(const std::string& path);

}  // namespace vk::fs
