/*
 * Builds the errors that need a text of their own and turns a FileError into a reply's status and
 * message.
 */
#include "files/file_error.h"

#include "base/os_error.h"

namespace vk::files {

FileError FileError::os(int err) { return other(os_error_text(err)); }

FileError FileError::not_a_regular_file() { return other("通常ファイルではありません / Not a regular file"); }

FileError FileError::nul_in_path() { return other("パスに NUL 文字は使えません / A path cannot hold a NUL byte"); }

std::string FileError::message(Lang lang) const {
    switch (kind) {
        case Kind::Outside: return pick(lang, "作業ディレクトリの外は開けません", "Outside the working directory");
        case Kind::NotFound: return pick(lang, "見つかりません", "Not found");
        case Kind::NotADirectory: return pick(lang, "ディレクトリではありません", "Not a directory");
        case Kind::IsADirectory: return pick(lang, "ディレクトリは開けません", "Is a directory");
        // Leaves the switch for the stored text, so lang has no effect on this kind.
        case Kind::Other: break;
    }
    return text;
}

std::pair<int, std::string> file_error(const FileError& error, Lang lang) {
    // Wrong kinds of entry and system errors stay at 400. Even os(ENOENT) would, as its kind is
    // Other, so code that wants a 404 must return not_found() instead.
    int status = 400;
    if (error.kind == FileError::Kind::Outside) status = 403;
    if (error.kind == FileError::Kind::NotFound) status = 404;
    return {status, error.message(lang)};
}

}  // namespace vk::files
