/*
 * Turns the session records into JSON text and back, and keeps them in a file. Reading is all or
 * nothing: one bad record makes from_text fail, and load then moves the file aside and starts
 * empty. SharedSessionStore adds a mutex and a flag that its own save refreshes; that save expects
 * the lock to be held, while forget takes it itself.
 */
#include "session/store.h"

#include <sys/stat.h>

#include <limits>

#include "base/fs.h"
#include "base/json.h"
#include "base/log.h"

namespace vk::session {
namespace {

using json::Json;

// An absent key and a null both succeed and leave `out` as it was; only a value of another type
// fails the record.
bool read_optional_string(const Json& obj, const char* key, std::optional<std::string>& out) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

bool read_string(const Json& obj, const char* key, std::string& out) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// Takes only a non-negative integer that fits T. For the 16-bit `cols`, 65535 is read and 65536
// fails the record instead of wrapping to 0.
template <class T>
bool read_unsigned(const Json& obj, const char* key, T& out) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number_unsigned()) return false;
    auto v = it->get<std::uint64_t>();
    if (v > std::numeric_limits<T>::max()) return false;
    out = static_cast<T>(v);
    return true;
}

std::optional<SessionRecord> read_record(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    SessionRecord r;
    if (!read_optional_string(j, "account_id", r.account_id) || !read_string(j, "id", r.id) ||
        !read_string(j, "name", r.name) || !read_optional_string(j, "cwd", r.cwd) ||
        !read_unsigned(j, "cols", r.cols) || !read_unsigned(j, "rows", r.rows) ||
        !read_optional_string(j, "agent_session_id", r.agent_session_id) ||
        !read_optional_string(j, "chat_session_id", r.chat_session_id) ||
        !read_unsigned(j, "created_ms", r.created_ms))
        return std::nullopt;
    auto cmd = j.find("cmd");
    if (cmd == j.end() || !cmd->is_array()) return std::nullopt;
    for (const auto& w : *cmd) {
        if (!w.is_string()) return std::nullopt;
        r.cmd.push_back(w.get<std::string>());
    }
    return r;
}

// Unset account_id and chat_session_id are left out, while unset cwd and agent_session_id are
// written as null; read_optional_string reads both forms back as unset.
Json write_record(const SessionRecord& r) {
    Json j = Json::object();
    if (r.account_id) j["account_id"] = *r.account_id;
    j["id"] = r.id;
    j["name"] = r.name;
    j["cmd"] = r.cmd;
    j["cwd"] = r.cwd ? Json(*r.cwd) : Json(nullptr);
    j["cols"] = r.cols;
    j["rows"] = r.rows;
    j["agent_session_id"] = r.agent_session_id ? Json(*r.agent_session_id) : Json(nullptr);
    if (r.chat_session_id) j["chat_session_id"] = *r.chat_session_id;
    j["created_ms"] = r.created_ms;
    return j;
}

}  // namespace

std::optional<SessionStore> SessionStore::from_text(std::string_view text) {
    auto parsed = json::parse_strict(text);
    auto* p = std::get_if<json::ParsedJson>(&parsed);
    if (!p || !p->value.is_object()) return std::nullopt;
    SessionStore s;
    auto it = p->value.find("sessions");
    // An object without "sessions" counts as a valid empty store, so load does not set such a file
    // aside.
    if (it == p->value.end()) return s;
    if (!it->is_array()) return std::nullopt;
    for (const auto& j : *it) {
        auto r = read_record(j);
        if (!r) return std::nullopt;
        s.sessions.push_back(std::move(*r));
    }
    return s;
}

std::string SessionStore::to_text() const {
    Json root = Json::object();
    root["sessions"] = Json::array();
    for (const auto& r : sessions) root["sessions"].push_back(write_record(r));
    // The replace handler writes U+FFFD for invalid UTF-8. The default one would throw, and a
    // stray byte in a name or path would then stop the save.
    return root.dump(2, ' ', false, Json::error_handler_t::replace);
}

SessionStore SessionStore::load(const std::string& path) {
    auto text = fs::read_data_file(path);
    if (!text) return {};
    if (auto s = from_text(*text)) return std::move(*s);
    fs::set_aside(path, "not a sessions file");
    return {};
}

Status SessionStore::save(const std::string& path) const { return fs::write_file_atomic(path, to_text()); }

void SessionStore::retain_live(const std::set<std::string>& live_ids) {
    std::erase_if(sessions, [&](const SessionRecord& r) { return !live_ids.count(r.id); });
}

// Returns true only when a record changed, so the caller can tell whether there is something to
// save. For Claude and Codex the latest conversation replaces the earlier one; for the other kinds
// the first id recorded stays.
bool SessionStore::set_chat_conversation(std::string_view session_id, AgentKind kind,
                                         const std::string& conversation_id) {
    if (conversation_id.empty()) return false;
    for (auto& r : sessions) {
        if (r.id != session_id) continue;
        // Chat turns of both agents go on in a conversation of their own: one
        // that the terminal's agent also writes to would branch.
        if (kind == AgentKind::Codex || kind == AgentKind::Claude) {
            if (r.chat_session_id == conversation_id) return false;
            r.chat_session_id = conversation_id;
            return true;
        }
        if (r.agent_session_id) return false;
        r.agent_session_id = conversation_id;
        return true;
    }
    return false;
}

Status SharedSessionStore::save(const std::string& path) {
    Status saved = store.save(path);
    unsaved = !saved;
    return saved;
}

bool SharedSessionStore::forget(std::string_view session_id, const std::string& path) {
    std::lock_guard lock(mutex);
    // The record leaves memory even if the save then fails: the result is still true, and
    // `unsaved` stays set.
    if (std::erase_if(store.sessions, [&](const SessionRecord& r) { return r.id == session_id; }) == 0) return false;
    log::warn_if_unsaved("server", path, save(path));
    return true;
}

}  // namespace vk::session
