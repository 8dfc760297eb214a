#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vk::session {

enum class AgentKind { Claude, Codex, Gemini, Other };

// One recorded session of sessions.json.
struct SessionRecord {
    std::optional<std::string> account_id;
    std::string id;
    std::string name;
    std::vector<std::string> cmd;  // empty: the session runs the shell
    std::optional<std::string> cwd;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    std::optional<std::string> agent_session_id;
    std::optional<std::string> chat_session_id;
    std::uint64_t created_ms = 0;

    friend bool operator==(const SessionRecord&, const SessionRecord&) = default;
};

// The recorded sessions, in creation order.
struct SessionStore {
    std::vector<SessionRecord> sessions;

    // A missing, unreadable or invalid file gives an empty store; one that is
    // there but unusable is first moved aside (and logged) so that the next
    // save does not destroy it.
    static SessionStore load(const std::string& path);
    Status save(const std::string& path) const;
    void retain_live(const std::set<std::string>& live_ids);
    bool set_chat_conversation(std::string_view session_id, AgentKind kind, const std::string& conversation_id);

    // The file's text: pretty JSON, two spaces per level, no final newline.
    std::string to_text() const;
    static std::optional<SessionStore> from_text(std::string_view text);
};

// The store as the server shares it: every holder keeps the mutex across a
// change and the save that follows it.
struct SharedSessionStore {
    std::mutex mutex;
    SessionStore store;
    // A save failed (a full disk, say) and the file lags behind the store:
    // housekeeping writes it again even when nothing has changed since.
    bool unsaved = false;

    // Saves the store under the caller's lock and remembers whether the file
    // now holds it.
    Status save(const std::string& path);
    // Takes the lock, drops the session's record and saves when there was
    // one; whether it was there.
    bool forget(std::string_view session_id, const std::string& path);
};

}  // namespace vk::session
