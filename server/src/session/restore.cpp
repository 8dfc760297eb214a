/*
 * Keeps a record of each session the server starts, so that a restarted server can spawn it again
 * and have its agent resume the same conversation. A new session passes through create_recorded,
 * which settles the conversation id in the command, spawns, and lets on_created store the record
 * and begin following the conversation. After a restart, restore rebuilds each command from its
 * record and spawns it. It works on a plain SessionStore without a lock, so it runs before the
 * store is shared; the caller then saves, and follow_restored takes up the following. The shared
 * store is changed and saved here under its mutex. The rest reads agent command lines, searches
 * the agents' own folders for conversation files and parses timestamps.
 */
#include "session/restore.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "accounts/accounts.h"
#include "accounts/claude_hook.h"
#include "base/env.h"
#include "base/log.h"
#include "base/text.h"
#include "base/uuid.h"
#include "session/agent_cli.h"
#include "session/codex_conversation.h"

namespace vk::session::restore {
namespace {

namespace stdfs = std::filesystem;

constexpr const char* kTarget = "server::session::restore";

bool names_resume_target(std::string_view a) { return a == "-r" || a == "--resume" || a == "--session-id"; }

// Accepts exactly n decimal digits at the position, with no sign or blank, and fails when the text
// ends sooner. On failure `out` may hold a partial number or be unset, so callers use it only
// after true.
bool read_digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
    if (at + n > s.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so that a leap day is the last day of its year; January and
    // February belong to the year before. 1970-01-01 thus becomes year 1969: era 4, year of era
    // 369, day of year 306, day of era 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Integer division rounds towards zero; taking off 399 first makes it round down for negative
    // years. January of year 0 arrives here as -1 and gives era -1 with year of era 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days before the month, with March as month 0: April gives (153 * 1 + 2) / 5 = 31. The -3
    // wraps in unsigned arithmetic, and the sum comes out right again.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The month indexes the table, so it must be 1 to 12; parse_rfc3339_ms tests that earlier in the
// same condition.
unsigned days_in_month(int y, int m) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// Looks for the id as a compact JSON member, with no blanks around the colon. A file that cannot
// be opened yields an empty line and so false.
bool first_line_names(const stdfs::path& file, const std::string& id) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    char buf[4096];
    // Stops reading after 64 KiB, so a huge first line is not loaded whole. The last, short read
    // makes the stream fail, but its bytes are still added through gcount().
    while (in && line.size() < (1u << 16)) {
        in.read(buf, sizeof buf);
        std::string_view part(buf, static_cast<std::size_t>(in.gcount()));
        auto nl = part.find('\n');
        line.append(part.substr(0, nl));
        if (nl != std::string_view::npos) break;
    }
    return line.find("\"sessionId\":\"" + id + "\"") != std::string::npos;
}

// Gemini CLI keeps a conversation in a file of its project's folder named
// after its start and the first eight characters of its id; the first line
// names the whole id.
bool gemini_conversation_exists(const std::string& base, const std::string& id) {
    // The file name carries eight characters of the id, so a shorter id cannot be looked up.
    if (id.size() < 8) return false;
    const std::string prefix = id.substr(0, 8);
    std::error_code ec;
    stdfs::directory_iterator projects(base + "/tmp", ec), end;
    // The error_code overloads turn a missing or unreadable folder into the end of the loop
    // instead of an exception. The counters bound the work in very large folders.
    for (std::size_t n = 0; !ec && projects != end && n < 4096; projects.increment(ec), ++n) {
        // Has an error code of its own: a project without a "chats" folder must not end the search
        // through the other projects.
        std::error_code chats_ec;
        stdfs::directory_iterator chats(projects->path() / "chats", chats_ec);
        for (std::size_t k = 0; !chats_ec && chats != end && k < 65536; chats.increment(chats_ec), ++k) {
            std::string name = chats->path().filename().string();
            if (!name.starts_with("session-") || name.find(prefix) == std::string::npos || !name.ends_with(".jsonl"))
                continue;
            // Two conversations can share the first eight characters, so a fitting name is only a
            // candidate until the first line confirms the whole id.
            if (first_line_names(chats->path(), id)) return true;
        }
    }
    return false;
}

// Codex names its conversation only once it writes it, which may be long
// after the start: the session's own processes tell which file is theirs.
void follow_conversation(const std::shared_ptr<SharedSessionStore>& store, const std::string& path,
                         const std::shared_ptr<PtySession>& session, const std::vector<std::string>& cmd,
                         const std::optional<std::string>& account_id) {
    AgentKind kind = kind_of(cmd);
    if (kind == AgentKind::Claude) {
        // Claude Code's session-start hook notes each conversation it goes to.
        std::string id = session->id().hyphenated();
        // The notes are looked up by the session's id, so the process id is ignored. The lambda
        // holds its own copy of the id and does not depend on this call's locals.
        codex::follow_with(session, store, path, [id](pid_t) { return accounts::noted_conversation(id); });
        return;
    }
    // A Gemini CLI conversation is not followed; its id is the one found in the command or given
    // by prepare().
    if (kind != AgentKind::Codex) return;
    if (auto folder = config_folder(AgentKind::Codex, account_id))
        codex::follow(session, *folder + "/sessions", store, path);
}

// The files in a folder of per-session files whose names are no recorded
// session's.
std::vector<std::string> unrecorded(const std::string& folder, const SessionStore& store) {
    // Returns the complete list before the caller acts on any name, so the folder is not changed
    // while it is being iterated. A folder that cannot be opened gives an empty list.
    std::error_code ec;
    stdfs::directory_iterator it(folder, ec), end;
    std::vector<std::string> gone;
    for (std::size_t n = 0; !ec && it != end && n < 65536; it.increment(ec), ++n) {
        std::string name = it->path().filename().string();
        bool recorded = std::any_of(store.sessions.begin(), store.sessions.end(),
                                    [&](const SessionRecord& r) { return r.id == name; });
        if (!recorded) gone.push_back(name);
    }
    return gone;
}

// What sessions that have no record any more left: conversation notes, and
// settings files a crash kept.
void sweep_session_files(const SessionStore& store) {
    for (const auto& name : unrecorded(accounts::conversation_notes_root(), store))
        accounts::forget_conversation_note(name);
    for (const auto& name : unrecorded(accounts::claude_settings_root(), store))
        accounts::forget_claude_settings_file(name);
}

}  // namespace

AgentKind kind_of(const std::vector<std::string>& cmd) {
    if (cmd.empty()) return AgentKind::Other;
    // Only the first element counts: "/usr/local/bin/codex" is Codex, but a wrapper such as "env
    // codex" is Other. A path without a last component is compared whole and also ends as Other.
    std::string name = last_component(cmd.front()).value_or(cmd.front());
    if (name == "claude") return AgentKind::Claude;
    if (name == "codex") return AgentKind::Codex;
    if (name == "gemini") return AgentKind::Gemini;
    return AgentKind::Other;
}

std::optional<std::string> prepare(std::vector<std::string>& cmd) {
    AgentKind kind = kind_of(cmd);
    // Codex is left out because its id is learnt later, from the files its processes write.
    if (kind != AgentKind::Claude && kind != AgentKind::Gemini) return std::nullopt;
    agent_cli::Parsed parsed = agent_cli::parse(kind, cmd);
    if (!parsed.interactive) return std::nullopt;
    bool continues = false;
    for (std::size_t i = 1; i < parsed.options_end; ++i) {
        // A word of the prompt may look like an option and must not count as one. The binary
        // search relies on the prompt's indexes being in ascending order.
        if (std::binary_search(parsed.prompt.begin(), parsed.prompt.end(), i)) continue;
        std::string_view name = agent_cli::option_name(cmd[i]);
        // The command already settles its conversation, or how it forks, so it stays as it is.
        if (name == "-r" || name == "--resume" || name == "--session-id" || name == "--fork-session")
            return std::nullopt;
        if (kind == AgentKind::Gemini &&
            (name == "--session-file" || name == "--list-sessions" || name == "--delete-session"))
            return std::nullopt;
        // Only remembered, not acted on at once: a later "--resume" must still be able to leave
        // the command unchanged.
        continues = continues || (kind == AgentKind::Claude && (name == "-c" || name == "--continue"));
    }
    std::string id = Uuid::random().hyphenated();
    // Among the options: after a "--" it would be part of the prompt.
    auto at = cmd.begin() + static_cast<std::ptrdiff_t>(parsed.options_end);
    // Continuing the folder's newest conversation goes on in a copy under an
    // id of its own: the next start comes back to that one, not to whatever
    // is newest then.
    if (continues)
        cmd.insert(at, {"--fork-session", "--session-id", id});
    else
        cmd.insert(at, {"--session-id", id});
    return id;
}

std::optional<std::string> conversation_id_in(const std::vector<std::string>& cmd) {
    AgentKind kind = kind_of(cmd);
    bool codex = kind == AgentKind::Codex;
    for (std::size_t i = 1; i < cmd.size(); ++i) {
        const std::string& a = cmd[i];
        // "--resume=X" names X as "--resume X" does.
        const std::size_t eq = a.starts_with("--") ? a.find('=') : std::string::npos;
        // For "--resume=abc" the name is the 8 characters before the "="; without one, eq is npos
        // and substr takes the whole element.
        const std::string_view name = std::string_view(a).substr(0, eq);
        if (names_resume_target(name)) {
            const bool joined = eq != std::string::npos;
            if (!joined && i + 1 >= cmd.size()) return std::nullopt;
            // Advancing i consumes the value, so that it is not examined as a flag in the next
            // round.
            const std::string value = joined ? a.substr(eq + 1) : cmd[++i];
            // An empty value names nothing; the search goes on, and a later flag may still give
            // the id.
            if (value.empty()) continue;
            // Gemini CLI also resumes "latest" or a place in its list: no
            // conversation the server could name.
            if (kind == AgentKind::Gemini && name != "--session-id" && !Uuid::parse(value)) continue;
            return value;
        }
        if (codex && a == "resume" && i + 1 < cmd.size()) {
            const std::string& next = cmd[i + 1];
            // In "codex resume --last" no id follows. i stays put, so the option itself is
            // examined next.
            if (next.starts_with("-")) continue;
            if (next.empty()) {
                ++i;
                continue;
            }
            return next;
        }
    }
    return std::nullopt;
}

std::optional<std::string> config_folder(AgentKind kind, const std::optional<std::string>& account_id) {
    if (kind == AgentKind::Other) return std::nullopt;
    auto home = env::get("HOME");
    // HOME is needed before anything else is looked at, even when an account or the agent's own
    // variable would name the folder.
    if (!home) return std::nullopt;
    if (kind == AgentKind::Gemini) {
        // Gemini CLI keeps ".gemini" under the home it is given.
        std::optional<std::string> base;
        // An account's folder takes precedence over GEMINI_CLI_HOME, and that over HOME; an empty
        // variable counts as unset. Whichever is chosen, ".gemini" is added below it.
        if (account_id) {
            auto dir = accounts::directory(*account_id);
            if (!dir) return std::nullopt;
            base = *dir;
        } else if (auto own = env::get("GEMINI_CLI_HOME"); own && !own->empty()) {
            base = *own;
        }
        return base.value_or(*home) + "/.gemini";
    }
    if (account_id) {
        auto dir = accounts::directory(*account_id);
        if (!dir) return std::nullopt;
        return *dir;
    }
    // Without an account the agent inherits the server's environment, and
    // with it a folder of its own the user may have chosen.
    if (auto own = env::get(kind == AgentKind::Claude ? "CLAUDE_CONFIG_DIR" : "CODEX_HOME"); own && !own->empty())
        return *own;
    return *home + (kind == AgentKind::Claude ? "/.claude" : "/.codex");
}

bool resume_available_for(AgentKind kind, const std::string& id, const std::optional<std::string>& account_id) {
    // Every file name contains the empty string, so without this check an empty id would match any
    // Codex "rollout-" file.
    if (id.empty()) return false;
    auto base = config_folder(kind, account_id);
    if (!base) return false;
    if (kind == AgentKind::Claude) {
        std::string want = id + ".jsonl";
        // Depth 3 covers "projects" itself and two folder levels below it. The name must match the
        // id in full.
        return walk_matching(*base + "/projects", 3, [&](std::string_view name) { return name == want; });
    }
    if (kind == AgentKind::Gemini) return gemini_conversation_exists(*base, id);
    // Only Codex gets this far, since config_folder gives nothing for Other. The id may stand
    // anywhere after the "rollout-" prefix, and depth 5 reaches four levels below "sessions".
    return walk_matching(*base + "/sessions", 5, [&](std::string_view name) {
        return name.starts_with("rollout-") && name.find(id) != std::string_view::npos;
    });
}

std::vector<std::string> without_conversation(const std::vector<std::string>& given) {
    AgentKind kind = kind_of(given);
    // An empty command leaves here too, because kind_of() calls it Other.
    if (kind == AgentKind::Other) return given;
    // The prompt goes first, so that its words cannot be taken for conversation flags in the loop
    // below.
    const std::vector<std::string> cmd = agent_cli::without_prompt(kind, given);
    // The session's own conversation flags; a flag's value goes with it
    // unless the next element is an option itself.
    auto takes_value = [&](std::size_t i, bool always) {
        return i + 1 < cmd.size() && (always || !cmd[i + 1].starts_with("-"));
    };
    std::vector<std::string> out{cmd.front()};
    for (std::size_t i = 1; i < cmd.size(); ++i) {
        const std::string& a = cmd[i];
        std::string_view name = agent_cli::option_name(a);
        // option_name() is shorter than the element when the value is joined, as in
        // "--resume=abc". The next element is then not the flag's value and must stay.
        bool carries = name.size() != a.size();
        if (name == "--session-id" || (kind == AgentKind::Gemini && name == "--session-file")) {
            // Outside Gemini CLI the element after "--session-id" is dropped even if it starts
            // with "-"; for Gemini CLI such an element is kept as an option.
            if (!carries && takes_value(i, kind != AgentKind::Gemini)) ++i;
            continue;
        }
        if (name == "-r" || name == "--resume" || (kind == AgentKind::Codex && (a == "resume" || a == "fork"))) {
            // The value is optional here: "--resume abc" loses both elements, while "--resume
            // --model x" loses just the first and keeps "--model x".
            if (!carries && takes_value(i, false)) ++i;
            continue;
        }
        if (kind == AgentKind::Claude && (a == "-c" || a == "--continue" || a == "--fork-session")) continue;
        // What picks a conversation other than the recorded one.
        if (kind == AgentKind::Codex && (a == "--last" || a == "--all")) continue;
        out.push_back(a);
    }
    return out;
}

std::vector<std::string> resume_command(const std::vector<std::string>& given, const std::string& id) {
    AgentKind kind = kind_of(given);
    if (kind == AgentKind::Other) return given;
    std::vector<std::string> rest = without_conversation(given);
    std::vector<std::string> out{rest.front()};
    // For Codex, "resume" is a subcommand and goes right behind the program: "codex -m x" becomes
    // "codex resume ID -m x". For the others it is an option added at the end: "claude --model x
    // --resume ID".
    if (kind == AgentKind::Codex) {
        out.push_back("resume");
        out.push_back(id);
        out.insert(out.end(), rest.begin() + 1, rest.end());
    } else {
        out.insert(out.end(), rest.begin() + 1, rest.end());
        out.push_back("--resume");
        out.push_back(id);
    }
    return out;
}

namespace {

// Visits files depth first until `visit` returns true, which ends the whole walk. `depth` counts
// the starting folder as 1 and also bounds the walk when symbolic links form a loop. A folder that
// cannot be read is passed over, and its siblings are still visited. Files whose names are not
// valid UTF-8 are skipped, so visitors get valid text only.
template <class Visit>
bool walk(const stdfs::path& folder, int depth, Visit& visit) {
    if (depth <= 0) return false;
    std::error_code ec;
    stdfs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const auto& entry = *it;
        std::error_code kind_ec;
        if (entry.is_directory(kind_ec)) {
            if (walk(entry.path(), depth - 1, visit)) return true;
            continue;
        }
        std::string name = entry.path().filename().string();
        if (!text::is_valid_utf8(name)) continue;
        if (visit(entry.path(), name)) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> walk_jsonl(const std::string& folder, int depth) {
    std::vector<std::string> out;
    auto visit = [&](const stdfs::path& p, const std::string&) {
        if (p.extension() == ".jsonl") out.push_back(p.string());
        // Returning false keeps the walk going, so every matching file is collected, in whatever
        // order the file system lists them.
        return false;
    };
    walk(folder, depth, visit);
    return out;
}

bool walk_matching(const std::string& folder, int depth, const std::function<bool(std::string_view)>& test) {
    auto visit = [&](const stdfs::path&, const std::string& name) { return test(name); };
    return walk(folder, depth, visit);
}

std::optional<std::uint64_t> parse_rfc3339_ms(std::string_view s) {
    int year, month, day, hour, minute, second;
    // The order of the tests matters: the size check comes before the separators are indexed. 19
    // is the length of "2024-01-31T12:00:00", the shortest part that must be there.
    if (!read_digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !read_digits(s, 5, 2, month) ||
        s[7] != '-' || !read_digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') ||
        !read_digits(s, 11, 2, hour) || s[13] != ':' || !read_digits(s, 14, 2, minute) || s[16] != ':' ||
        !read_digits(s, 17, 2, second))
        return std::nullopt;
    // A leap second, 60, is allowed and counts as the first second of the next minute.
    if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > days_in_month(year, month) || hour > 23 ||
        minute > 59 || second > 60)
        return std::nullopt;
    std::size_t at = 19;
    std::int64_t millis = 0;
    if (at < s.size() && s[at] == '.') {
        std::size_t digits = 0;
        ++at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
            // Digits past the third are dropped without rounding: ".1239" gives 123. Shorter
            // fractions are filled up below, so ".5" becomes 500.
            if (digits < 3) millis = millis * 10 + (s[at] - '0');
            ++digits;
            ++at;
        }
        if (digits == 0) return std::nullopt;
        for (std::size_t d = digits; d < 3; ++d) millis *= 10;
    }
    // The offset is mandatory: a local time without one does not name a moment.
    if (at >= s.size()) return std::nullopt;
    std::int64_t offset_min = 0;
    if (s[at] == 'Z' || s[at] == 'z') {
        ++at;
    } else if (s[at] == '+' || s[at] == '-') {
        int oh, om;
        if (!read_digits(s, at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' || !read_digits(s, at + 4, 2, om) ||
            oh > 23 || om > 59)
            return std::nullopt;
        offset_min = (oh * 60 + om) * (s[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != s.size()) return std::nullopt;
    // The offset is subtracted to reach UTC: 1970-01-01T09:00:01.5+09:00 is 32401 - 540 * 60 = 1
    // second, so 1500 ms.
    std::int64_t secs = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                        hour * 3600 + minute * 60 + second - offset_min * 60;
    std::int64_t ms = secs * 1000 + millis;
    // A negative value would turn into a huge one in the unsigned result. The offset alone can
    // cause it, as in 1970-01-01T00:00:00+09:00.
    if (ms < 0) return std::nullopt;
    return static_cast<std::uint64_t>(ms);
}

Status on_created(const std::shared_ptr<SharedSessionStore>& store, const std::string& path,
                  const std::shared_ptr<PtySession>& session, const std::vector<std::string>& cmd,
                  const std::optional<std::string>& agent_session_id) {
    SessionMeta meta = session->meta();
    SessionRecord rec;
    rec.account_id = meta.account_id;
    rec.id = session->id().hyphenated();
    rec.name = meta.name;
    rec.cmd = cmd;
    rec.cwd = meta.cwd;
    rec.cols = meta.cols;
    rec.rows = meta.rows;
    rec.agent_session_id = agent_session_id;
    rec.created_ms = meta.created_at_ms;
    Status saved;
    {
        // Change and save happen under one lock, so the file is written from a list that contains
        // this record and that no other holder of the mutex is changing.
        std::lock_guard lock(store->mutex);
        auto& list = store->store.sessions;
        auto it = std::find_if(list.begin(), list.end(), [&](const SessionRecord& r) { return r.id == rec.id; });
        // A record with the same id is replaced, so each id passed here keeps a single entry.
        if (it != list.end())
            *it = rec;
        else
            list.push_back(rec);
        saved = store->save(path);
        log::warn_if_unsaved(kTarget, path, saved);
    }
    // Runs after the lock is released, since the follower is handed the same store, and after the
    // record is in the list.
    follow_conversation(store, path, session, cmd, meta.account_id);
    return saved;
}

Result<std::shared_ptr<PtySession>> create_recorded(SessionRegistry& registry,
                                                    const std::shared_ptr<SharedSessionStore>& store,
                                                    const std::string& path, CreateParams params, Status* saved) {
    // The record keeps the command as prepared; a shell has none.
    std::vector<std::string> cmd;
    std::optional<std::string> conversation;
    if (params.cmd) {
        cmd = *params.cmd;
        conversation = conversation_id_in(cmd);
        // prepare() may change cmd, which is then copied back into params: the command that runs
        // and the one that is recorded must carry the same id.
        if (!conversation) conversation = prepare(cmd);
        params.cmd = cmd;
    }
    Result<std::shared_ptr<PtySession>> created = registry.create(std::move(params));
    // A failed spawn leaves no record behind, and `saved` is not written.
    if (!created) return created;
    Status recorded = on_created(store, path, *created, cmd, conversation);
    if (saved) *saved = std::move(recorded);
    return created;
}

bool kill_recorded(SessionRegistry& registry, SharedSessionStore& store, const std::string& path, const SessionId& id) {
    store.forget(id.hyphenated(), path);
    accounts::forget_conversation_note(id.hyphenated());
    // The result tells only about the running session: a record is forgotten even when the
    // registry does not know the id.
    return registry.kill(id);
}

std::size_t restore(SessionRegistry& registry, SessionStore& store) {
    std::size_t count = 0;
    sweep_session_files(store);
    for (auto& r : store.sessions) {
        AgentKind kind = kind_of(r.cmd);
        if (kind == AgentKind::Claude) {
            // The conversation Claude Code went to last, which the server
            // may not have recorded before it stopped.
            if (auto noted = accounts::noted_conversation(r.id)) r.agent_session_id = *noted;
            // Dropped only after it has been read above, so that the restarted session does not
            // take up the previous run's note.
            accounts::forget_conversation_note(r.id);
        }
        std::vector<std::string> cmd;
        if (r.agent_session_id && resume_available_for(kind, *r.agent_session_id, r.account_id)) {
            cmd = resume_command(r.cmd, *r.agent_session_id);
        } else {
            // Whatever else the command would continue is not this
            // session's: it starts a conversation of its own.
            r.agent_session_id.reset();
            cmd = without_conversation(r.cmd);
        }
        // Claude Code and Gemini CLI get a fresh id here, which the next restart can resume. Codex
        // stays without one until its conversation is found. r.cmd itself is not changed, so each
        // restart derives its command from the recorded one.
        if (!cmd.empty() && !r.agent_session_id)
            if (auto id = prepare(cmd)) r.agent_session_id = *id;
        CreateParams p;
        p.cwd = r.cwd;
        // An empty command is a plain shell, which the registry is told by leaving cmd unset.
        if (!cmd.empty()) p.cmd = cmd;
        p.name = r.name;
        p.account_id = r.account_id;
        p.cols = r.cols;
        p.rows = r.rows;
        p.id = SessionId::parse(r.id);
        p.restored = true;
        auto created = registry.create(std::move(p));
        if (!created) {
            log::warn(kTarget, "セッションを立て直せません", {{"id", r.id}, {"error", created.error().text()}});
            // The record stays in the store, so the next start tries this session again; it is
            // just not counted.
            continue;
        }
        // The record follows the id the session really has, so housekeeping
        // keeps it even when the file wrote the id in another form.
        r.id = (*created)->id().hyphenated();
        ++count;
    }
    return count;
}

void follow_restored(SessionRegistry& registry, const std::shared_ptr<SharedSessionStore>& store,
                     const std::string& path) {
    std::vector<SessionRecord> records;
    {
        // Works on a copy, so the mutex is not held while the followers, which get the same store,
        // are started.
        std::lock_guard lock(store->mutex);
        records = store->store.sessions;
    }
    for (const auto& r : records) {
        auto id = SessionId::parse(r.id);
        if (!id) continue;
        // Records whose session did not come back, or has gone since, find nothing in the registry
        // and are passed over.
        if (auto session = registry.get(*id)) follow_conversation(store, path, session, r.cmd, r.account_id);
    }
}

}  // namespace vk::session::restore
