#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <utility>

#include "files/file_error.h"

namespace vk::files {

// Owns one descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    ~Fd();
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// An entry found inside a base folder. The walk opens every component itself,
// without following links, and follows a link only by reading it and walking
// its target by the same rules, so what was checked is what is opened: a name
// swapped for a link meanwhile cannot lead out of the base. The cost grows
// with the length of the path, once.
struct Beneath {
    Fd entry;              // a path-only descriptor of the entry
    Fd folder;             // the same for the folder holding it; none when the entry is a folder
    std::string name;      // the entry's name in that folder
    struct stat st {};     // the entry's own status
    std::string path;      // canonical
    std::string relative;  // from the canonical base; empty for the base itself
};

// The entry that `requested` names inside the base: relative to it, or
// absolute and inside it. Any "..", and anything that leads out of the base,
// even through a link, is refused as outside.
FileResult<Beneath> open_beneath(const std::string& base, std::string_view requested);

// The found folder, opened to read its entries.
FileResult<Fd> open_folder(const Beneath& found);

// The found regular file, opened to read. Fails when its name was given to
// another file since the walk.
FileResult<Fd> open_regular_file(const Beneath& found);

}  // namespace vk::files
