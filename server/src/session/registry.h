#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "session/id.h"

namespace vk::session {

struct GridSettings {
    bool enabled = true;
    bool lazy = true;
    std::size_t history_lines = 2000;
};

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

class PtySession;

struct CreateParams {
    std::optional<std::string> cwd;
    std::optional<std::vector<std::string>> cmd;
    std::optional<std::string> name;
    std::optional<std::string> account_id;
    std::uint16_t cols = 80;
    std::uint16_t rows = 24;
    std::optional<SessionId> id;
};

// Placeholder until the terminal sessions land: no session can be created yet.
class SessionRegistry {
public:
    SessionRegistry(std::size_t max_sessions, std::string shell, std::size_t scrollback_bytes, GridSettings grid);
    Result<std::shared_ptr<PtySession>> create(CreateParams params);
    std::shared_ptr<PtySession> get(const SessionId& id) const;
    bool kill(const SessionId& id);
    void kill_all();
    std::vector<SessionSummary> list() const;

private:
    std::size_t max_sessions_;
    std::string shell_;
    std::size_t scrollback_bytes_;
    GridSettings grid_;
};

}  // namespace vk::session
