#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace vk {

// One server per data folder. Two servers on the same files would each run
// the recorded sessions again (an agent's conversation resumed twice) and
// save their own memory over the other's records. The lock is the kernel's
// (flock), so it goes with its process: a server that was killed leaves no
// lock behind, only the note of who held it, which the next one overwrites.
class DataLock {
public:
    // The file in each folder that is locked and names the server holding it.
    static constexpr const char* kFileName = "server.lock";

    // Locks the folder of every data file, each distinct folder once (made
    // first when missing). Fails when another process holds one of them, with
    // a text that names the folder and, when it can be told, that server's
    // pid and address. A folder that cannot be made or opened has nothing to
    // protect and is passed over with a warning.
    static Result<DataLock> take(const std::vector<std::string>& data_files);

    DataLock() = default;
    DataLock(DataLock&& other) noexcept;
    DataLock& operator=(DataLock&& other) noexcept;
    DataLock(const DataLock&) = delete;
    DataLock& operator=(const DataLock&) = delete;
    ~DataLock();

    // Writes this process's pid and, once it listens, its address into the
    // lock files, for a second server's error to name.
    void announce(const std::string& address = {});

    const std::vector<std::string>& folders() const { return folders_; }

private:
    struct Held {
        std::string folder;
        int folder_fd = -1;
        int file_fd = -1;       // -1 when the folder takes no file (read-only)
        bool writable = false;  // the note can be written into the file
    };
    void release();

    std::vector<Held> held_;
    std::vector<std::string> folders_;
};

// The folder a data file lies in: "." for a bare name.
std::string data_folder_of(const std::string& path);

}  // namespace vk
