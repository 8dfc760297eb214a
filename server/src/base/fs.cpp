/*
 * Reads, saves and tidies the server's data files. A save goes to a temporary file whose name
 * carries the writer's process id, and is then renamed over the target. remove_stale_temps reads
 * that id back from the name to tell an interrupted save from one in progress. On the reading
 * side, read_data_file treats a missing file as normal and hands other failures to set_aside,
 * which renames the file and logs the reason.
 */
#include "base/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string_view>

#include "base/log.h"
#include "base/time.h"

namespace vk::fs {
namespace {

// The errno value travels with the text, because read_data_file later compares it with ENOENT.
Error errno_error(const std::string& what, int err) { return Error(what + ": " + std::strerror(err), err); }

// What write_file_atomic puts between a data file's name and its own id.
constexpr const char* kTempInfix = ".tmp-";

}  // namespace

Result<std::string> read_file(const std::string& path, std::size_t max_bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno_error(path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // errno is saved first, as close may overwrite it before the message is built.
        int err = errno;
        ::close(fd);
        return errno_error(path, err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Error(path + ": not a regular file");
    }
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return errno_error(path, err);
        }
        if (n == 0) break;
        // The limit is checked on the bytes really read, so a file that grows meanwhile is still
        // caught; exactly max_bytes is accepted.
        if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
            ::close(fd);
            return Error(path + ": file too large");
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

Status create_parent_dirs(const std::string& path) {
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare file name has no parent, so there is nothing to create.
    if (parent.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return Error(parent.string() + ": " + ec.message(), ec.value());
    return {};
}

// For chats.json, pid 812 and n 7 this gives chats.json.tmp-812-7. writer_of parses this shape, so
// the two must change together.
std::string temp_path(const std::string& path, pid_t pid, std::uint64_t n) {
    return path + kTempInfix + std::to_string(pid) + "-" + std::to_string(n);
}

Status write_file_atomic(const std::string& path, const std::string& content, unsigned mode) {
    if (auto s = create_parent_dirs(path); !s) return s;
    thread_local std::mt19937_64 gen{std::random_device{}()};
    std::string tmp = temp_path(path, ::getpid(), gen() % 1000000000);
    // O_EXCL makes a name that already exists an error, so another save's temporary file is never
    // written into.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return errno_error(tmp, errno);
    // Every way out closes the descriptor once and leaves no temporary file.
    const auto fail = [&](int err, const std::string& what) {
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        return errno_error(what, err);
    };
    std::size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno, tmp);
        }
        // write may take only part of the data; the loop goes on from the first byte not yet
        // written.
        done += static_cast<std::size_t>(n);
    }
    // The content must reach the disk before the rename, or a crash could leave the final name on
    // an incomplete file.
    if (::fsync(fd) != 0) return fail(errno, tmp);
    const int closed = ::close(fd);
    // Cleared before the result is looked at, so that fail does not close the same descriptor a
    // second time.
    fd = -1;
    if (closed != 0) return fail(errno, tmp);
    // Both names are in the same folder, hence normally on one file system, where rename replaces
    // the target in one step.
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno, path);
    return {};
}

namespace {

// The id of the process that wrote a temporary file, from the part of its
// name after the infix: "<pid>-<n>", decimal digits only.
std::optional<pid_t> writer_of(std::string_view rest) {
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) return std::nullopt;
    if (rest.find_first_not_of("0123456789", dash + 1) != std::string_view::npos) return std::nullopt;
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + dash, pid);
    // 812-7 gives 812, while -7, 812- and 812-7x give nothing. A pid too large for pid_t is
    // refused too.
    if (ec != std::errc() || end != rest.data() + dash || pid <= 0) return std::nullopt;
    return pid;
}

// Signal 0 delivers nothing and only tests for the process; EPERM means it exists but belongs to
// another user.
bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

std::size_t remove_stale_temps(const std::vector<std::string>& data_files) {
    std::size_t removed = 0;
    for (const std::string& file : data_files) {
        const std::filesystem::path data(file);
        std::filesystem::path dir = data.parent_path();
        if (dir.empty()) dir = ".";
        const std::string prefix = data.filename().string() + kTempInfix;
        std::error_code ec;
        // A folder that cannot be opened sets ec, which skips the loop and moves on to the next
        // data file.
        for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (!name.starts_with(prefix)) continue;
            const std::optional<pid_t> pid = writer_of(std::string_view(name).substr(prefix.size()));
            // A live writer may be saving right now; this process has saved
            // nothing yet, so a file under its own id is an older one's.
            if (!pid || (*pid != ::getpid() && process_alive(*pid))) continue;
            std::error_code type_ec;
            // symlink_status looks at the entry itself, so a link with a matching name is left
            // alone.
            if (it->symlink_status(type_ec).type() != std::filesystem::file_type::regular) continue;
            if (::unlink(it->path().c_str()) == 0) ++removed;
        }
    }
    return removed;
}

std::optional<std::string> read_data_file(const std::string& path, std::size_t max_bytes) {
    auto text = read_file(path, max_bytes);
    if (text) return std::move(*text);
    // Only ENOENT counts as absent. A file that is too large or not readable is moved aside as
    // well.
    if (text.error().os_error() != ENOENT) set_aside(path, text.error().text());
    return std::nullopt;
}

void set_aside(const std::string& path, const std::string& reason) {
    std::string aside = path + ".broken-" + std::to_string(now_ms());
    // A failed rename leaves the file where it was and is only logged; the caller is not told.
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        log::warn("server", "unusable data file could not be moved aside",
                  {{"path", path}, {"reason", reason}, {"error", std::strerror(errno)}});
        return;
    }
    log::warn("server", "unusable data file moved aside; starting without it",
              {{"path", path}, {"moved_to", aside}, {"reason", reason}});
}

}  // namespace vk::fs
