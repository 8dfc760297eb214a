#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "projects/error.h"

namespace vk::projects {

// One registered folder.
struct Project {
    std::string id;    // hex of the registration millisecond, then hex of the server's pid
    std::string name;  // display name
    std::string path;  // canonical folder, as text; unique in the store
    bool is_git = false;  // ".git" existed in the folder at registration
    std::uint64_t created_ms = 0;
    bool pinned = false;
    std::map<std::string, std::string> accounts;  // provider to account id, in byte order

    nlohmann::ordered_json to_json() const;
    friend bool operator==(const Project&, const Project&) = default;
};

// The registered projects and what the server remembers about them
// (projects.json). The store has no lock of its own: the server keeps it in a
// SharedStore and every caller holds that lock for a whole operation.
class Store {
public:
    std::vector<Project> projects;  // registration order
    // Project ids in the user's order; may name removed projects and miss new ones.
    std::vector<std::string> order;
    // Project id to the names of the workspace folders the server made there.
    std::map<std::string, std::vector<std::string>> created;

    // Never fails: a missing or unusable file gives an empty store. An unusable
    // file is moved aside at once, so nothing a person may want to recover is
    // overwritten.
    static Store load(const std::string& path);
    // Writes the whole store (through a temporary file and a rename).
    ProjectStatus save(const std::string& path);

    std::size_t size() const { return projects.size(); }
    Project* find(std::string_view id);

    // Copies of every project: pinned first, then in `order`, then the rest oldest first.
    std::vector<Project> ordered() const;
    // Keeps each known id once, in the given order, and appends every project
    // the list misses, in registration order.
    void set_order(std::vector<std::string> ids);
    ProjectStatus set_pinned(std::string_view id, bool pinned);

    // The file's text: pretty JSON with two spaces, no final newline.
    std::string to_text() const;
    // The store of a file's text; nothing when the text breaks the format.
    static std::optional<Store> from_text(std::string_view text);
};

// The store as the server shares it. `mutex` guards `store`; every holder keeps
// it across a change and the save that follows.
struct SharedStore {
    std::mutex mutex;
    Store store;
    // Serializes the making and removing of workspace folders, which run git
    // without holding `mutex`, so a slow repository holds up only its own
    // request. Never taken while `mutex` is held.
    std::mutex folders_mutex;
};

// "~/" at the start becomes HOME (when set); every other text stays as it is.
std::string expand(const std::string& path);

// Registers a folder and returns a copy of the new project.
ProjectResult<Project> register_project(Store& store, const std::string& path, const std::optional<std::string>& name);

// Drops a folder name from the project's made-folder record.
void forget(Store& store, std::string_view project_id, std::string_view name);

// A text for a message that must not carry raw NUL bytes.
std::string without_nul(std::string_view text);

}  // namespace vk::projects
