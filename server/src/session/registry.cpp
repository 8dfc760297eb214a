#include "session/registry.h"

namespace vk::session {

nlohmann::ordered_json SessionSummary::to_json() const {
    nlohmann::ordered_json j;
    j["id"] = id;
    j["name"] = name;
    j["command"] = command;
    j["cwd"] = cwd;
    j["cols"] = cols;
    j["rows"] = rows;
    j["created_at_ms"] = created_at_ms;
    j["status"] = status;
    j["pid"] = pid ? nlohmann::ordered_json(*pid) : nlohmann::ordered_json(nullptr);
    j["buffered_bytes"] = buffered_bytes;
    j["idle_ms"] = idle_ms;
    j["agent"] = agent;
    j["account_id"] = account_id ? nlohmann::ordered_json(*account_id) : nlohmann::ordered_json(nullptr);
    return j;
}

SessionRegistry::SessionRegistry(std::size_t max_sessions, std::string shell, std::size_t scrollback_bytes,
                                 GridSettings grid)
    : max_sessions_(max_sessions), shell_(std::move(shell)), scrollback_bytes_(scrollback_bytes), grid_(grid) {}

Result<std::shared_ptr<PtySession>> SessionRegistry::create(CreateParams) { return Error("sessions unavailable"); }
std::shared_ptr<PtySession> SessionRegistry::get(const SessionId&) const { return nullptr; }
bool SessionRegistry::kill(const SessionId&) { return false; }
void SessionRegistry::kill_all() {}
std::vector<SessionSummary> SessionRegistry::list() const { return {}; }

}  // namespace vk::session
