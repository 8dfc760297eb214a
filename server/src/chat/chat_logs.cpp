/*
 * Keeps each session's messages in a map and hands the whole map as JSON text to the file layer.
 * load() builds the object from the file; after that push() and retain_live() change the map under
 * mutex_, let go of it, and then call save() if there is a change to write. save() takes
 * write_mutex_ first and mutex_ second, inside to_text(). Calling save() with mutex_ held would
 * deadlock, since to_text() locks that same non-recursive mutex.
 */
#include "chat/chat_logs.h"

#include <variant>

#include "base/fs.h"
#include "base/log.h"

namespace vk::chat {
namespace {

// Every session keeps at most 200 messages and only running sessions keep a
// log, so a real file stays far below this; a larger one is not ours to trust.
constexpr std::size_t kMaxFileBytes = 256u << 20;

using Entries = std::map<std::string, std::vector<ChatMessage>>;

// Erases from the front, so the oldest messages go: of 205, the first 5 are dropped. Without the
// size test, a shorter list would give an iterator before begin().
void cap(std::vector<ChatMessage>& list) {
    if (list.size() > ChatLogs::kMaxMessages)
        list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(ChatLogs::kMaxMessages));
}

// All or nothing: one session whose value is not an array, or one message that does not parse,
// rejects the whole text, and load() then sets the file aside. A list that is merely too long is
// cut to the cap instead.
std::optional<Entries> entries_from_text(std::string_view text) {
    auto parsed = json::parse_strict(text);
    auto* p = std::get_if<json::ParsedJson>(&parsed);
    if (!p || !p->value.is_object()) return std::nullopt;
    Entries out;
    for (const auto& [id, list] : p->value.items()) {
        if (!list.is_array()) return std::nullopt;
        auto& messages = out[id];
        for (const auto& j : list) {
            auto m = message_from_json(j);
            if (!m) return std::nullopt;
            messages.push_back(std::move(*m));
        }
        cap(messages);
    }
    return out;
}

}  // namespace

ChatLogs::ChatLogs(std::string path) : path_(std::move(path)) {}

std::shared_ptr<ChatLogs> ChatLogs::load(const std::string& path) {
    auto logs = std::make_shared<ChatLogs>(path);
    auto text = fs::read_data_file(path, kMaxFileBytes);
    if (!text) return logs;
    std::optional<Entries> entries = entries_from_text(*text);
    if (!entries) {
        fs::set_aside(path, "not a chats file");
        return logs;
    }
    logs->entries_ = std::move(*entries);
    return logs;
}

std::vector<ChatMessage> ChatLogs::get(const std::string& session_id) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(session_id);
    return it == entries_.end() ? std::vector<ChatMessage>{} : it->second;
}

Status ChatLogs::push(const std::string& session_id, const std::vector<ChatMessage>& messages) {
    {
        std::lock_guard lock(mutex_);
        // Creates the entry for a new session, so even an empty push leaves an id that
        // session_count() counts.
        auto& list = entries_[session_id];
        list.insert(list.end(), messages.begin(), messages.end());
        cap(list);
    }
    return save();
}

bool ChatLogs::retain_live(const std::set<std::string>& live_ids) {
    bool changed;
    {
        std::lock_guard lock(mutex_);
        std::size_t before = entries_.size();
        std::erase_if(entries_, [&](const auto& e) { return !live_ids.count(e.first); });
        changed = entries_.size() != before;
    }
    // Runs after the block above has released mutex_. The result can be dropped because save() has
    // already passed it to the log.
    if (changed) (void)save();
    return changed;
}

Status ChatLogs::save() {
    std::lock_guard write(write_mutex_);
    std::string text = to_text();
    Status saved = fs::write_file_atomic(path_, text);
    log::warn_if_unsaved("chat", path_, saved);
    return saved;
}

std::string ChatLogs::to_text() const {
    std::lock_guard lock(mutex_);
    json::Json root = json::Json::object();
    for (const auto& [id, list] : entries_) root[id] = to_json(list);
    // The replace handler turns invalid UTF-8 into U+FFFD; the default one would throw, and
    // nothing would be saved.
    return root.dump(-1, ' ', false, json::Json::error_handler_t::replace);
}

std::size_t ChatLogs::session_count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace vk::chat
