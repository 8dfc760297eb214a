/*
 * Turns a ProjectError into the text and HTTP status a client gets. The kind selects the wording,
 * with the stored text joined on where it adds a name or branch, while the status depends on the
 * kind alone. Git output and system error texts stay untranslated.
 */
#include "projects/error.h"

#include "base/os_error.h"

namespace vk::projects {

ProjectError ProjectError::os(int err) { return io(os_error_text(err)); }

std::string ProjectError::message(Lang lang) const {
    switch (kind_) {
        case Kind::NotFound: return pick(lang, "見つかりません", "Not found");
        case Kind::NotADirectory: return pick(lang, "ディレクトリではありません", "Not a directory");
        case Kind::AlreadyRegistered: return pick(lang, "既に登録されています", "Already registered");
        case Kind::InvalidName: return pick(lang, "使えない名前です: ", "That name cannot be used: ") + text_;
        case Kind::BranchInUse:
            return text_ + pick(lang, " は別のワークスペースで使用中です", " is in use by another workspace");
        case Kind::Git: return "git: " + text_;
        case Kind::Io: return text_;
    }
    // Reached only if kind_ holds none of the listed values.
    return text_;
}

http::Response project_error(const ProjectError& error, Lang lang) {
    int status = 400;
    if (error.kind() == ProjectError::Kind::NotFound) status = 404;
    if (error.kind() == ProjectError::Kind::AlreadyRegistered) status = 409;
    return http::text_reply(status, error.message(lang));
}

}  // namespace vk::projects
