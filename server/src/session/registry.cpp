/*
 * Keeps the server's table of terminal sessions, keyed by id and capped at a maximum count.
 * Creating one sweeps out ended sessions, assembles program, arguments and environment, spawns the
 * terminal, wraps it in a PtySession and only then enters it in the table. The table is guarded by
 * one shared mutex: lookups and listings share it, changes take it alone, and creation lets go of
 * it while spawning, so the cap is checked twice. Settings files written for a session are tied to
 * its id and removed when it is killed, swept or fails to start.
 */
#include "session/registry.h"

#include <algorithm>
#include <mutex>

#include "accounts/accounts.h"
#include "accounts/claude_hook.h"
#include "base/env.h"
#include "base/extra_path.h"
#include "base/log.h"
#include "base/text.h"
#include "base/time.h"
#include "session/agent_cli.h"
#include "session/pty.h"
#include "session/restore.h"

namespace vk::session {
namespace {

constexpr const char* kTarget = "server::session::registry";

std::string too_many(std::size_t max) { return "too many sessions (max " + std::to_string(max) + ")"; }

}  // namespace

// Keys come out in the order they are assigned here, since ordered_json keeps insertion order. An
// absent pid or account is written as null, so the key is present in either case.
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

// Looks for each word anywhere in the lowercased command, paths and arguments included, and the
// first table row that matches wins: "/opt/bin/Codex --help" gives "codex", while a command
// holding both "codex" and "claude" gives "claude".
std::string detect_agent(std::string_view command) {
    static const std::pair<const char*, const char*> table[] = {
        {"claude", "claude"}, {"codex", "codex"},     {"cursor-agent", "cursor"}, {"cursor", "cursor"},
        {"opencode", "opencode"}, {"gemini", "gemini"}, {"copilot", "copilot"},   {"aider", "aider"},
        {"goose", "goose"},   {"cline", "cline"},
    };
    std::string lower = text::ascii_lower(command);
    for (const auto& [word, agent] : table)
        if (lower.find(word) != std::string::npos) return agent;
    return "shell";
}

// Walks the parts between slashes and keeps the last that is neither empty nor ".":
// "/usr/bin/zsh/" and "/usr/bin/zsh/." both give "zsh". An empty path, "/" and a path ending in
// ".." have no usable name and give nothing.
std::optional<std::string> last_component(std::string_view path) {
    std::string_view last;
    bool any = false;
    std::size_t start = 0;
    // The bound includes path.size() so that the part after the last slash is still visited; start
    // then becomes size + 1 and the loop ends.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") {
            last = part;
            any = true;
        }
        start = end + 1;
    }
    if (!any || last == "..") return std::nullopt;
    return text::to_utf8_lossy(last);
}

SessionRegistry::SessionRegistry(std::size_t max_sessions, std::string shell, std::size_t scrollback_bytes,
                                 GridSettings grid)
    : max_sessions_(max_sessions), shell_(std::move(shell)), scrollback_bytes_(scrollback_bytes), grid_(grid) {}

// Waits until the sessions still in the table are over, because kill_all() does.
SessionRegistry::~SessionRegistry() { kill_all(); }

Result<std::shared_ptr<PtySession>> SessionRegistry::create(CreateParams p) {
    std::vector<std::shared_ptr<PtySession>> swept;
    {
        std::unique_lock lock(mutex_);
        // Ended sessions give up their place before the cap is checked: with a maximum of 4, three
        // running and one exited leave room for one more. They are moved into swept so that
        // erasing the entry does not run a session's destructor under the lock.
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            if (!it->second->status().running()) {
                swept.push_back(std::move(it->second));
                it = sessions_.erase(it);
            } else {
                ++it;
            }
        }
        if (sessions_.size() >= max_sessions_) return Error(too_many(max_sessions_));
    }
    // The swept sessions are dropped here, outside the lock.
    for (const auto& gone : swept) accounts::forget_claude_settings_file(gone->id().hyphenated());
    swept.clear();

    // The id is settled before anything is spawned, because the session hook and the settings file
    // below are both made for it.
    SessionId id = p.id ? *p.id : SessionId::random();
    pty::SpawnRequest req;
    if (p.cmd && !p.cmd->empty()) {
        req.program = p.cmd->front();
        req.args.assign(p.cmd->begin() + 1, p.cmd->end());
    } else {
        req.program = shell_;
    }
    if (p.cwd)
        req.cwd = *p.cwd;
    else
        req.cwd = env::get("HOME").value_or("/");
    // The same 1..1000 range that PtySession::resize() keeps: 0 becomes 1 and 5000 becomes 1000.
    req.cols = std::clamp<std::uint16_t>(p.cols, 1, 1000);
    req.rows = std::clamp<std::uint16_t>(p.rows, 1, 1000);
    req.env = pty::session_environment(default_extra_path());
    if (p.account_id) {
        // The account's own failure text is the spawn's; nothing starts.
        auto launch = accounts::session_launch(*p.account_id, req.program, std::move(req.env));
        if (!launch) return std::move(launch).error();
        req.env = std::move(launch->env);
        req.added_args = std::move(launch->added_args);
    }
    bool settings_file = false;
    if (p.cmd && !p.cmd->empty()) {
        AgentKind kind = restore::kind_of(*p.cmd);
        auto own = agent_cli::launch_options(kind, *p.cmd, req.env);
        req.added_args.insert(req.added_args.end(), own.begin(), own.end());
        agent_cli::Parsed parsed = agent_cli::parse(kind, *p.cmd);
        // An index into req.args, which lacks the program that *p.cmd starts with, hence one less.
        req.added_at = parsed.options_end - 1;
        if (kind == AgentKind::Claude) {
            // Claude Code tells the server each conversation it moves to; the
            // account's settings, when there are any, go in the same document.
            auto& added = req.added_args;
            // This iterator is used again at the end of the block, so nothing may be inserted into
            // added in between.
            auto at = std::find(added.begin(), added.end(), "--settings");
            std::optional<std::string> settings_doc;
            if (at != added.end() && at + 1 != added.end()) settings_doc = *(at + 1);
            if (parsed.interactive) {
                auto settings = accounts::claude_settings_with_session_hook(settings_doc, id.hyphenated());
                if (!settings) return std::move(settings).error();
                settings_doc = std::move(*settings);
            }
            // Claude Code reads only the last "--settings" it is given: the
            // user's own go into the server's document, which is the only one.
            agent_cli::TakenSettings taken = agent_cli::take_claude_settings(*p.cmd);
            bool users_own = false;
            // Without a document of the server's own there is nothing to merge, and the user's
            // "--settings" stays among the arguments as given.
            if (settings_doc && !taken.values.empty()) {
                auto user = accounts::read_user_claude_settings(taken.values.back(), req.cwd);
                if (user) {
                    auto merged = accounts::merge_claude_settings(*user, *settings_doc);
                    if (!merged) return std::move(merged).error();
                    settings_doc = std::move(*merged);
                    users_own = true;
                } else if (!p.restored) {
                    return std::move(user).error();
                } else {
                    // A file gone since the session began costs its settings,
                    // not the session and its conversation.
                    log::warn(kTarget, "the user's settings for Claude Code are left out",
                              {{"id", id.hyphenated()}, {"error", user.error().text()}});
                }
                // Taking the user's settings out shortens the arguments, so the insertion point
                // moves back by as many words: a command of 5 words cut to 3 lowers it by 2. This
                // also happens when a restored session's file could not be read.
                req.added_at -= p.cmd->size() - taken.cmd.size();
                req.args.assign(taken.cmd.begin() + 1, taken.cmd.end());
            }
            if (users_own) {
                // They may hold keys and tokens, and a command line is anyone's
                // to read: Claude Code is given a file only this user can open.
                auto file = accounts::write_claude_settings_file(id.hyphenated(), *settings_doc);
                if (!file) return std::move(file).error();
                settings_doc = std::move(*file);
                settings_file = true;
            } else {
                // What an earlier start of this session left.
                accounts::forget_claude_settings_file(id.hyphenated());
            }
            // The account's value is overwritten in place, so the option is not added a second
            // time; otherwise the pair is appended.
            if (settings_doc && at != added.end() && at + 1 != added.end())
                *(at + 1) = std::move(*settings_doc);
            else if (settings_doc)
                added.insert(added.end(), {"--settings", std::move(*settings_doc)});
        }
    }

    // The command as the user gave it, their own settings included.
    std::string command = req.program;
    // Starts at 1 because the program is already there; an empty command adds nothing and leaves
    // the shell alone.
    if (p.cmd)
        for (std::size_t i = 1; i < p.cmd->size(); ++i) command += " " + (*p.cmd)[i];
    // Nothing that did not start keeps a settings file.
    const auto failed = [&](Error error) -> Result<std::shared_ptr<PtySession>> {
        if (settings_file) accounts::forget_claude_settings_file(id.hyphenated());
        return error;
    };
    auto handles = pty::spawn(req);
    if (!handles) return failed(std::move(handles).error());

    SessionMeta meta;
    if (p.name)
        meta.name = *p.name;
    else
        meta.name = last_component(req.program).value_or(req.program);
    // This string is also what list() later hands to detect_agent().
    meta.command = std::move(command);
    meta.cwd = req.cwd;
    meta.account_id = p.account_id;
    meta.pid = handles->pid;
    meta.created_at_ms = now_ms();
    meta.cols = req.cols;
    meta.rows = req.rows;

    auto session = PtySession::spawn(id, std::move(*handles), std::move(meta), scrollback_bytes_, grid_, p.held);
    if (!session) return failed(std::move(session).error());

    // Declared outside the locked block so that a session displaced by the same id is released
    // after the mutex; its destructor may have a child to kill.
    std::shared_ptr<PtySession> replaced;
    {
        std::unique_lock lock(mutex_);
        // Checked again because the lock was free during the spawn: with a maximum of 4 and 3
        // running, two concurrent calls can both pass the first check, and the later one finds 4
        // here and ends its new session.
        if (sessions_.size() < max_sessions_) {
            auto& slot = sessions_[id];
            replaced = std::move(slot);
            slot = *session;
            return *session;
        }
    }
    (*session)->kill();
    return failed(Error(too_many(max_sessions_)));
}

// The caller gets shared ownership, so the session stays usable even if it is removed from the
// table meanwhile.
std::shared_ptr<PtySession> SessionRegistry::get(const SessionId& id) const {
    std::shared_lock lock(mutex_);
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : it->second;
}

// The entry leaves the table under the lock and is ended after it, so of two concurrent calls for
// one id only one finds it and the other returns false.
bool SessionRegistry::kill(const SessionId& id) {
    std::shared_ptr<PtySession> session;
    {
        std::unique_lock lock(mutex_);
        auto it = sessions_.find(id);
        if (it == sessions_.end()) return false;
        session = std::move(it->second);
        sessions_.erase(it);
    }
    session->kill();
    accounts::forget_claude_settings_file(id.hyphenated());
    return true;
}

void SessionRegistry::kill_all() {
    // Held until the function returns, the wait for the sessions to end included, so lookups,
    // listings and insertions block meanwhile.
    std::unique_lock lock(mutex_);
    std::vector<std::shared_ptr<PtySession>> all;
    for (auto& [id, s] : sessions_) all.push_back(std::move(s));
    sessions_.clear();
    PtySession::kill_all(all);
    // None stays on the disk while the server is down: a restore writes
    // them anew.
    for (const auto& s : all) accounts::forget_claude_settings_file(s->id().hyphenated());
}

std::vector<SessionSummary> SessionRegistry::list() const {
    std::vector<SessionSummary> out;
    std::uint64_t now = now_ms();
    {
        std::shared_lock lock(mutex_);
        out.reserve(sessions_.size());
        for (const auto& [id, s] : sessions_) {
            SessionMeta m = s->meta();
            SessionSummary sum;
            sum.id = id.hyphenated();
            sum.name = m.name;
            sum.command = m.command;
            sum.cwd = m.cwd;
            sum.cols = m.cols;
            sum.rows = m.rows;
            sum.created_at_ms = m.created_at_ms;
            sum.status = s->status().running() ? "running" : "exited";
            sum.pid = m.pid;
            // Counts the bytes produced since the start, which can exceed what the replay ring
            // still holds.
            sum.buffered_bytes = s->end_seq();
            std::uint64_t last = s->last_output_ms();
            // The clock was read before the loop, so output may be newer than now; the test keeps
            // the unsigned difference from wrapping: now 1000 and last 1005 give 0.
            sum.idle_ms = now > last ? now - last : 0;
            sum.agent = detect_agent(m.command);
            sum.account_id = m.account_id;
            out.push_back(std::move(sum));
        }
    }
    // Oldest first; sessions created in the same millisecond keep the order the table gave them.
    std::stable_sort(out.begin(), out.end(),
                     [](const SessionSummary& a, const SessionSummary& b) { return a.created_at_ms < b.created_at_ms; });
    return out;
}

}  // namespace vk::session
