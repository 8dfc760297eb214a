#include "session/restore.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "accounts/accounts.h"
#include "base/env.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "base/uuid.h"

namespace vk::session::restore {
namespace {

namespace stdfs = std::filesystem;

constexpr const char* kTarget = "server::session::restore";
constexpr int kDiscoveryAttempts = 40;
constexpr auto kDiscoveryPause = std::chrono::milliseconds(250);
// A Codex conversation file starts with one JSON line describing it; it can
// carry long instructions, but nothing near this.
constexpr std::size_t kFirstLineLimit = 1u << 20;

bool names_resume_target(std::string_view a) { return a == "-r" || a == "--resume" || a == "--session-id"; }

// Drops each "--session-id" with the element after it.
std::vector<std::string> without_session_id(const std::vector<std::string>& cmd) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < cmd.size(); ++i) {
        if (cmd[i] == "--session-id") {
            ++i;
            continue;
        }
        out.push_back(cmd[i]);
    }
    return out;
}

std::optional<std::string> read_first_line(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string line;
    char buf[8192];
    while (in) {
        in.read(buf, sizeof buf);
        std::size_t got = static_cast<std::size_t>(in.gcount());
        std::string_view part(buf, got);
        auto nl = part.find('\n');
        line.append(part.substr(0, nl));
        if (nl != std::string_view::npos) break;
        if (line.size() > kFirstLineLimit) return std::nullopt;
    }
    if (in.bad()) return std::nullopt;
    return line;
}

std::string_view strip_trailing_slashes(std::string_view s) {
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return s;
}

bool ends_at_component(std::string_view longer, std::string_view shorter) {
    if (shorter.size() >= longer.size() || !longer.ends_with(shorter)) return false;
    return shorter.front() == '/' || longer[longer.size() - shorter.size() - 1] == '/';
}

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
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

unsigned days_in_month(int y, int m) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

void discovery_thread(std::string cwd, std::uint64_t created_ms, std::optional<std::string> account_id,
                      std::shared_ptr<SharedSessionStore> store, std::string path, std::string session_id) {
    for (int attempt = 0; attempt < kDiscoveryAttempts; ++attempt) {
        std::this_thread::sleep_for(kDiscoveryPause);
        auto found = discover_codex_session_for(cwd, created_ms, account_id);
        if (!found) continue;
        std::lock_guard lock(store->mutex);
        for (auto& r : store->store.sessions)
            if (r.id == session_id) r.agent_session_id = *found;
        log::warn_if_unsaved(kTarget, path, store->save(path));
        return;
    }
}

}  // namespace

AgentKind kind_of(const std::vector<std::string>& cmd) {
    if (cmd.empty()) return AgentKind::Other;
    std::string name = last_component(cmd.front()).value_or(cmd.front());
    if (name == "claude") return AgentKind::Claude;
    if (name == "codex") return AgentKind::Codex;
    return AgentKind::Other;
}

std::optional<std::string> prepare(std::vector<std::string>& cmd) {
    if (kind_of(cmd) != AgentKind::Claude) return std::nullopt;
    for (const auto& a : cmd)
        if (a == "-r" || a == "-c" || a == "resume" || a == "--resume" || a == "--continue" || a == "--session-id" ||
            a == "--fork-session")
            return std::nullopt;
    std::string id = Uuid::random().hyphenated();
    cmd.push_back("--session-id");
    cmd.push_back(id);
    return id;
}

std::optional<std::string> conversation_id_in(const std::vector<std::string>& cmd) {
    bool codex = kind_of(cmd) == AgentKind::Codex;
    for (std::size_t i = 1; i < cmd.size(); ++i) {
        const std::string& a = cmd[i];
        if (names_resume_target(a)) {
            if (i + 1 >= cmd.size()) return std::nullopt;
            if (cmd[i + 1].empty()) {
                ++i;
                continue;
            }
            return cmd[i + 1];
        }
        if (codex && a == "resume" && i + 1 < cmd.size()) {
            const std::string& next = cmd[i + 1];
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

bool resume_available_for(AgentKind kind, const std::string& id, const std::optional<std::string>& account_id) {
    if (id.empty() || kind == AgentKind::Other) return false;
    auto home = env::get("HOME");
    if (!home) return false;
    std::string base;
    if (account_id) {
        auto dir = accounts::directory(*account_id);
        if (!dir) return false;
        base = *dir;
    } else {
        base = *home + (kind == AgentKind::Claude ? "/.claude" : "/.codex");
    }
    if (kind == AgentKind::Claude) {
        std::string want = id + ".jsonl";
        return walk_matching(base + "/projects", 3, [&](std::string_view name) { return name == want; });
    }
    return walk_matching(base + "/sessions", 5, [&](std::string_view name) {
        return name.starts_with("rollout-") && name.find(id) != std::string_view::npos;
    });
}

std::vector<std::string> resume_command(const std::vector<std::string>& cmd, const std::string& id) {
    AgentKind kind = kind_of(cmd);
    if (kind == AgentKind::Other) return cmd;
    // Takes out what already names or continues a conversation; a flag's
    // value goes with it unless the next element is an option itself.
    auto takes_value = [&](std::size_t i, bool always) {
        return i + 1 < cmd.size() && (always || !cmd[i + 1].starts_with("-"));
    };
    std::vector<std::string> rest;
    for (std::size_t i = 1; i < cmd.size(); ++i) {
        const std::string& a = cmd[i];
        if (a == "--session-id") {
            if (takes_value(i, true)) ++i;
            continue;
        }
        if (a == "-r" || a == "--resume" || (kind == AgentKind::Codex && a == "resume")) {
            if (takes_value(i, false)) ++i;
            continue;
        }
        if (kind == AgentKind::Claude && (a == "-c" || a == "--continue")) continue;
        rest.push_back(a);
    }
    std::vector<std::string> out{cmd.front()};
    if (kind == AgentKind::Claude) {
        out.insert(out.end(), rest.begin(), rest.end());
        out.push_back("--resume");
        out.push_back(id);
    } else {
        out.push_back("resume");
        out.push_back(id);
        out.insert(out.end(), rest.begin(), rest.end());
    }
    return out;
}

namespace {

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
    if (!read_digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !read_digits(s, 5, 2, month) ||
        s[7] != '-' || !read_digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') ||
        !read_digits(s, 11, 2, hour) || s[13] != ':' || !read_digits(s, 14, 2, minute) || s[16] != ':' ||
        !read_digits(s, 17, 2, second))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > days_in_month(year, month) || hour > 23 ||
        minute > 59 || second > 60)
        return std::nullopt;
    std::size_t at = 19;
    std::int64_t millis = 0;
    if (at < s.size() && s[at] == '.') {
        std::size_t digits = 0;
        ++at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
            if (digits < 3) millis = millis * 10 + (s[at] - '0');
            ++digits;
            ++at;
        }
        if (digits == 0) return std::nullopt;
        for (std::size_t d = digits; d < 3; ++d) millis *= 10;
    }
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
    std::int64_t secs = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                        hour * 3600 + minute * 60 + second - offset_min * 60;
    std::int64_t ms = secs * 1000 + millis;
    if (ms < 0) return std::nullopt;
    return static_cast<std::uint64_t>(ms);
}

bool same_folder(std::string_view a, std::string_view b) {
    a = strip_trailing_slashes(a);
    b = strip_trailing_slashes(b);
    if (a.empty() || b.empty()) return false;
    return a == b || ends_at_component(a, b) || ends_at_component(b, a);
}

std::optional<std::string> discover_codex_session_for(const std::string& cwd, std::uint64_t created_ms,
                                                      const std::optional<std::string>& account_id) {
    auto home = env::get("HOME");
    if (!home) return std::nullopt;
    std::string root;
    if (account_id) {
        auto dir = accounts::directory(*account_id);
        if (!dir) return std::nullopt;
        root = *dir + "/sessions";
    } else {
        root = *home + "/.codex/sessions";
    }
    std::optional<std::string> best;
    std::uint64_t best_time = 0;
    for (const auto& file : walk_jsonl(root, 4)) {
        auto line = read_first_line(file);
        if (!line) continue;
        auto parsed = json::parse_strict(*line);
        auto* p = std::get_if<json::ParsedJson>(&parsed);
        if (!p || !p->value.is_object()) continue;
        auto payload = p->value.find("payload");
        if (payload == p->value.end() || !payload->is_object()) continue;
        auto str = [&](const char* key) -> std::optional<std::string> {
            auto it = payload->find(key);
            if (it == payload->end() || !it->is_string()) return std::nullopt;
            return it->get<std::string>();
        };
        auto source = str("source"), thread_source = str("thread_source"), session_id = str("session_id"),
             timestamp = str("timestamp");
        if (source != "cli" || thread_source != "user" || !session_id || !timestamp) continue;
        auto when = parse_rfc3339_ms(*timestamp);
        if (!when || *when < created_ms) continue;
        std::string file_cwd = str("cwd").value_or("");
        if (file_cwd.empty() || !same_folder(cwd, file_cwd)) continue;
        if (!best || *when > best_time) {
            best = *session_id;
            best_time = *when;
        }
    }
    return best;
}

void on_created(const std::shared_ptr<SharedSessionStore>& store, const std::string& path,
                const std::string& session_id, const SessionMeta& meta, const std::vector<std::string>& cmd,
                const std::optional<std::string>& agent_session_id) {
    SessionRecord rec;
    rec.account_id = meta.account_id;
    rec.id = session_id;
    rec.name = meta.name;
    rec.cmd = cmd;
    rec.cwd = meta.cwd;
    rec.cols = meta.cols;
    rec.rows = meta.rows;
    rec.agent_session_id = agent_session_id;
    rec.created_ms = meta.created_at_ms;
    {
        std::lock_guard lock(store->mutex);
        auto& list = store->store.sessions;
        auto it = std::find_if(list.begin(), list.end(), [&](const SessionRecord& r) { return r.id == session_id; });
        if (it != list.end())
            *it = rec;
        else
            list.push_back(rec);
        log::warn_if_unsaved(kTarget, path, store->save(path));
    }
    if (agent_session_id || kind_of(cmd) != AgentKind::Codex) return;
    try {
        std::thread(discovery_thread, meta.cwd, meta.created_at_ms, meta.account_id, store, path, session_id).detach();
    } catch (const std::system_error& e) {
        log::warn(kTarget, "failed to spawn thread", {{"error", e.what()}});
    }
}

Result<std::shared_ptr<PtySession>> create_recorded(SessionRegistry& registry,
                                                    const std::shared_ptr<SharedSessionStore>& store,
                                                    const std::string& path, CreateParams params) {
    // The record keeps the command as prepared; a shell has none.
    std::vector<std::string> cmd;
    std::optional<std::string> conversation;
    if (params.cmd) {
        cmd = *params.cmd;
        conversation = conversation_id_in(cmd);
        if (!conversation) conversation = prepare(cmd);
        params.cmd = cmd;
    }
    Result<std::shared_ptr<PtySession>> created = registry.create(std::move(params));
    if (!created) return created;
    on_created(store, path, (*created)->id().hyphenated(), (*created)->meta(), cmd, conversation);
    return created;
}

bool kill_recorded(SessionRegistry& registry, SharedSessionStore& store, const std::string& path, const SessionId& id) {
    store.forget(id.hyphenated(), path);
    return registry.kill(id);
}

std::size_t restore(SessionRegistry& registry, SessionStore& store) {
    std::size_t count = 0;
    for (auto& r : store.sessions) {
        AgentKind kind = kind_of(r.cmd);
        std::vector<std::string> cmd;
        if (r.agent_session_id && resume_available_for(kind, *r.agent_session_id, r.account_id)) {
            cmd = resume_command(r.cmd, *r.agent_session_id);
        } else {
            r.agent_session_id.reset();
            cmd = without_session_id(r.cmd);
        }
        if (!cmd.empty() && !r.agent_session_id)
            if (auto id = prepare(cmd)) r.agent_session_id = *id;
        CreateParams p;
        p.cwd = r.cwd;
        if (!cmd.empty()) p.cmd = cmd;
        p.name = r.name;
        p.account_id = r.account_id;
        p.cols = r.cols;
        p.rows = r.rows;
        p.id = SessionId::parse(r.id);
        auto created = registry.create(std::move(p));
        if (!created) {
            log::warn(kTarget, "セッションを立て直せません", {{"id", r.id}, {"error", created.error().text()}});
            continue;
        }
        // The record follows the id the session really has, so housekeeping
        // keeps it even when the file wrote the id in another form.
        r.id = (*created)->id().hyphenated();
        ++count;
    }
    return count;
}

}  // namespace vk::session::restore
