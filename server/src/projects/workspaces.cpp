/*
 * Lists, makes and removes the folders of a project in which sessions run. Each operation first
 * copies the project with view_of under the store mutex, then does its git and disk work on that
 * copy. Making and removing also hold folders_mutex during that work and take the store mutex
 * again briefly to update the made-folder record. The listing joins the directory's entries, git's
 * worktrees and the sessions' working directories by comparing paths as text.
 */
#include "projects/workspaces.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include "base/text.h"
#include "projects/git.h"

namespace vk::projects {
namespace {

namespace stdfs = std::filesystem;
using Json = nlohmann::ordered_json;

// A branch test answers at once in any sane repository.
constexpr std::chrono::milliseconds kLookupTimeout = std::chrono::seconds(60);
// Adding a worktree checks out every file of the branch, which takes a while
// in a large repository; removing one deletes them.
constexpr std::chrono::milliseconds kChangeTimeout = std::chrono::minutes(10);
// The limit counts bytes, not characters: 100 ASCII letters fit, but only 33 characters of three
// bytes each.
constexpr std::size_t kMaxNameBytes = 100;

// What an operation needs of a project, copied under the store lock so the
// slow work runs without it.
struct ProjectView {
    std::string id;
    std::string name;
    std::string path;
    bool is_git = false;
    std::vector<std::string> created;
};

// The pointer from find is good only while the lock is held, so everything is copied before
// returning. Later changes to the store do not reach the copy.
std::optional<ProjectView> view_of(SharedStore& shared, std::string_view project_id) {
    std::lock_guard lock(shared.mutex);
    Project* p = shared.store.find(project_id);
    if (!p) return std::nullopt;
    ProjectView v{p->id, p->name, p->path, p->is_git, {}};
    if (auto it = shared.store.created.find(p->id); it != shared.store.created.end()) v.created = it->second;
    return v;
}

std::string join(const std::string& base, std::string_view name) {
    // A project at "/" already ends with a slash. Adding another would give "//tmp", which would
    // not match the same path as text elsewhere.
    return base.ends_with('/') ? base + std::string(name) : base + "/" + std::string(name);
}

std::string sort_key(const std::string& name) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())));
    // The root locale keeps the sort order independent of the server's language settings; Turkish
    // rules, for example, lower "I" differently.
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

ProjectError from_error(const Error& e) {
    // A zero code means there is no system error to report, so the error's text is used instead.
    return e.os_error() ? ProjectError::os(e.os_error()) : ProjectError::io(e.text());
}

// ".." is refused anywhere, so "a..b" fails too. A leading dot is refused because subfolders skips
// such names, and the new folder would never be listed.
bool valid_folder_name(std::string_view name) {
    return !name.empty() && name.size() <= kMaxNameBytes && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find("..") == std::string_view::npos &&
           !name.starts_with('.') && name.find('\0') == std::string_view::npos;
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

ProjectResult<std::vector<Workspace>> subfolders(const ProjectView& project,
                                                 const std::map<std::string, std::string>& branches) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(project.path.c_str()));
    if (!dir) return ProjectError::os(errno);
    // The descriptor belongs to the directory stream and is closed with it by DirCloser, so it
    // must not be closed separately.
    int fd = ::dirfd(dir.get());
    std::vector<std::pair<std::string, Workspace>> found;
    while (dirent* e = ::readdir(dir.get())) {
        // The converted text is for the result and for comparisons; the fstatat calls below use
        // the raw bytes of the entry, which are its real name.
        std::string name = text::to_utf8_lossy(e->d_name);
        if (name.starts_with('.')) continue;
        struct stat st {};
        // This call follows links, so a link to a folder passes here and is dropped by the next
        // check. An entry that vanished since readdir is skipped.
        if (::fstatat(fd, e->d_name, &st, 0) != 0 || !S_ISDIR(st.st_mode)) continue;
        // A link to a folder is no workspace of its own: removing "it" would
        // delete whatever it points to.
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) continue;
        Workspace w;
        w.path = join(project.path, name);
        w.id = project.id + ":" + w.path;
        w.project_id = project.id;
        if (auto b = branches.find(w.path); b != branches.end()) w.branch = b->second;
        // The made-folder record holds bare names, so the entry's name is compared and not its
        // path.
        w.discovered = std::find(project.created.begin(), project.created.end(), name) == project.created.end();
        w.name = name;
        found.emplace_back(sort_key(name), std::move(w));
    }
    // Sorting ignores case, so "alpha" comes before "Beta". Names with equal keys keep the order
    // in which the directory gave them.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Workspace> out;
    for (auto& [key, w] : found) out.push_back(std::move(w));
    return out;
}

}  // namespace

nlohmann::ordered_json WorkspaceSession::to_json() const {
    return {{"id", id}, {"name", name}, {"agent", agent}, {"activity", activity}, {"cwd", cwd}};
}

// A workspace without a branch writes null, so the key is present either way. "parent_id" is null
// for every workspace.
nlohmann::ordered_json Workspace::to_json() const {
    Json s = Json::array();
    for (const auto& session : sessions) s.push_back(session.to_json());
    return {{"id", id},
            {"project_id", project_id},
            {"name", name},
            {"path", path},
            {"branch", branch ? Json(*branch) : Json(nullptr)},
            {"is_root", is_root},
            {"parent_id", nullptr},
            {"discovered", discovered},
            {"sessions", std::move(s)}};
}

bool is_under(std::string_view path, std::string_view base) {
    if (path == base) return true;
    std::string prefix(base);
    // The slash keeps "/a/bc" from counting as under "/a/b". A base of "/" already has it and so
    // holds every absolute path.
    if (!prefix.ends_with('/')) prefix.push_back('/');
    return path.starts_with(prefix);
}

void attach_sessions(std::vector<Workspace>& workspaces, const std::vector<SessionInput>& sessions) {
    for (const auto& s : sessions) {
        Workspace* best = nullptr;
        for (auto& w : workspaces)
            if (is_under(s.cwd, w.path) && (!best || w.path.size() >= best->path.size())) best = &w;
        if (!best) continue;
        // An idle time of 2999 ms is still "working"; 3000 ms is "idle".
        best->sessions.push_back({s.id, s.name, s.agent, s.idle_ms < kWorkingIdleMs ? "working" : "idle", s.cwd});
    }
    for (auto& w : workspaces)
        std::stable_partition(w.sessions.begin(), w.sessions.end(),
                              [](const WorkspaceSession& s) { return s.activity == "working"; });
}

ProjectResult<std::vector<Workspace>> list_workspaces(SharedStore& shared, std::string_view project_id,
                                                      const std::vector<SessionInput>& sessions) {
    auto project = view_of(shared, project_id);
    if (!project) return ProjectError::not_found();

    std::map<std::string, std::string> branches;
    // A worktree with no branch, such as one on a detached head, is left out of the map, and its
    // workspace then has no branch.
    for (auto& wt : git::worktrees(project->path))
        if (wt.branch) branches[wt.path] = std::move(*wt.branch);

    auto subs = subfolders(*project, branches);
    if (!subs) return subs.error();

    std::vector<Workspace> out;
    Workspace root;
    root.path = project->path;
    root.id = project->id + ":" + root.path;
    root.project_id = project->id;
    stdfs::path p(project->path);
    // A project at the file system root has no last path component, so its display name is used.
    root.name = p.has_filename() ? p.filename().string() : project->name;
    if (auto b = branches.find(root.path); b != branches.end()) root.branch = b->second;
    root.is_root = true;
    out.push_back(std::move(root));
    for (auto& w : *subs) out.push_back(std::move(w));
    // Sessions are attached only once the root and all subfolders are in the list. Earlier, a
    // subfolder's sessions would land in the root.
    attach_sessions(out, sessions);
    return out;
}

ProjectResult<Workspace> create_worktree(SharedStore& shared, std::string_view project_id, const std::string& name,
                                         const std::optional<std::string>& branch, Lang lang) {
    if (!valid_folder_name(name)) return ProjectError::invalid_name(without_nul(name));
    auto project = view_of(shared, project_id);
    if (!project) return ProjectError::not_found();

    // Held from the check for an existing entry until the folder is made, so two requests for one
    // name cannot both find it free.
    std::lock_guard folders(shared.folders_mutex);
    Workspace w;
    w.path = join(project->path, name);
    w.id = project->id + ":" + w.path;
    w.project_id = project->id;
    w.name = name;
    // A link counts as taken even when it points nowhere: making the folder
    // would otherwise follow it out of the project.
    struct stat st {};
    if (::lstat(w.path.c_str(), &st) == 0)
        return ProjectError::invalid_name(messages::project_name_taken(lang, name));

    std::string branch_name = branch.value_or(name);
    // git reads a name that starts with "-" as an option and refuses others
    // only after it has begun; both are refused here first.
    if (project->is_git && (branch_name.find('\0') != std::string::npos || !git::is_valid_branch_name(branch_name)))
        return ProjectError::invalid_name(without_nul(branch_name));

    {
        // The name is recorded before the folder appears, so a listing that starts in between does
        // not report it as discovered. The record stays when a later step fails, and the search
        // keeps a retry from adding it twice.
        std::lock_guard lock(shared.mutex);
        auto& made = shared.store.created[project->id];
        if (std::find(made.begin(), made.end(), name) == made.end()) made.push_back(name);
    }

    if (!project->is_git) {
        std::error_code ec;
        stdfs::create_directories(w.path, ec);
        if (ec) return ProjectError::os(ec.value());
        return w;
    }

    // The full "refs/heads/" name makes only a branch match, not a tag of the same name.
    auto probe = git::run(project->path, {"rev-parse", "--verify", "--quiet", "--end-of-options", "refs/heads/" + branch_name},
                          kLookupTimeout);
    // A probe that failed or timed out counts as no branch; the add below then tries to create it,
    // and git's own error is reported if it cannot.
    bool exists = probe && !probe->timed_out && probe->exit_code == 0;
    std::vector<std::string> args{"worktree", "add"};
    if (exists) {
        // For name "fix" the arguments end in "-- /p/fix fix" when the branch exists and in "-b
        // fix -- /p/fix" when it must be created. The "--" stops git from reading what follows as
        // options.
        args.insert(args.end(), {"--", w.path, branch_name});
    } else {
        args.insert(args.end(), {"-b", branch_name, "--", w.path});
    }
    auto added = git::run(project->path, std::move(args), kChangeTimeout);
    if (!added) return from_error(added.error());
    if (added->timed_out) return ProjectError::git("timed out");
    if (added->exit_code != 0) {
        std::string err(text::trim(text::to_utf8_lossy(added->err)));
        // Older git words it one way, newer git the other.
        if (err.find("is already checked out at") != std::string::npos ||
            err.find("is already used by worktree at") != std::string::npos)
            return ProjectError::branch_in_use(branch_name);
        return ProjectError::git(err);
    }
    w.branch = branch_name;
    return w;
}

ProjectStatus remove_worktree(SharedStore& shared, std::string_view project_id, const std::string& path) {
    auto project = view_of(shared, project_id);
    if (!project) return ProjectError::not_found();
    if (path.find('\0') != std::string::npos) return ProjectError::not_found();

    std::lock_guard folders(shared.folders_mutex);
    // The listing never shows a link, so a link is never removed, nor what it points to.
    std::string given = stdfs::path(path).lexically_normal().string();
    while (given.size() > 1 && given.ends_with('/')) given.pop_back();
    // lstat follows a link when the path ends in a slash, so the slashes are stripped first:
    // "/p/link/." normalizes to "/p/link/" and is tested as "/p/link".
    struct stat st {};
    if (::lstat(given.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return ProjectError::not_found();

    std::error_code ec;
    stdfs::path canonical = stdfs::canonical(path, ec);
    if (ec) return ProjectError::not_found();
    // For a project at /p, only a direct child passes: /p/a/b and /p itself are refused. Links are
    // already resolved, so the real location is what counts.
    if (!canonical.has_filename() || canonical.parent_path() != stdfs::path(project->path))
        return ProjectError::not_a_directory();
    std::string name = canonical.filename().string();
    // Hidden entries (".git" above all) are not workspaces.
    if (name.starts_with('.')) return ProjectError::not_found();
    if (!stdfs::is_directory(canonical, ec)) return ProjectError::not_found();

    // The result is ignored because the next step deletes whatever is still there, such as a plain
    // folder that git does not know as a worktree.
    if (project->is_git)
        (void)git::run(project->path, {"worktree", "remove", "--force", "--", canonical.string()}, kChangeTimeout);

    // After a successful git removal nothing is left and this step is skipped.
    if (stdfs::exists(stdfs::symlink_status(canonical, ec))) {
        stdfs::remove_all(canonical, ec);
        if (ec) return ProjectError::os(ec.value());
    }
    // Reached only once the folder is gone, so a failed deletion keeps its record. The store mutex
    // is taken inside folders_mutex, the same order as in create_worktree; reversing it in one
    // place could deadlock.
    if (text::is_valid_utf8(name)) {
        std::lock_guard lock(shared.mutex);
        forget(shared.store, project->id, name);
    }
    return {};
}

}  // namespace vk::projects
