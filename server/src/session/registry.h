#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "session/grid_settings.h"
#include "session/id.h"
#include "session/pty_session.h"

namespace vk::session {

// The JSON view of one session that GET /sessions lists.
struct SessionSummary {
    std::string id;
    std::string name;
    std::string command;
    std::string cwd;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    std::uint64_t created_at_ms = 0;
    std::string status;  // "running" or "exited"
    std::optional<std::uint32_t> pid;
    std::uint64_t buffered_bytes = 0;
    std::uint64_t idle_ms = 0;
    std::string agent;
    std::optional<std::string> account_id;

    nlohmann::ordered_json to_json() const;
};

struct CreateParams {
    std::optional<std::string> cwd;
    std::optional<std::vector<std::string>> cmd;
    std::optional<std::string> name;
    std::optional<std::string> account_id;
    std::uint16_t cols = 80;
    std::uint16_t rows = 24;
    std::optional<SessionId> id;  // only when a recorded session comes back
    // A recorded session comes back: a user's settings for Claude Code that
    // cannot be read any more are left out (and logged), not a reason to
    // lose the session.
    bool restored = false;
    // The output is not read until release_output(): the client that asked
    // for the session subscribes first and so gets it from the first byte,
    // however fast the program writes. The program waits on a full terminal
    // meanwhile.
    bool held = false;
};

// The agent a display command runs ("claude", "codex", …, else "shell"),
// found by a case-insensitive search of the whole command line.
std::string detect_agent(std::string_view command);

// The last component of a path ("claude" for "/usr/bin/claude"), bytes that
// are not UTF-8 replaced; nothing for "/", "." or a path ending in "..".
std::optional<std::string> last_component(std::string_view path);

// Every live session of the server.
class SessionRegistry {
public:
    SessionRegistry(std::size_t max_sessions, std::string shell, std::size_t scrollback_bytes, GridSettings grid);
    ~SessionRegistry();

    // Sweeps out exited sessions, then spawns. Fails with "too many sessions
    // (max N)" or the spawn's error.
    Result<std::shared_ptr<PtySession>> create(CreateParams params);
    std::shared_ptr<PtySession> get(const SessionId& id) const;
    // Removes the session and kills its program; false for an unknown id.
    bool kill(const SessionId& id);
    void kill_all();
    // Oldest first.
    std::vector<SessionSummary> list() const;
    // The grid part of the options, the same for every session.
    const GridSettings& grid_settings() const { return grid_; }

private:
    std::size_t max_sessions_;
    std::string shell_;
    std::size_t scrollback_bytes_;
    GridSettings grid_;
    mutable std::shared_mutex mutex_;
    std::map<SessionId, std::shared_ptr<PtySession>> sessions_;
};

}  // namespace vk::session
