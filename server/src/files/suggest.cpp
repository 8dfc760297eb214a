/*
 * Completes a directory path as it is typed. The text is trimmed, "~" is expanded, and the last
 * slash splits it into a parent to open and a prefix to match. Matching folders are collected up
 * to a cap, then sorted.
 */
#include "files/suggest.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/text.h"
#include "files/paths.h"

namespace vk::files {
namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// Some file systems leave the type unknown, and then a stat decides. It does not follow links, so
// a link to a folder is left out there just as it is when d_type is given.
bool is_directory_entry(DIR* d, const struct dirent* ent) {
    if (ent->d_type != DT_UNKNOWN) return ent->d_type == DT_DIR;
    struct stat st {};
    return ::fstatat(::dirfd(d), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string_view trim_unicode(std::string_view s) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    auto length = static_cast<int32_t>(s.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // ICU gives a negative value for malformed UTF-8; trimming stops there and leaves those
        // bytes in place.
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t prev = end;
        UChar32 c;
        U8_PREV(bytes, start, prev, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = prev;
    }
    return s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::vector<std::string> suggest_dirs(std::string_view typed) {
    std::string text(trim_unicode(typed));
    if (text == "~")
        text = home();
    else if (text.starts_with("~/"))
        text = home() + "/" + text.substr(2);

    std::string parent, prefix;
    std::size_t slash = text.rfind('/');
    if (slash == std::string::npos) {
        parent = home();
        prefix = text;
    } else {
        // For "/us" the slash is at 0, so the parent is "/" and the prefix "us". For "/srv/a" they
        // are "/srv" and "a".
        parent = slash == 0 ? "/" : text.substr(0, slash);
        prefix = text.substr(slash + 1);
    }
    if (parent.find('\0') != std::string::npos) return {};

    std::unique_ptr<DIR, DirCloser> d(::opendir(parent.c_str()));
    if (!d) return {};
    bool show_hidden = prefix.starts_with(".");
    std::vector<std::string> out;
    // The cap ends the scan, so with more than kMaxSuggestions matches the directory's own order
    // decides which are kept; the sort orders only those.
    while (out.size() < kMaxSuggestions) {
        struct dirent* ent = ::readdir(d.get());
        if (!ent) break;
        if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0) continue;
        if (!is_directory_entry(d.get(), ent)) continue;
        std::string name = text::to_utf8_lossy(ent->d_name);
        if (name.starts_with(".") && !show_hidden) continue;
        if (!name.starts_with(prefix)) continue;
        out.push_back(parent == "/" ? "/" + name : parent + "/" + name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace vk::files
