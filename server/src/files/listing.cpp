/*
 * Lists one folder inside a base. list_dir has open_beneath find the folder and open_folder open
 * it for reading, turns the names it reads into rows through entry_of, then sorts them by a
 * lower-cased key. An entry whose status cannot be read still gets a row, so one bad name does not
 * fail the whole listing.
 */
#include "files/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/text.h"
#include "files/beneath.h"

namespace vk::files {
namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

std::uint64_t millis(const struct timespec& t) {
    // A time before 1970 would wrap to a huge number in the unsigned cast. Otherwise the fraction
    // is cut, not rounded: 12 s and 345678901 ns give 12345.
    if (t.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(t.tv_sec) * 1000 + static_cast<std::uint64_t>(t.tv_nsec) / 1000000;
}

DirEntry entry_of(int dir_fd, const char* raw_name, const std::string& dir_relative) {
    DirEntry e;
    e.name = text::to_utf8_lossy(raw_name);
    // Joined as raw bytes first and converted once, since dir_relative is not necessarily UTF-8.
    e.path = dir_relative.empty() ? e.name : text::to_utf8_lossy(dir_relative + "/" + raw_name);

    struct stat own {};
    if (::fstatat(dir_fd, raw_name, &own, AT_SYMLINK_NOFOLLOW) != 0) return e;
    e.is_symlink = S_ISLNK(own.st_mode);
    struct stat target {};
    // This call follows links, so a link to a folder counts as a folder and shows its target's
    // size and time. A dangling link fails here and keeps is_symlink with the other defaults.
    if (::fstatat(dir_fd, raw_name, &target, 0) != 0) return e;
    e.is_dir = S_ISDIR(target.st_mode);
    e.size = static_cast<std::uint64_t>(target.st_size);
    e.modified_ms = millis(target.st_mtim);
    return e;
}

}  // namespace

nlohmann::ordered_json DirEntry::to_json() const {
    return {{"name", name},
            {"path", path},
            {"is_dir", is_dir},
            {"size", size},
            {"modified_ms", modified_ms},
            {"is_symlink", is_symlink}};
}

std::string lower_case(std::string_view utf8) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    // The root locale keeps the order independent of the server's language settings; Turkish
    // rules, for one, lower "I" differently.
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

FileResult<std::vector<DirEntry>> list_dir(const std::string& base, std::string_view requested) {
    auto dir = open_beneath(base, requested);
    if (!dir) return dir.error();
    auto opened = open_folder(*dir);
    if (!opened) return opened.error();
    std::unique_ptr<DIR, DirCloser> d(::fdopendir(opened->get()));
    if (!d) return FileError::os(errno);
    // From here closedir closes the descriptor, so Fd must let go or it would be closed twice.
    // Releasing before the check above would leak it on failure.
    opened->release();

    std::vector<DirEntry> rows;
    while (rows.size() < kMaxListingRows) {
        errno = 0;
        struct dirent* ent = ::readdir(d.get());
        if (!ent) break;
        if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0) continue;
        rows.push_back(entry_of(::dirfd(d.get()), ent->d_name, dir->relative));
    }

    struct Keyed {
        std::string key;
        DirEntry row;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(rows.size());
    // Braced initialisers run left to right, so the key is made before the row is moved away.
    for (auto& r : rows) keyed.push_back({lower_case(r.name), std::move(r)});
    // Folder "b" comes before file "A". Names with equal keys, such as "README" and "readme", keep
    // the directory's order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.row.is_dir != b.row.is_dir) return a.row.is_dir;
        return a.key < b.key;
    });
    rows.clear();
    for (auto& k : keyed) rows.push_back(std::move(k.row));
    return rows;
}

}  // namespace vk::files
