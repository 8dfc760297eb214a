#include "base/data_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "base/json.h"
#include "base/log.h"
#include "base/os_error.h"

namespace vk {
namespace {

// A note larger than this is none of ours.
constexpr std::size_t kMaxNote = 4096;
constexpr std::size_t kMaxAddress = 256;

// Who holds a lock, as its note says.
struct Holder {
    std::optional<long long> pid;
    std::optional<std::string> address;
};

bool alive(long long pid) {
    if (pid <= 0 || pid > INT_MAX) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

Holder read_holder(int folder_fd) {
    Holder h;
    const int fd = ::openat(folder_fd, DataLock::kFileName, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return h;
    struct stat st {};
    std::string text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        text.resize(kMaxNote);
        const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
        text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    ::close(fd);
    auto parsed = json::parse_strict(text);
    auto* p = std::get_if<json::ParsedJson>(&parsed);
    if (!p || !p->value.is_object()) return h;
    const json::Json& note = p->value;
    // A note left by a server that is gone, read in the moment before the
    // holder wrote its own, names nobody.
    auto pid = note.find("pid");
    if (pid == note.end() || !pid->is_number_integer() || !alive(pid->get<long long>())) return h;
    h.pid = pid->get<long long>();
    auto address = note.find("address");
    if (address != note.end() && address->is_string() && !address->get<std::string>().empty() &&
        address->get<std::string>().size() <= kMaxAddress)
        h.address = address->get<std::string>();
    return h;
}

std::string busy_text(const std::string& folder, const Holder& h) {
    std::string text = "the data folder " + folder + " is in use by another server";
    if (h.pid) {
        text += " (pid " + std::to_string(*h.pid);
        if (h.address) text += ", listening on http://" + *h.address;
        text += ")";
    }
    text +=
        "; stop that server, or give this one data files elsewhere (VELKARO_SESSIONS_FILE, VELKARO_PROJECTS_FILE, "
        "VELKARO_CHATS_FILE)";
    return text;
}

// false: another process holds it. A file system that has no such locks
// for this kind of file counts as free: there is nothing to be had there.
bool try_lock(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    return errno != EWOULDBLOCK && errno != EAGAIN;
}

// The lock file opened for writing its note, else for reading (a folder
// or file of another owner, a read-only mount); -1 when neither works.
int open_lock_file(int folder_fd, bool& writable) {
    writable = true;
    int fd = ::openat(folder_fd, DataLock::kFileName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) {
        writable = false;
        fd = ::openat(folder_fd, DataLock::kFileName, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    }
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string data_folder_of(const std::string& path) {
    const std::string parent = std::filesystem::path(path).parent_path().string();
    return parent.empty() ? std::string(".") : parent;
}

Result<DataLock> DataLock::take(const std::vector<std::string>& data_files) {
    // Each distinct folder once, whatever the spelling of its path.
    std::vector<std::pair<std::string, std::string>> folders;  // canonical, as given
    for (const std::string& file : data_files) {
        const std::string folder = data_folder_of(file);
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        std::string canonical = folder;
        if (char* real = ::realpath(folder.c_str(), nullptr)) {
            canonical = real;
            std::free(real);
        }
        if (std::none_of(folders.begin(), folders.end(), [&](const auto& f) { return f.first == canonical; }))
            folders.emplace_back(canonical, folder);
    }
    std::sort(folders.begin(), folders.end());

    DataLock lock;
    for (const auto& [canonical, given] : folders) {
        Held h{canonical};
        // The folder itself is locked as well as the file in it, so that a
        // read-only folder without the file is still guarded, and the file
        // holds the note of who has it.
        h.folder_fd = ::open(given.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (h.folder_fd < 0) {
            log::warn("server", "データフォルダを開けないため、ロックできません",
                      {{"path", given}, {"error", os_error_text(errno)}});
            continue;
        }
        bool writable = false;
        h.file_fd = open_lock_file(h.folder_fd, writable);
        const bool free = try_lock(h.folder_fd) && (h.file_fd < 0 || try_lock(h.file_fd));
        if (!free) {
            Holder holder = read_holder(h.folder_fd);
            if (h.file_fd >= 0) ::close(h.file_fd);
            ::close(h.folder_fd);
            return Error(busy_text(canonical, holder));
        }
        h.writable = writable;
        lock.held_.push_back(h);
        lock.folders_.push_back(canonical);
    }
    lock.announce();
    return lock;
}

DataLock::DataLock(DataLock&& other) noexcept
    : held_(std::exchange(other.held_, {})), folders_(std::exchange(other.folders_, {})) {}

DataLock& DataLock::operator=(DataLock&& other) noexcept {
    if (this != &other) {
        release();
        held_ = std::exchange(other.held_, {});
        folders_ = std::exchange(other.folders_, {});
    }
    return *this;
}

DataLock::~DataLock() { release(); }

void DataLock::release() {
    for (const Held& h : held_) {
        if (h.file_fd >= 0) ::close(h.file_fd);
        if (h.folder_fd >= 0) ::close(h.folder_fd);
    }
    held_.clear();
}

void DataLock::announce(const std::string& address) {
    json::Json note = json::Json::object();
    note["pid"] = static_cast<long long>(::getpid());
    if (!address.empty()) note["address"] = address;
    const std::string text = note.dump();
    for (const Held& h : held_) {
        if (h.file_fd < 0 || !h.writable) continue;
        // Only a note: a full disk that keeps it from being written takes
        // nothing from the lock.
        if (::ftruncate(h.file_fd, 0) != 0) continue;
        (void)::pwrite(h.file_fd, text.data(), text.size(), 0);
    }
}

}  // namespace vk
