#include "files/beneath.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <vector>

#include "files/paths.h"

namespace vk::files {

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

FileError open_error(int err) {
    if (err == ENOENT) return FileError::not_found();
    return FileError::os(err);
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// One folder of the walk below the base: its name and identity, so that a
// step back up can prove it reached the folder it came through.
struct Level {
    std::string name;
    struct stat st {};
};

class Walk {
public:
    Walk(std::string canonical_base, Fd root, const struct stat& root_st)
        : base_(std::move(canonical_base)), root_(std::move(root)), root_st_(root_st) {}

    // Components still to walk, the next one last.
    std::vector<std::string> todo;

    FileResult<Beneath> run() {
        dir_ = Fd(::fcntl(root_.get(), F_DUPFD_CLOEXEC, 0));
        if (!dir_) return FileError::os(errno);
        dir_st_ = root_st_;
        int links = 0;
        std::string name;
        Fd entry;
        struct stat entry_st {};
        bool at_dir = true;  // the walk stands on dir_ itself, not on an entry in it
        while (!todo.empty()) {
            std::string part = std::move(todo.back());
            todo.pop_back();
            if (part.empty() || part == ".") continue;
            if (!at_dir) {
                // A file that is not the last component: the path runs on below it.
                return FileError::os(ENOTDIR);
            }
            if (part == "..") {
                if (auto failed = up()) return *failed;
                continue;
            }
            Fd next(::openat(dir_.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            if (!next) return open_error(errno);
            struct stat st {};
            if (::fstat(next.get(), &st) != 0) return FileError::os(errno);
            if (S_ISLNK(st.st_mode)) {
                if (++links > kMaxLinks) return FileError::os(ELOOP);
                if (auto failed = expand_link(next)) return *failed;
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                levels_.push_back({std::move(part), st});
                dir_ = std::move(next);
                dir_st_ = st;
                continue;
            }
            name = std::move(part);
            entry = std::move(next);
            entry_st = st;
            at_dir = false;
        }
        Beneath found;
        found.relative = relative(at_dir ? std::string_view() : std::string_view(name));
        found.path = base_ == "/"             ? "/" + found.relative
                     : found.relative.empty() ? base_
                                              : base_ + "/" + found.relative;
        if (at_dir) {
            found.entry = std::move(dir_);
            found.st = dir_st_;
        } else {
            found.entry = std::move(entry);
            found.folder = std::move(dir_);
            found.name = std::move(name);
            found.st = entry_st;
        }
        return found;
    }

    // Continues the walk where a link points; an absolute target must lie
    // inside the base, and its rest is walked from the base.
    std::optional<FileError> expand_link(const Fd& link) {
        char target[PATH_MAX];
        ssize_t n = ::readlinkat(link.get(), "", target, sizeof target);
        if (n < 0) return FileError::os(errno);
        if (n == sizeof target) return FileError::os(ENAMETOOLONG);
        std::string_view text(target, static_cast<std::size_t>(n));
        if (!text.empty() && text.front() == '/') {
            auto rest = relative_to(text, base_);
            if (!rest) return FileError::outside();
            Fd root(::fcntl(root_.get(), F_DUPFD_CLOEXEC, 0));
            if (!root) return FileError::os(errno);
            dir_ = std::move(root);
            dir_st_ = root_st_;
            levels_.clear();
            push(*rest);
            return std::nullopt;
        }
        push(text);
        return std::nullopt;
    }

    void push(std::string_view path) {
        auto parts = components(path);
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) todo.emplace_back(*it);
    }

private:
    // Back to the folder the walk came through. Its ".." must be that very
    // folder: one moved elsewhere meanwhile would lead somewhere else.
    std::optional<FileError> up() {
        if (levels_.empty()) return FileError::outside();
        levels_.pop_back();
        const struct stat& want = levels_.empty() ? root_st_ : levels_.back().st;
        Fd parent(::openat(dir_.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!parent) return open_error(errno);
        struct stat st {};
        if (::fstat(parent.get(), &st) != 0) return FileError::os(errno);
        if (!same_file(st, want)) return FileError::outside();
        dir_ = std::move(parent);
        dir_st_ = st;
        return std::nullopt;
    }

    std::string relative(std::string_view last) const {
        std::string out;
        for (const auto& level : levels_) {
            if (!out.empty()) out += '/';
            out += level.name;
        }
        if (!last.empty()) {
            if (!out.empty()) out += '/';
            out += last;
        }
        return out;
    }

    std::string base_;
    Fd root_;
    struct stat root_st_ {};
    Fd dir_;
    struct stat dir_st_ {};
    std::vector<Level> levels_;
};

}  // namespace

FileResult<Beneath> open_beneath(const std::string& base, std::string_view requested) {
    auto canonical_base = canonicalise(base);
    if (!canonical_base) return FileError::not_found();
    if (requested.find('\0') != std::string_view::npos) return FileError::nul_in_path();
    for (auto part : components(requested))
        // Refused even where the result would stay inside: a request never needs it.
        if (part == "..") return FileError::outside();

    std::string inside(requested);
    if (!requested.empty() && requested.front() == '/') {
        // An absolute path may spell the base as the client knows it, or
        // through links of its own; compared once canonical.
        std::optional<std::string> rest = relative_to(requested, *canonical_base);
        if (!rest) rest = relative_to(requested, base);
        if (!rest)
            if (auto real = canonicalise(std::string(requested))) rest = relative_to(*real, *canonical_base);
        if (!rest) return FileError::outside();
        inside = std::move(*rest);
    }

    Fd root(::open(canonical_base->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root) return open_error(errno);
    struct stat root_st {};
    if (::fstat(root.get(), &root_st) != 0) return FileError::os(errno);
    Walk walk(*canonical_base, std::move(root), root_st);
    walk.push(inside);
    return walk.run();
}

FileResult<Fd> open_folder(const Beneath& found) {
    if (!S_ISDIR(found.st.st_mode)) return FileError::not_a_directory();
    Fd dir(::openat(found.entry.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return open_error(errno);
    return dir;
}

FileResult<Fd> open_regular_file(const Beneath& found) {
    if (S_ISDIR(found.st.st_mode)) return FileError::is_a_directory();
    if (!S_ISREG(found.st.st_mode) || !found.folder) return FileError::not_a_regular_file();
    // By name again, as a path-only descriptor cannot be read; non-blocking,
    // so that a pipe put in the file's place cannot hold the request.
    Fd file(
        ::openat(found.folder.get(), found.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) {
        // A link now stands where the file was.
        if (errno == ELOOP) return FileError::outside();
        return open_error(errno);
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) return FileError::os(errno);
    if (!same_file(st, found.st)) return FileError::outside();
    return file;
}

}  // namespace vk::files
