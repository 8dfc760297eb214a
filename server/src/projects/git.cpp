/*
 * Runs git as a child process, turns its worktree listing into path and branch pairs, and judges
 * branch names without starting git. A listing goes from worktrees through run to the parser. Any
 * failure on the way gives an empty list, which a caller cannot tell from a repository with
 * nothing listed.
 */
#include "projects/git.h"

#include <filesystem>
#include <system_error>

#include "base/env.h"
#include "base/text.h"

namespace vk::projects::git {
namespace {

// A listing answers a poll; a repository that takes longer than this is not
// going to give a useful answer to it.
constexpr std::chrono::milliseconds kListTimeout = std::chrono::seconds(60);
// 4 MiB, applied to every git run; the time limit is the caller's.
constexpr std::size_t kMaxOutput = 4u << 20;

// Takes an unsigned char so that UTF-8 bytes from 0x80 up pass; as negative values they would
// count as control characters.
bool bad_ref_char(unsigned char c) {
    return c < 0x20 || c == 0x7f || c == ' ' || c == ':' || c == '?' || c == '[' || c == '\\' || c == '^' ||
           c == '~' || c == '*';
}

// Checks one part between slashes: "", ".x", "a.lock", "a..b" and "a@{b" are refused, "a@b"
// passes.
bool valid_component(std::string_view c) {
    if (c.empty() || c.front() == '.' || c.ends_with(".lock")) return false;
    for (std::size_t i = 0; i < c.size(); ++i) {
        auto ch = static_cast<unsigned char>(c[i]);
        if (bad_ref_char(ch)) return false;
        if (ch == '.' && i + 1 < c.size() && c[i + 1] == '.') return false;
        if (ch == '@' && i + 1 < c.size() && c[i + 1] == '{') return false;
    }
    return true;
}

}  // namespace

Result<process::RunResult> run(const std::string& repo, std::vector<std::string> args,
                               std::chrono::milliseconds timeout) {
    process::SpawnOptions o;
    o.argv = {"git", "-C", repo};
    for (auto& a : args) o.argv.push_back(std::move(a));
    return process::run(std::move(o), {timeout, kMaxOutput});
}

std::vector<Worktree> parse_worktree_list(std::string_view output) {
    // The views below point into this copy, so it must outlive the loop.
    std::string text = text::to_utf8_lossy(output);
    std::vector<Worktree> out;
    std::optional<std::string> path, branch;
    auto push = [&] {
        if (!path) return;
        std::error_code ec;
        auto canonical = std::filesystem::canonical(*path, ec);
        out.push_back({ec ? *path : text::to_utf8_lossy(canonical.string()), std::move(branch)});
        path.reset();
        // A moved-from optional still holds a value. Without the reset, a following worktree with
        // no branch line would get one.
        branch.reset();
    };
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with("worktree ")) {
            push();
            path = std::string(text::trim(line.substr(9)));
        } else if (line.starts_with("branch ")) {
            std::string_view b = text::trim(line.substr(7));
            // "refs/heads/feat/x" becomes "feat/x"; 11 is the length of the prefix.
            if (b.starts_with("refs/heads/")) b.remove_prefix(11);
            branch = std::string(b);
        }
    }
    // A record is closed by the next "worktree" line, which the last one lacks.
    push();
    return out;
}

std::vector<Worktree> worktrees(const std::string& path) {
    auto r = run(path, {"worktree", "list", "--porcelain"}, kListTimeout);
    if (!r || r->timed_out || r->exit_code != 0) return {};
    return parse_worktree_list(r->out);
}

bool is_valid_branch_name(std::string_view name) {
    // These rules concern the whole name: "HEAD" is refused but "x/HEAD" is not. Git would read a
    // leading "-" as an option.
    if (name.empty() || name.front() == '-' || name == "HEAD" || name.ends_with('.')) return false;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = name.find('/', start);
        // "a/" and "a//b" fail here, as each yields an empty part.
        if (!valid_component(name.substr(start, slash == std::string_view::npos ? slash : slash - start)))
            return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

}  // namespace vk::projects::git
