/*
 * Learns which conversation a session's program has open and keeps that id in the session store.
 * follow() resolves the sessions folder and hands follow_with() a lookup, which a detached thread
 * repeats until the session stops running. Each lookup walks the process tree under /proc,
 * collects the conversation files those processes hold open, reads the first line of each and
 * picks the one that started last. The store is shared with other threads, so its records are read
 * and changed only under its mutex.
 */
#include "session/codex_conversation.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "base/json.h"
#include "base/log.h"
#include "session/pty_session.h"
#include "session/restore.h"

namespace vk::session::codex {
namespace {

namespace stdfs = std::filesystem;

constexpr const char* kTarget = "server::session::restore";
constexpr std::size_t kMaxProcesses = 4096;
// Counted for each process separately, not over the whole tree.
constexpr std::size_t kMaxDescriptors = 1u << 16;
// A conversation file starts with one JSON line describing it; it carries
// long instructions, but nothing near this.
constexpr std::size_t kFirstLineLimit = 1u << 20;
constexpr auto kFirstLook = std::chrono::milliseconds(250);
constexpr auto kLongestLook = std::chrono::seconds(4);

// The last read usually comes up short and fails the stream, but gcount() still tells how much
// arrived, so that part is kept. A file with no newline yet gives whatever it holds, and the
// strict JSON parse then has to accept or refuse it.
std::optional<std::string> read_first_line(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string line;
    char buf[8192];
    while (in) {
        in.read(buf, sizeof buf);
        std::string_view part(buf, static_cast<std::size_t>(in.gcount()));
        auto nl = part.find('\n');
        line.append(part.substr(0, nl));
        if (nl != std::string_view::npos) break;
        if (line.size() > kFirstLineLimit) return std::nullopt;
    }
    if (in.bad()) return std::nullopt;
    return line;
}

struct Conversation {
    std::string id;
    // Stays 0 when the timestamp is missing or unreadable, so a file with a known time wins over
    // it.
    std::uint64_t started_ms = 0;
};

// The conversation a file's first line describes, when the user began it.
std::optional<Conversation> described_by(const std::string& path) {
    auto line = read_first_line(path);
    if (!line) return std::nullopt;
    auto parsed = json::parse_strict(*line);
    auto* p = std::get_if<json::ParsedJson>(&parsed);
    if (!p || !p->value.is_object()) return std::nullopt;
    auto payload = p->value.find("payload");
    if (payload == p->value.end() || !payload->is_object()) return std::nullopt;
    // A missing key and a value that is not a string look the same here, so a file without
    // "thread_source" still counts as the user's.
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = payload->find(key);
        if (it == payload->end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto id = text("session_id");
    if (!id || id->empty()) return std::nullopt;
    // A conversation a subagent of it runs is not the one to come back to.
    if (auto source = text("thread_source"); source && *source != "user") return std::nullopt;
    std::uint64_t started = 0;
    if (auto when = text("timestamp"))
        if (auto ms = restore::parse_rfc3339_ms(*when)) started = *ms;
    return Conversation{*id, started};
}

bool is_conversation_file(const stdfs::path& p) {
    std::string name = p.filename().string();
    return name.starts_with("rollout-") && name.ends_with(".jsonl");
}

std::optional<std::string> recorded_conversation(SharedSessionStore& store, const std::string& session_id) {
    std::lock_guard lock(store.mutex);
    for (const auto& r : store.store.sessions)
        if (r.id == session_id) return r.agent_session_id;
    return std::nullopt;
}

// Compares again under the lock and saves before releasing it; the file is written only when a
// record really changed, and a session no longer in the store writes nothing.
void record(SharedSessionStore& store, const std::string& path, const std::string& session_id,
            const std::string& conversation) {
    std::lock_guard lock(store.mutex);
    bool changed = false;
    for (auto& r : store.store.sessions)
        if (r.id == session_id && r.agent_session_id != conversation) {
            r.agent_session_id = conversation;
            changed = true;
        }
    if (changed) log::warn_if_unsaved(kTarget, path, store.save(path));
}

}  // namespace

// Breadth first, with the result doubling as the queue: {100} becomes {100, 101, 102}, then the
// children of 101 are appended, and so on. It goes by index because push_back may move the
// elements. A process that ends meanwhile only adds no children; the root is in the result
// regardless.
std::vector<pid_t> process_tree(pid_t root) {
    std::vector<pid_t> out{root};
    for (std::size_t k = 0; k < out.size() && out.size() < kMaxProcesses; ++k) {
        // Each thread keeps a list of the children it started.
        std::error_code ec;
        stdfs::directory_iterator tasks("/proc/" + std::to_string(out[k]) + "/task", ec), end;
        for (; !ec && tasks != end; tasks.increment(ec)) {
            std::ifstream in(tasks->path() / "children");
            long child;
            while (in >> child && out.size() < kMaxProcesses)
                if (child > 0 && std::find(out.begin(), out.end(), static_cast<pid_t>(child)) == out.end())
                    out.push_back(static_cast<pid_t>(child));
        }
    }
    return out;
}

std::vector<std::string> held_conversation_files(const std::vector<pid_t>& pids, const std::string& sessions_root) {
    std::vector<std::string> out;
    // The slash keeps a sibling folder such as "sessions-old" from matching "sessions".
    const std::string prefix = sessions_root + "/";
    for (pid_t pid : pids) {
        std::error_code ec;
        stdfs::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", ec), end;
        for (std::size_t n = 0; !ec && fds != end && n < kMaxDescriptors; fds.increment(ec), ++n) {
            std::error_code link_ec;
            stdfs::path target = stdfs::read_symlink(fds->path(), link_ec);
            // Linux appends " (deleted)" to the link of a removed file, so such a file fails the
            // ".jsonl" test and is passed over.
            if (link_ec || !target.string().starts_with(prefix) || !is_conversation_file(target)) continue;
            if (std::find(out.begin(), out.end(), target.string()) == out.end()) out.push_back(target.string());
        }
    }
    return out;
}

std::optional<std::string> current_conversation(pid_t program, const std::string& sessions_root) {
    std::optional<Conversation> best;
    for (const auto& file : held_conversation_files(process_tree(program), sessions_root)) {
        auto c = described_by(file);
        // With starts of 1000, 3000 and 2000 the second is kept. On a tie the first found stays,
        // which comes from the process nearer the root.
        if (c && (!best || c->started_ms > best->started_ms)) best = std::move(c);
    }
    if (!best) return std::nullopt;
    return best->id;
}

void follow_with(const std::shared_ptr<PtySession>& session, std::shared_ptr<SharedSessionStore> store,
                 std::string path, std::function<std::optional<std::string>(pid_t)> look) {
    SessionMeta meta = session->meta();
    if (!meta.pid) return;
    auto status = session->subscribe_status();
    auto pid = static_cast<pid_t>(*meta.pid);
    std::string id = session->id().hyphenated();
    // The thread outlives this call, so it owns all it uses; it shares the store but holds no
    // pointer to the session.
    auto run = [status = std::move(status), pid, look = std::move(look), store = std::move(store),
                path = std::move(path), id = std::move(id)]() mutable {
        std::optional<std::string> known = recorded_conversation(*store, id);
        auto pause = kFirstLook;
        while (true) {
            status.changed_for(pause);
            // Checked before each look, since the pid of an ended program may come to name an
            // unrelated process.
            if (status.closed() || !status.borrow().running()) return;
            // A look that finds nothing leaves the recorded id as it is.
            if (auto now = look(pid); now && now != known) {
                record(*store, path, id, *now);
                known = std::move(now);
            }
            // Waits run 250 ms, 500 ms, 1 s, 2 s, then 4 s from there on.
            pause = std::min<std::chrono::milliseconds>(pause * 2, kLongestLook);
        }
    };
    try {
        std::thread(std::move(run)).detach();
    } catch (const std::system_error& e) {
        // Without a thread the session itself goes on; its conversation is just not followed.
        log::warn(kTarget, "failed to spawn thread", {{"error", e.what()}});
    }
}

void follow(const std::shared_ptr<PtySession>& session, const std::string& sessions_root,
            std::shared_ptr<SharedSessionStore> store, std::string path) {
    // The descriptors name files by their real path.
    std::error_code ec;
    // The weak form also works while the folder, or its last parts, do not exist yet.
    std::string root = stdfs::weakly_canonical(sessions_root, ec).string();
    if (ec || root.empty()) root = sessions_root;
    follow_with(session, std::move(store), std::move(path),
                [root = std::move(root)](pid_t pid) { return current_conversation(pid, root); });
}

}  // namespace vk::session::codex
