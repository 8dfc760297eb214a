#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "messages/messages.h"
#include "projects/error.h"
#include "projects/store.h"

namespace vk::projects {

// A live session as the workspace listing shows it.
struct WorkspaceSession {
    std::string id;
    std::string name;
    std::string agent;
    std::string activity;  // "working" or "idle"
    std::string cwd;

    nlohmann::ordered_json to_json() const;
};

// What the listing needs of each session in the registry.
struct SessionInput {
    std::string id;
    std::string name;
    std::string agent;
    std::string cwd;
    std::uint64_t idle_ms = 0;
};

// A folder of a project in which sessions run: the project folder itself or
// one of its direct subfolders.
struct Workspace {
    std::string id;  // project id, ":", path
    std::string project_id;
    std::string name;
    std::string path;
    std::optional<std::string> branch;
    bool is_root = false;
    bool discovered = false;  // a subfolder the server did not make
    std::vector<WorkspaceSession> sessions;

    nlohmann::ordered_json to_json() const;
};

// Shorter than this since the last output, a session counts as working.
inline constexpr std::uint64_t kWorkingIdleMs = 3000;

// Whether path is base or lies below it, compared as text.
bool is_under(std::string_view path, std::string_view base);

// Puts each session into the innermost workspace that holds its cwd (dropping
// the others), working sessions first.
void attach_sessions(std::vector<Workspace>& workspaces, const std::vector<SessionInput>& sessions);

// The project's workspaces, the root first, each with its git branch and its
// sessions. The store lock is taken only to read the project; git and the
// folder are read without it.
ProjectResult<std::vector<Workspace>> list_workspaces(SharedStore& shared, std::string_view project_id,
                                                      const std::vector<SessionInput>& sessions);

// Makes the folder `name` in the project: a git worktree on `branch` (the name
// when absent; created from the current head when it does not exist), or a
// plain folder in a project without git. The name is remembered as made by
// the server; the store is not saved.
ProjectResult<Workspace> create_worktree(SharedStore& shared, std::string_view project_id, const std::string& name,
                                         const std::optional<std::string>& branch, Lang lang);

// Removes a direct, visible subfolder of the project (through git when the
// project has git, then from the disk) and forgets it as made.
ProjectStatus remove_worktree(SharedStore& shared, std::string_view project_id, const std::string& path);

}  // namespace vk::projects
