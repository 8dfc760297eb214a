/*
 * Settles which folder a file request may work in. take_file_query reads the query, then file_base
 * takes the named session's working folder, or else the root once it has been checked against the
 * registered projects. Each step returns its value or a finished HTTP reply, so a caller can pass
 * on the first refusal as it stands.
 */
#include "files/base.h"

#include <mutex>

#include "base/text.h"
#include "files/paths.h"
#include "http/query.h"
#include "session/pty_session.h"

namespace vk::files {

http::Taken<FileQuery> take_file_query(const http::Request& req) {
    auto record = http::QueryRecord::take(req, {"preview", "session", "root", "path"});
    if (!record) return std::move(record).refusal();
    auto preview = record->get_bool("preview");
    if (!preview) return std::move(preview).refusal();
    FileQuery q;
    // Two layers: a refusal has already returned above, and what is left may still be empty
    // because the key was absent, which means false.
    q.preview = preview->value_or(false);
    q.session = record->get("session").value_or("");
    q.root = record->get("root").value_or("");
    q.path = record->get("path").value_or("");
    return q;
}

bool root_is_registered(std::string_view canonical_root, const std::vector<std::string>& project_paths) {
    std::string parent(canonical_root);
    auto parts = components(canonical_root);
    // The parent is the root without its last component: /srv/app/web gives /srv/app and matches a
    // project there, while /srv/app/web/src gives /srv/app/web and does not. "/" has no
    // components, so it can only match a project at "/" itself.
    if (!parts.empty()) {
        parent = "/";
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) parent = join(parent, parts[i]);
    }
    for (const auto& project : project_paths)
        if (same_path(canonical_root, project) || (!parts.empty() && same_path(parent, project))) return true;
    return false;
}

namespace {

http::Response refuse(int status, Lang lang, const char* ja, const char* en) {
    return http::text_reply(status, pick(lang, ja, en));
}

http::Taken<std::string> session_base(const RouteState& state, const std::string& text, Lang lang) {
    auto id = session::SessionId::parse(text);
    if (!id) return refuse(400, lang, "セッション ID が不正です", "Bad session id");
    auto session = state.registry->get(*id);
    if (!session) return refuse(404, lang, "セッションがありません", "No such session");
    std::string cwd = session->meta().cwd;
    if (cwd.empty()) return refuse(404, lang, "作業ディレクトリが不明です", "The working directory is unknown");
    // Passed on as the session reports it; open_beneath makes it canonical later.
    return cwd;
}

http::Taken<std::string> root_base(const RouteState& state, const std::string& root, Lang lang) {
    auto canonical = canonicalise(root);
    if (!canonical) return refuse(404, lang, "基準が見つかりません", "The base was not found");
    std::vector<std::string> paths;
    {
        // Paths are copied out so that the mutex is held only for the copy, not for the
        // comparisons.
        std::lock_guard lock(state.project_store->mutex);
        for (const auto& p : state.project_store->store.projects) paths.push_back(p.path);
    }
    // Project paths are stored as lossy text; the root is compared the same way.
    if (!root_is_registered(text::to_utf8_lossy(*canonical), paths))
        return refuse(403, lang, "登録済みプロジェクトの外です", "Outside the registered projects");
    // The real bytes, not the lossy text used for comparing, which might name no existing folder.
    return *canonical;
}

}  // namespace

http::Taken<std::string> file_base(const RouteState& state, const FileQuery& query, Lang lang) {
    // A session wins when both are given, and the root is then not even checked.
    if (!query.session.empty()) return session_base(state, query.session, lang);
    if (!query.root.empty()) return root_base(state, query.root, lang);
    return refuse(400, lang, "基準が指定されていません", "No base was given");
}

}  // namespace vk::files
