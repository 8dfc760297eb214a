#include "session/agent_cli.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <string_view>
#include <tuple>

#include "base/process.h"

namespace vk::session::agent_cli {
namespace {

// What follows an option on the command line.
enum class Takes {
    Nothing,
    Value,          // always the next word
    OptionalValue,  // the next word unless it looks like an option
    Values,         // every next word up to one that looks like an option
};

struct Option {
    std::string_view name;
    Takes takes;
};

// Claude Code's options that take something (2.1.349); the rest are flags.
constexpr std::array kClaudeOptions = std::to_array<Option>({
    {"--add-dir", Takes::Values},
    {"--agent", Takes::Value},
    {"--agents", Takes::Value},
    {"--allowed-tools", Takes::Values},
    {"--allowedTools", Takes::Values},
    {"--append-system-prompt", Takes::Value},
    {"--append-system-prompt-file", Takes::Value},
    {"--autocompact", Takes::Value},
    {"--betas", Takes::Values},
    {"--cloud", Takes::OptionalValue},
    {"--debug", Takes::OptionalValue},
    {"--debug-file", Takes::Value},
    {"--disallowed-tools", Takes::Values},
    {"--disallowedTools", Takes::Values},
    {"--effort", Takes::Value},
    {"--environment", Takes::Value},
    {"--fallback-model", Takes::Value},
    {"--file", Takes::Values},
    {"--from-pr", Takes::OptionalValue},
    {"--input-format", Takes::Value},
    {"--json-schema", Takes::Value},
    {"--max-budget-usd", Takes::Value},
    {"--max-turns", Takes::Value},
    {"--mcp-config", Takes::Values},
    {"--model", Takes::Value},
    {"--name", Takes::Value},
    {"--output-format", Takes::Value},
    {"--permission-mode", Takes::Value},
    {"--permission-prompt-tool", Takes::Value},
    {"--permission-prompts", Takes::Value},
    {"--plugin-dir", Takes::Value},
    {"--plugin-url", Takes::Value},
    {"--prompt-suggestions", Takes::OptionalValue},
    {"--remote-control", Takes::OptionalValue},
    {"--remote-control-session-name-prefix", Takes::Value},
    {"--resume", Takes::OptionalValue},
    {"--resume-session-at", Takes::Value},
    {"--session-id", Takes::Value},
    {"--setting-sources", Takes::Value},
    {"--settings", Takes::Value},
    {"--system-prompt", Takes::Value},
    {"--system-prompt-file", Takes::Value},
    {"--system-prompt-snapshot", Takes::Value},
    {"--teleport", Takes::OptionalValue},
    {"--tools", Takes::Values},
    {"--worktree", Takes::OptionalValue},
    {"-d", Takes::OptionalValue},
    {"-n", Takes::Value},
    {"-r", Takes::OptionalValue},
    {"-w", Takes::OptionalValue},
});

constexpr std::array kClaudeSubcommands = std::to_array<std::string_view>({
    "accept-program", "agents",  "attach",  "auth",    "auto-mode", "config",      "doctor",
    "gateway",        "import",  "install", "kill",    "logs",      "mcp",         "migrate-installer",
    "plugin",         "plugins", "purge",   "respawn", "rm",        "setup-token", "stop",
    "ultrareview",    "update",  "upgrade",
});

// Codex's options that take something (0.177.3), those of its terminal
// interface and of resume and fork alike.
constexpr std::array kCodexOptions = std::to_array<Option>({
    {"--add-dir", Takes::Value},
    {"--ask-for-approval", Takes::Value},
    {"--cd", Takes::Value},
    {"--config", Takes::Value},
    {"--disable", Takes::Value},
    {"--enable", Takes::Value},
    {"--env", Takes::Value},
    {"--image", Takes::Values},
    {"--local-provider", Takes::Value},
    {"--model", Takes::Value},
    {"--profile", Takes::Value},
    {"--remote", Takes::Value},
    {"--remote-auth-token-env", Takes::Value},
    {"--sandbox", Takes::Value},
    {"-C", Takes::Value},
    {"-a", Takes::Value},
    {"-c", Takes::Value},
    {"-i", Takes::Values},
    {"-m", Takes::Value},
    {"-p", Takes::Value},
    {"-s", Takes::Value},
});

constexpr std::array kCodexSubcommands = std::to_array<std::string_view>({
    "a",
    "agents",
    "app-server",
    "apply",
    "archive",
    "cloud",
    "completion",
    "debug",
    "delete",
    "doctor",
    "e",
    "exec",
    "exec-server",
    "features",
    "fork",
    "help",
    "login",
    "logout",
    "mcp",
    "mcp-server",
    "migrate-nfs-db",
    "migrate-rollouts",
    "plugin",
    "queue",
    "remote-control",
    "responses-api-proxy",
    "resume",
    "review",
    "sandbox",
    "stdio-to-uds",
    "unarchive",
    "update",
});

// The options of "codex exec", by the words that take a value; the flags it
// takes are listed apart.
constexpr std::array kCodexExecValues = std::to_array<std::string_view>({
    "--add-dir", "--cd",      "--config", "--disable",
    "--enable",  "--env",     "--image",  "--local-provider",
    "--model",   "--profile", "--remote", "--remote-auth-token-env",
    "--sandbox", "-C",        "-c",       "-i",
    "-m",        "-p",        "-s",
});
constexpr std::array kCodexExecFlags = std::to_array<std::string_view>({
    "--approve-for-me",
    "--cloud",
    "--dangerously-bypass-approvals-and-sandbox",
    "--dangerously-bypass-hook-trust",
    "--oss",
    "--strict-config",
    "--worktree",
    "--yolo",
});

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

template <std::size_t N>
Takes takes_of(const std::array<Option, N>& table, std::string_view name) {
    auto it = std::find_if(table.begin(), table.end(), [&](const Option& o) { return o.name == name; });
    return it == table.end() ? Takes::Nothing : it->takes;
}

bool looks_like_option(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

struct Words {
    std::vector<std::size_t> operands;
    std::size_t options_end;
};

// Walks the options and gives the positions of the operands. "--name=value"
// and "-xVALUE" carry their value; "--" ends the options.
template <std::size_t N>
Words operands_of(const std::vector<std::string>& cmd, const std::array<Option, N>& table) {
    Words w{{}, cmd.size()};
    for (std::size_t i = 1; i < cmd.size(); ++i) {
        std::string_view a = cmd[i];
        if (a == "--") {
            w.options_end = i;
            for (std::size_t j = i + 1; j < cmd.size(); ++j) w.operands.push_back(j);
            break;
        }
        if (!looks_like_option(a)) {
            w.operands.push_back(i);
            continue;
        }
        bool long_form = a.starts_with("--");
        if ((long_form && a.find('=') != std::string_view::npos) || (!long_form && a.size() > 2)) continue;
        auto has_next = [&] { return i + 1 < cmd.size() && cmd[i + 1] != "--"; };
        switch (takes_of(table, a)) {
            case Takes::Nothing: break;
            case Takes::Value:
                if (i + 1 < cmd.size()) ++i;
                break;
            case Takes::OptionalValue:
                if (has_next() && !looks_like_option(cmd[i + 1])) ++i;
                break;
            case Takes::Values:
                while (has_next() && !looks_like_option(cmd[i + 1])) ++i;
                break;
        }
    }
    return w;
}

Parsed parse_claude(const std::vector<std::string>& cmd) {
    Words w = operands_of(cmd, kClaudeOptions);
    Parsed p;
    p.options_end = w.options_end;
    if (!w.operands.empty() && w.operands.front() < w.options_end && listed(kClaudeSubcommands, cmd[w.operands[0]])) {
        p.subcommand = cmd[w.operands[0]];
        return p;
    }
    p.interactive = true;
    p.prompt = std::move(w.operands);
    return p;
}

Parsed parse_codex(const std::vector<std::string>& cmd) {
    Words w = operands_of(cmd, kCodexOptions);
    Parsed p;
    p.options_end = w.options_end;
    std::size_t first = 0;
    if (!w.operands.empty() && w.operands.front() < w.options_end && listed(kCodexSubcommands, cmd[w.operands[0]])) {
        p.subcommand = cmd[w.operands[0]];
        if (*p.subcommand != "resume" && *p.subcommand != "fork") return p;
        // After resume or fork comes the conversation (unless --last picks
        // it), then the prompt.
        bool last = std::find(cmd.begin(), cmd.end(), "--last") != cmd.end();
        first = last ? 1 : 2;
    }
    p.interactive = true;
    if (w.operands.size() > first)
        p.prompt.assign(w.operands.begin() + static_cast<std::ptrdiff_t>(first), w.operands.end());
    return p;
}

}  // namespace

Parsed parse(AgentKind kind, const std::vector<std::string>& cmd) {
    if (kind == AgentKind::Claude) return parse_claude(cmd);
    if (kind == AgentKind::Codex) return parse_codex(cmd);
    return Parsed{{}, std::nullopt, false, cmd.size()};
}

std::vector<std::string> without_prompt(AgentKind kind, const std::vector<std::string>& cmd) {
    Parsed p = parse(kind, cmd);
    if (p.prompt.empty()) return cmd;
    auto in_prompt = [&](std::size_t i) { return std::binary_search(p.prompt.begin(), p.prompt.end(), i); };
    // A "--" that only leads in the prompt goes with it.
    bool only_prompt_follows = p.options_end < cmd.size();
    for (std::size_t i = p.options_end + 1; i < cmd.size() && only_prompt_follows; ++i)
        only_prompt_follows = in_prompt(i);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < cmd.size(); ++i)
        if (!in_prompt(i) && !(i == p.options_end && only_prompt_follows)) out.push_back(cmd[i]);
    return out;
}

std::vector<std::string> codex_exec_options(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        bool long_form = a.starts_with("--");
        std::size_t eq = long_form ? a.find('=') : std::string_view::npos;
        std::string_view name = long_form ? a.substr(0, eq) : a.substr(0, std::min<std::size_t>(a.size(), 2));
        bool carries_value = long_form ? eq != std::string_view::npos : a.size() > 2;
        auto take_next = [&] { return i + 1 < args.size() ? std::optional<std::string>(args[++i]) : std::nullopt; };
        if (name == "-a" || name == "--ask-for-approval") {
            std::optional<std::string> value;
            if (carries_value)
                value = std::string(a.substr(long_form ? eq + 1 : 2));
            else
                value = take_next();
            if (value && !value->empty()) out.insert(out.end(), {"-c", "approval_policy=\"" + *value + "\""});
            continue;
        }
        Takes takes = takes_of(kCodexOptions, name);
        bool exec_takes = listed(kCodexExecValues, name) || (listed(kCodexExecFlags, name) && !carries_value);
        if (exec_takes) out.push_back(args[i]);
        if (carries_value) continue;
        // The option's values go with it, into exec's command or out of it.
        if (takes == Takes::Value) {
            if (auto v = take_next(); v && exec_takes) out.push_back(*v);
        } else if (takes == Takes::Values) {
            while (i + 1 < args.size() && !looks_like_option(args[i + 1])) {
                ++i;
                if (exec_takes) out.push_back(args[i]);
            }
        }
    }
    return out;
}

bool program_offers(const std::string& program, const std::string& option, const env::ChildEnv& env) {
    auto path = process::find_program(program, env.get("PATH"));
    if (!path) return false;
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) return false;
    // The program's file as it is now: a new version is asked again.
    using Key = std::tuple<std::string, std::string, dev_t, ino_t, off_t, std::int64_t, std::int64_t>;
    Key key{*path, option, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    static std::mutex mutex;
    static std::map<Key, bool> known;
    {
        std::lock_guard lock(mutex);
        if (auto it = known.find(key); it != known.end()) return it->second;
    }
    process::SpawnOptions o;
    o.argv = {*path, "--help"};
    o.env = env;
    o.merge_stderr = true;
    auto ran = process::run(std::move(o), {std::chrono::seconds(15), 1u << 20});
    bool offers = ran && !ran->timed_out && ran->out.find(option) != std::string::npos;
    // A help that did not come is asked again next time.
    if (ran && !ran->timed_out) {
        std::lock_guard lock(mutex);
        known[key] = offers;
    }
    return offers;
}

std::vector<std::string> launch_options(AgentKind kind, const std::vector<std::string>& cmd, const env::ChildEnv& env) {
    if (kind != AgentKind::Codex || cmd.empty()) return {};
    Parsed p = parse(kind, cmd);
    if (!p.interactive) return {};
    for (std::size_t i = 1; i < p.options_end; ++i) {
        std::string_view a = cmd[i];
        if (a == "--no-daemon" || a == "--remote" || a.starts_with("--remote=")) return {};
    }
    if (!program_offers(cmd.front(), "--no-daemon", env)) return {};
    return {"--no-daemon"};
}

}  // namespace vk::session::agent_cli
