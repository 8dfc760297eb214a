/*
 * Turns a file on disk into a FileContent for a client, while capping how many bytes are held in
 * memory. The reading paths meet in read_opened, which takes an open descriptor with its stat
 * result and picks between text, a binary marker and a Base64 image. read_file gets that
 * descriptor through open_beneath and open_regular_file, so it works relative to a base folder.
 * preview_file resolves a path to its canonical form first and hands it to read_content, which
 * checks the file type both before and after opening.
 */
#include "files/reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <variant>

#include "base/base64.h"
#include "base/text.h"
#include "files/beneath.h"
#include "files/paths.h"

namespace vk::files {
namespace {

// At most max bytes from the file; an error number on failure.
std::variant<std::string, int> read_up_to(int fd, std::size_t max, std::size_t expected) {
    // The expected size only sets the starting buffer. A 10,000-byte text file arrives as 10,001,
    // so one read can take it all and the next finds room for one byte and gets 0, with no resize.
    // A file that reports size 0 but has data starts at 4096 and doubles up to max.
    std::string buf;
    buf.resize(std::min(max, std::max<std::size_t>(expected, 4096)));
    std::size_t n = 0;
    while (n < max) {
        if (n == buf.size()) buf.resize(std::min(max, buf.size() * 2));
        ssize_t got = ::read(fd, buf.data() + n, buf.size() - n);
        if (got < 0) {
            // A signal that interrupts the read moved no data, so n still holds and the same read
            // is repeated.
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) break;
        n += static_cast<std::size_t>(got);
    }
    // Drops the unread tail, which would otherwise reach the client as NUL bytes.
    buf.resize(n);
    return buf;
}

}  // namespace

nlohmann::ordered_json FileContent::to_json() const {
    nlohmann::ordered_json j = {{"path", path},         {"content", content},
                                {"truncated", truncated}, {"binary", binary},
                                {"size", size},         {"canonical_path", canonical_path}};
    if (image_base64) j["image_base64"] = *image_base64;
    return j;
}

bool is_image_name(std::string_view path) {
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    // A leading dot marks a hidden file and not an extension: ".png" is no image, while "a.b.PNG"
    // is one.
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string_view ext = name.substr(dot + 1);
    if (!text::is_valid_utf8(ext)) return false;
    std::string lower = text::ascii_lower(ext);
    for (const char* known : {"png", "jpg", "jpeg", "gif", "bmp", "webp"})
        if (lower == known) return true;
    return false;
}

namespace {

// Reads an open regular file whose canonical path is `canonical`.
FileResult<FileContent> read_opened(const Fd& fd, const struct stat& st, const std::string& canonical,
                                    const std::string& shown) {
    bool image = is_image_name(canonical);
    std::size_t limit = image ? kImageReadLimit : kTextReadLimit;
    // Asks for one byte past the limit, because that byte is what shows truncation: a text file of
    // 262,144 bytes is whole, one of 262,145 is cut back to the limit.
    auto got = read_up_to(fd.get(), limit + 1, static_cast<std::size_t>(st.st_size) + 1);
    if (auto* err = std::get_if<int>(&got)) return FileError::os(*err);
    std::string bytes = std::move(std::get<std::string>(got));

    FileContent out;
    out.truncated = bytes.size() > limit;
    if (out.truncated) bytes.resize(limit);
    // A NUL after the first kNulProbeBytes goes unnoticed and the file counts as text. An empty
    // file has nothing to probe and is text with empty content.
    std::size_t probe = std::min(bytes.size(), kNulProbeBytes);
    if (image) {
        out.binary = true;
    } else if (std::memchr(bytes.data(), '\0', probe) != nullptr) {
        out.binary = true;
    } else {
        out.content = text::to_utf8_lossy(bytes);
    }
    out.path = shown;
    out.canonical_path = text::to_utf8_lossy(canonical);
    // The size comes from stat, not from the bytes kept, so a truncated result still tells the
    // full length.
    out.size = static_cast<std::uint64_t>(st.st_size);
    // An image past its limit is sent without data, with binary and truncated both set, since a
    // cut image is of no use to the client.
    if (image && !out.truncated) out.image_base64 = base64_encode(bytes);
    return out;
}

// A walk and the open that follows it may see different files when the name
// is swapped in between; a few tries get past a swap that does not repeat.
constexpr int kOpenTries = 3;

}  // namespace

FileResult<FileContent> read_content(const std::string& target, const std::string& shown) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
        int err = errno;
        if (err == ENOENT) return FileError::not_found();
        return FileError::os(err);
    }
    if (S_ISDIR(st.st_mode)) return FileError::is_a_directory();
    if (!S_ISREG(st.st_mode)) return FileError::not_a_regular_file();

    // Non-blocking, so that a pipe put in the file's place after the check
    // cannot hold the request forever; the second check then refuses it.
    Fd fd(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return FileError::os(errno);
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) return FileError::os(errno);
    if (!S_ISREG(opened.st_mode)) return FileError::not_a_regular_file();
    return read_opened(fd, opened, target, shown);
}

FileResult<FileContent> read_file(const std::string& base, const std::string& requested) {
    for (int attempt = 1;; ++attempt) {
        auto found = open_beneath(base, requested);
        if (!found) return found.error();
        auto fd = open_regular_file(*found);
        if (fd) return read_opened(*fd, found->st, found->path, requested);
        // Only an Outside error is tried again, as a swapped name can cause it; other errors
        // return at once, and the third try returns whatever it got.
        if (fd.error().kind != FileError::Kind::Outside || attempt == kOpenTries) return fd.error();
    }
}

FileResult<FileContent> preview_file(const std::string& base, const std::string& requested) {
    // The system calls take C strings, which would end at the NUL and name another file.
    if (requested.find('\0') != std::string::npos) return FileError::nul_in_path();
    std::string target;
    if (requested.size() >= 2 && requested.starts_with("~/")) {
        const char* home_dir = std::getenv("HOME");
        if (!home_dir) return FileError::not_found();
        target = join(home_dir, std::string_view(requested).substr(2));
    } else {
        target = join(base, requested);
    }
    auto real = canonicalise(target);
    if (!real) return FileError::not_found();
    return read_content(*real, requested);
}

}  // namespace vk::files
