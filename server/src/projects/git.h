#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/process.h"
#include "base/result.h"

namespace vk::projects::git {

// Runs "git -C <repo> <args...>" with empty standard input and the server's
// environment (without its token). Arguments go to git as a list, never
// through a shell.
Result<process::RunResult> run(const std::string& repo, std::vector<std::string> args,
                               std::chrono::milliseconds timeout);

struct Worktree {
    std::string path;  // canonical when it resolves, else as git wrote it
    std::optional<std::string> branch;  // without "refs/heads/"
};

// The worktrees in the output of "git worktree list --porcelain".
std::vector<Worktree> parse_worktree_list(std::string_view output);

// The worktrees of the repository at path; empty when git cannot be started or fails.
std::vector<Worktree> worktrees(const std::string& path);

// Whether git would accept the text as a new branch name (its ref-name rules
// for "refs/heads/<name>", no leading "-", not "HEAD").
bool is_valid_branch_name(std::string_view name);

}  // namespace vk::projects::git
