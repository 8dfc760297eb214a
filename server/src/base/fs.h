#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace vk::fs {

// The whole file, or an error; files larger than max_bytes are refused, and
// so is anything but a regular file. The open does not wait: a FIFO in the
// file's place would otherwise hold the reader until a writer came.
Result<std::string> read_file(const std::string& path, std::size_t max_bytes = 64u << 20);

// A data file the server keeps (sessions, projects, chats), read at start:
// its text, or nothing when there is no such file. One that is there but
// cannot be read, or is no regular file, is set aside and reads as none.
std::optional<std::string> read_data_file(const std::string& path, std::size_t max_bytes = 64u << 20);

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

// Moves a data file that is there but cannot be used aside (path +
// ".broken-<ms>"), so that the next save neither destroys what a person may
// still want to recover nor trips over it, and logs where it went and why.
void set_aside(const std::string& path, const std::string& reason);

}  // namespace vk::fs
