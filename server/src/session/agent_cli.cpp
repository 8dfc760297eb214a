/*
 * Takes apart the command lines of three coding agents and builds changed ones from them. A table
 * per agent says which words each option takes; operands_of walks a command with it and returns
 * the positions of the words that are not options, and the parse functions read those as a
 * subcommand or a prompt. without_prompt, take_claude_settings and launch_options build on the
 * result, with positions counted from the program's name at 0. codex_exec_options makes its own
 * walk over bare options. Only program_offers keeps something between calls, a cache of answers
 * behind a mutex.
 */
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
    Boolean,        // the next word when it is "true" or "false"
};

// Names are compared whole, dashes included, so the short and the long form of an option each need
// a row. An option without a row counts as unknown, and the plain words after it are kept out of
// the prompt.
struct Option {
    std::string_view name;
    Takes takes;
};

// Claude Code's options (2.1.349), those that take something and its flags.
constexpr std::array kClaudeOptions = std::to_array<Option>({
    {"--add-dir", Takes::Values},
    {"--agent", Takes::Value},
    {"--agents", Takes::Value},
    {"--allow-account-switch", Takes::Nothing},
    {"--allow-dangerously-skip-permissions", Takes::Nothing},
    {"--allowed-tools", Takes::Values},
    {"--allowedTools", Takes::Values},
    {"--append-system-prompt", Takes::Value},
    {"--append-system-prompt-file", Takes::Value},
    {"--autocompact", Takes::Value},
    {"--ax-screen-reader", Takes::Nothing},
    {"--background", Takes::Nothing},
    {"--bare", Takes::Nothing},
    {"--betas", Takes::Values},
    {"--bg", Takes::Nothing},
    {"--brief", Takes::Nothing},
    {"--chrome", Takes::Nothing},
    {"--cloud", Takes::OptionalValue},
    {"--continue", Takes::Nothing},
    {"--dangerously-skip-permissions", Takes::Nothing},
    {"--debug", Takes::OptionalValue},
    {"--debug-file", Takes::Value},
    {"--desktop", Takes::Nothing},
    {"--disable-slash-commands", Takes::Nothing},
    {"--disallowed-tools", Takes::Values},
    {"--disallowedTools", Takes::Values},
    {"--effort", Takes::Value},
    {"--environment", Takes::Value},
    {"--exclude-dynamic-system-prompt-sections", Takes::Nothing},
    {"--fallback-model", Takes::Value},
    {"--file", Takes::Values},
    {"--fork-session", Takes::Nothing},
    {"--forward-subagent-text", Takes::Nothing},
    {"--from-pr", Takes::OptionalValue},
    {"--help", Takes::Nothing},
    {"--ide", Takes::Nothing},
    {"--include-hook-events", Takes::Nothing},
    {"--include-partial-messages", Takes::Nothing},
    {"--input-format", Takes::Value},
    {"--json-schema", Takes::Value},
    {"--max-budget-usd", Takes::Value},
    {"--max-turns", Takes::Value},
    {"--mcp-config", Takes::Values},
    {"--model", Takes::Value},
    {"--name", Takes::Value},
    {"--no-chrome", Takes::Nothing},
    {"--no-session-persistence", Takes::Nothing},
    {"--output-format", Takes::Value},
    {"--permission-mode", Takes::Value},
    {"--permission-prompt-tool", Takes::Value},
    {"--permission-prompts", Takes::Value},
    {"--plugin-dir", Takes::Value},
    {"--plugin-url", Takes::Value},
    {"--print", Takes::Nothing},
    {"--prompt-suggestions", Takes::OptionalValue},
    {"--remote-control", Takes::OptionalValue},
    {"--remote-control-session-name-prefix", Takes::Value},
    {"--replay-user-messages", Takes::Nothing},
    {"--restricted", Takes::Nothing},
    {"--resume", Takes::OptionalValue},
    {"--resume-session-at", Takes::Value},
    {"--safe-mode", Takes::Nothing},
    {"--session-id", Takes::Value},
    {"--setting-sources", Takes::Value},
    {"--settings", Takes::Value},
    {"--strict-mcp-config", Takes::Nothing},
    {"--system-prompt", Takes::Value},
    {"--system-prompt-file", Takes::Value},
    {"--system-prompt-snapshot", Takes::Value},
    {"--teleport", Takes::OptionalValue},
    {"--tmux", Takes::Nothing},
    {"--tools", Takes::Values},
    {"--verbose", Takes::Nothing},
    {"--version", Takes::Nothing},
    {"--worktree", Takes::OptionalValue},
    {"-c", Takes::Nothing},
    {"-d", Takes::OptionalValue},
    {"-h", Takes::Nothing},
    {"-n", Takes::Value},
    {"-p", Takes::Nothing},
    {"-r", Takes::OptionalValue},
    {"-v", Takes::Nothing},
    {"-w", Takes::OptionalValue},
});

// Only the first operand is held against this list. A subcommand missing from it would be taken
// for the start of a prompt, and without_prompt would cut it from the command.
constexpr std::array kClaudeSubcommands = std::to_array<std::string_view>({
    "accept-program", "agents",  "attach",  "auth",    "auto-mode", "config",      "doctor",
    "gateway",        "import",  "install", "kill",    "logs",      "mcp",         "migrate-installer",
    "plugin",         "plugins", "purge",   "respawn", "rm",        "setup-token", "stop",
    "ultrareview",    "update",  "upgrade",
});

// Codex's options (0.177.3), those of its terminal interface and of resume
// and fork alike.
constexpr std::array kCodexOptions = std::to_array<Option>({
    {"--add-dir", Takes::Value},
    {"--all", Takes::Nothing},
    {"--approve-for-me", Takes::Nothing},
    {"--ask-for-approval", Takes::Value},
    {"--cd", Takes::Value},
    {"--cloud", Takes::Nothing},
    {"--config", Takes::Value},
    {"--dangerously-bypass-approvals-and-sandbox", Takes::Nothing},
    {"--dangerously-bypass-hook-trust", Takes::Nothing},
    {"--disable", Takes::Value},
    {"--enable", Takes::Value},
    {"--env", Takes::Value},
    {"--help", Takes::Nothing},
    {"--image", Takes::Values},
    {"--include-non-interactive", Takes::Nothing},
    {"--last", Takes::Nothing},
    {"--local-provider", Takes::Value},
    {"--model", Takes::Value},
    {"--no-alt-screen", Takes::Nothing},
    {"--no-daemon", Takes::Nothing},
    {"--oss", Takes::Nothing},
    {"--profile", Takes::Value},
    {"--remote", Takes::Value},
    {"--remote-auth-token-env", Takes::Value},
    {"--sandbox", Takes::Value},
    {"--search", Takes::Nothing},
    {"--strict-config", Takes::Nothing},
    {"--version", Takes::Nothing},
    {"--worktree", Takes::Nothing},
    {"--yolo", Takes::Nothing},
    {"-C", Takes::Value},
    {"-V", Takes::Nothing},
    {"-a", Takes::Value},
    {"-c", Takes::Value},
    {"-h", Takes::Nothing},
    {"-i", Takes::Values},
    {"-m", Takes::Value},
    {"-p", Takes::Value},
    {"-s", Takes::Value},
});

// resume and fork are listed too, but parse_codex goes on past them, because a prompt can follow.
// At the other words it stops and leaves the command's words alone.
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

// Gemini CLI's options (0.72.0). Its parser gives a text option the next
// word unless that looks like an option, a list option every next word up to
// one that does, and a flag a "true" or "false" that follows it.
constexpr std::array kGeminiOptions = std::to_array<Option>({
    {"--accept-raw-output-risk", Takes::Boolean},
    {"--acp", Takes::Boolean},
    {"--admin-policy", Takes::Values},
    {"--allowed-mcp-server-names", Takes::Values},
    {"--allowed-tools", Takes::Values},
    {"--approval-mode", Takes::OptionalValue},
    {"--debug", Takes::Boolean},
    {"--delete-session", Takes::OptionalValue},
    {"--experimental-acp", Takes::Boolean},
    {"--extensions", Takes::Values},
    {"--help", Takes::Boolean},
    {"--include-directories", Takes::Values},
    {"--list-extensions", Takes::Boolean},
    {"--list-models", Takes::Boolean},
    {"--list-sessions", Takes::Boolean},
    {"--model", Takes::OptionalValue},
    {"--output-format", Takes::OptionalValue},
    {"--policy", Takes::Values},
    {"--prompt", Takes::OptionalValue},
    {"--prompt-interactive", Takes::OptionalValue},
    {"--raw-output", Takes::Boolean},
    {"--resume", Takes::OptionalValue},
    {"--sandbox", Takes::Boolean},
    {"--screen-reader", Takes::Boolean},
    {"--session-file", Takes::OptionalValue},
    {"--session-id", Takes::OptionalValue},
    {"--skip-trust", Takes::Boolean},
    {"--version", Takes::Boolean},
    {"--worktree", Takes::OptionalValue},
    {"--yolo", Takes::Boolean},
    {"-d", Takes::Boolean},
    {"-e", Takes::Values},
    {"-h", Takes::Boolean},
    {"-i", Takes::OptionalValue},
    {"-l", Takes::Boolean},
    {"-m", Takes::OptionalValue},
    {"-o", Takes::OptionalValue},
    {"-p", Takes::OptionalValue},
    {"-r", Takes::OptionalValue},
    {"-s", Takes::Boolean},
    {"-v", Takes::Boolean},
    {"-w", Takes::OptionalValue},
    {"-y", Takes::Boolean},
});

constexpr std::array kGeminiSubcommands = std::to_array<std::string_view>({
    "extension",
    "extensions",
    "gemma",
    "hook",
    "hooks",
    "mcp",
    "models",
    "skill",
    "skills",
});

// Gemini CLI's options whose value is a prompt.
bool gemini_prompt_option(std::string_view name) {
    return name == "-i" || name == "--prompt-interactive" || name == "-p" || name == "--prompt";
}

// The options of "codex exec", by the words that take a value; the flags it
// takes are listed apart.
constexpr std::array kCodexExecValues = std::to_array<std::string_view>({
    "--add-dir", "--cd",      "--config", "--disable",
    "--enable",  "--env",     "--image",  "--local-provider",
    "--model",   "--profile", "--remote", "--remote-auth-token-env",
    "--sandbox", "-C",        "-c",       "-i",
    "-m",        "-p",        "-s",
});
// An option of the terminal interface that is neither here nor in the list above, such as --search
// or --no-alt-screen, is dropped by codex_exec_options.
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

// No answer is different from Takes::Nothing: after a known flag the next plain word is an
// operand, after an unknown option it could be a value and is passed over.
template <std::size_t N>
std::optional<Takes> takes_of(const std::array<Option, N>& table, std::string_view name) {
    auto it = std::find_if(table.begin(), table.end(), [&](const Option& o) { return o.name == name; });
    if (it == table.end()) return std::nullopt;
    return it->takes;
}

// A lone "-" counts as a plain word. "--" does look like an option, so operands_of has to test for
// it first.
bool looks_like_option(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

struct Words {
    // Both lists are in rising order, because the walk only goes forward; the binary searches
    // further down depend on it.
    std::vector<std::size_t> operands;
    // The options the caller asked for and their values, by position.
    std::vector<std::size_t> picked;
    // The position of "--", or the size of the command when there is none.
    std::size_t options_end;
};

// Walks the options and gives the positions of the operands; "--" ends the
// options. An option the table does not know may take the words after it:
// those up to the next option are neither operands nor anything else for
// sure, and stay where they are.
template <std::size_t N>
Words operands_of(const std::vector<std::string>& cmd, const std::array<Option, N>& table,
                  bool (*pick)(std::string_view) = nullptr) {
    Words w{{}, {}, cmd.size()};
    // Word 0 is the program. i also moves over an option's values inside the loop, so they are not
    // looked at again as words of their own.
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
        std::string_view name = option_name(a);
        bool picked = pick && pick(name);
        std::optional<Takes> takes = takes_of(table, name);
        // Stops short of "--", so that an optional value or a list does not swallow the end of the
        // options. Takes::Value does not ask: its next word is taken whatever it looks like.
        auto has_next = [&] { return i + 1 < cmd.size() && cmd[i + 1] != "--"; };
        auto next_is_word = [&] { return has_next() && !looks_like_option(cmd[i + 1]); };
        if (name.size() != a.size()) {
            // The value is in the word itself.
            if (picked) w.picked.push_back(i);
            // Nothing more to take when the value is in the word, as in --model=x. An unknown
            // short word such as -xyz goes on, since it may be a bundle of letters whose last one
            // takes the next word.
            if (takes || a.starts_with("--")) continue;
        }
        // In claude --new a b --print c, with --new not in the table, positions 2 and 3 are passed
        // over and c at 5 becomes an operand.
        if (!takes) {
            while (next_is_word()) ++i;
            continue;
        }
        // Keeps the option's own position while i moves to its last value, so a picked option is
        // recorded together with its values: for -p fix at 1 and 2, both positions.
        std::size_t from = i;
        switch (*takes) {
            case Takes::Nothing: break;
            case Takes::Value:
                if (i + 1 < cmd.size()) ++i;
                break;
            case Takes::OptionalValue:
                if (next_is_word()) ++i;
                break;
            case Takes::Values:
                while (next_is_word()) ++i;
                break;
            case Takes::Boolean:
                // --debug true hi takes "true" as the value; --debug hi leaves hi as an operand.
                if (has_next() && (cmd[i + 1] == "true" || cmd[i + 1] == "false")) ++i;
                break;
        }
        if (picked)
            for (std::size_t j = from; j <= i; ++j) w.picked.push_back(j);
    }
    return w;
}

Parsed parse_claude(const std::vector<std::string>& cmd) {
    Words w = operands_of(cmd, kClaudeOptions);
    Parsed p;
    p.options_end = w.options_end;
    // After "--" a word is not a subcommand even if spelled like one: claude -- mcp has the prompt
    // "mcp". With a subcommand the prompt stays empty, so without_prompt leaves that command
    // unchanged.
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
        // How many operands come before the prompt. In codex resume ID fix they are at 1, 2 and 3
        // and two are skipped, leaving 3. In codex resume --last fix they are at 1 and 3 and one
        // is skipped, again leaving 3.
        first = last ? 1 : 2;
    }
    p.interactive = true;
    // Without this test the start could lie past the end: resume alone has one operand while first
    // is 2. The prompt is then empty.
    if (w.operands.size() > first)
        p.prompt.assign(w.operands.begin() + static_cast<std::ptrdiff_t>(first), w.operands.end());
    return p;
}

Parsed parse_gemini(const std::vector<std::string>& cmd) {
    Words w = operands_of(cmd, kGeminiOptions, gemini_prompt_option);
    Parsed p;
    p.options_end = w.options_end;
    if (!w.operands.empty() && w.operands.front() < w.options_end && listed(kGeminiSubcommands, cmd[w.operands[0]])) {
        p.subcommand = cmd[w.operands[0]];
        return p;
    }
    p.interactive = true;
    // The prompt given to an option goes, the option with it, as the words
    // do: both start the first turn.
    p.prompt = std::move(w.operands);
    // The two lists can interleave: gemini -i plan fix has the operand 3 and the picked 1 and 2,
    // joined as 3, 1, 2. Sorting restores the rising order that the binary search in
    // without_prompt needs.
    p.prompt.insert(p.prompt.end(), w.picked.begin(), w.picked.end());
    std::sort(p.prompt.begin(), p.prompt.end());
    return p;
}

}  // namespace

// Gives the part of a word to look up in a table: --model=x gives --model and -mx gives -m. A word
// that is no option comes back whole, as does a long option without "=", where find returns npos.
std::string_view option_name(std::string_view word) {
    if (!looks_like_option(word)) return word;
    if (word.starts_with("--")) return word.substr(0, word.find('='));
    return word.substr(0, std::min<std::size_t>(word.size(), 2));
}

Parsed parse(AgentKind kind, const std::vector<std::string>& cmd) {
    if (kind == AgentKind::Claude) return parse_claude(cmd);
    if (kind == AgentKind::Codex) return parse_codex(cmd);
    if (kind == AgentKind::Gemini) return parse_gemini(cmd);
    // For another kind of agent there is no prompt and no subcommand, and the options reach to the
    // end. without_prompt then returns the command as it is and launch_options adds nothing.
    return Parsed{{}, std::nullopt, false, cmd.size()};
}

std::vector<std::string> without_prompt(AgentKind kind, const std::vector<std::string>& cmd) {
    Parsed p = parse(kind, cmd);
    if (p.prompt.empty()) return cmd;
    auto in_prompt = [&](std::size_t i) { return std::binary_search(p.prompt.begin(), p.prompt.end(), i); };
    // A "--" that only leads in the prompt goes with it.
    bool only_prompt_follows = p.options_end < cmd.size();
    // The "--" has to stay if a word after it stays. claude --print -- fix becomes claude --print,
    // but codex resume -- ID fix becomes codex resume -- ID, because ID is not part of the prompt.
    for (std::size_t i = p.options_end + 1; i < cmd.size() && only_prompt_follows; ++i)
        only_prompt_follows = in_prompt(i);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < cmd.size(); ++i)
        if (!in_prompt(i) && !(i == p.options_end && only_prompt_follows)) out.push_back(cmd[i]);
    return out;
}

TakenSettings take_claude_settings(const std::vector<std::string>& cmd) {
    Words w = operands_of(cmd, kClaudeOptions, [](std::string_view name) { return name == "--settings"; });
    TakenSettings out;
    for (std::size_t i = 0; i < cmd.size(); ++i) {
        if (!std::binary_search(w.picked.begin(), w.picked.end(), i)) {
            out.cmd.push_back(cmd[i]);
            continue;
        }
        const std::string& a = cmd[i];
        // A picked word longer than the bare name holds its value after the first "=". Otherwise
        // the value is the next picked word; a --settings at the very end has none and is just
        // left out.
        if (a.size() > std::string_view("--settings").size())
            out.values.push_back(a.substr(a.find('=') + 1));
        else if (i + 1 < cmd.size() && std::binary_search(w.picked.begin(), w.picked.end(), i + 1))
            out.values.push_back(cmd[++i]);
    }
    return out;
}

// Turns options of the terminal interface into options for codex exec. args starts directly with
// the options, with no program name in front. Plain words that belong to no option are left out,
// and so are options the table does not know.
std::vector<std::string> codex_exec_options(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        bool long_form = a.starts_with("--");
        std::size_t eq = long_form ? a.find('=') : std::string_view::npos;
        std::string_view name = long_form ? a.substr(0, eq) : a.substr(0, std::min<std::size_t>(a.size(), 2));
        bool carries_value = long_form ? eq != std::string_view::npos : a.size() > 2;
        auto take_next = [&] { return i + 1 < args.size() ? std::optional<std::string>(args[++i]) : std::nullopt; };
        // The approval setting reaches exec as a config override: both -a never and
        // --ask-for-approval=never become -c approval_policy="never", quotes included. With a
        // missing or empty value nothing is written.
        if (name == "-a" || name == "--ask-for-approval") {
            std::optional<std::string> value;
            if (carries_value)
                value = std::string(a.substr(long_form ? eq + 1 : 2));
            else
                value = take_next();
            if (value && !value->empty()) out.insert(out.end(), {"-c", "approval_policy=\"" + *value + "\""});
            continue;
        }
        Takes takes = takes_of(kCodexOptions, name).value_or(Takes::Nothing);
        // A flag with "=" and a text attached is not passed on, while an option that takes a value
        // passes in either form.
        bool exec_takes = listed(kCodexExecValues, name) || (listed(kCodexExecFlags, name) && !carries_value);
        if (exec_takes) out.push_back(args[i]);
        if (carries_value) continue;
        // The option's values go with it, into exec's command or out of it.
        if (takes == Takes::Value) {
            if (auto v = take_next(); v && exec_takes) out.push_back(*v);
        } else if (takes == Takes::Values) {
            // --image a.png b.png --oss copies both files and stops at --oss, which the outer loop
            // then reads.
            while (i + 1 < args.size() && !looks_like_option(args[i + 1])) {
                ++i;
                if (exec_takes) out.push_back(args[i]);
            }
        }
    }
    return out;
}

// Runs the program with --help and looks for option anywhere in what it prints. A program that
// cannot be found, examined or run in time counts as not offering it.
bool program_offers(const std::string& program, const std::string& option, const env::ChildEnv& env) {
    auto path = process::find_program(program, env.get("PATH"));
    if (!path) return false;
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) return false;
    // The program's file as it is now: a new version is asked again.
    using Key = std::tuple<std::string, std::string, dev_t, ino_t, off_t, std::int64_t, std::int64_t>;
    // A replaced file differs in device, inode, size or modification time, so the answer stored
    // for the old one no longer matches.
    Key key{*path, option, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    // Shared by all callers for the life of the process, so known is touched only under this lock.
    static std::mutex mutex;
    static std::map<Key, bool> known;
    {
        // Held for the lookup only, not while the program runs, which is allowed 15 seconds. Two
        // callers may therefore ask at the same time; they store under the same key.
        std::lock_guard lock(mutex);
        if (auto it = known.find(key); it != known.end()) return it->second;
    }
    process::SpawnOptions o;
    o.argv = {*path, "--help"};
    o.env = env;
    // Some programs print their help on stderr; this way it is searched as well.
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
    // The test for an empty command also protects cmd.front() below.
    if (kind != AgentKind::Codex || cmd.empty()) return {};
    Parsed p = parse(kind, cmd);
    if (!p.interactive) return {};
    // Only words before "--" can be options. If the caller already chose --no-daemon or a remote,
    // nothing is added.
    for (std::size_t i = 1; i < p.options_end; ++i) {
        std::string_view a = cmd[i];
        if (a == "--no-daemon" || a == "--remote" || a.starts_with("--remote=")) return {};
    }
    // Comes last because it may have to start the program, which the tests above can spare.
    if (!program_offers(cmd.front(), "--no-daemon", env)) return {};
    return {"--no-daemon"};
}

}  // namespace vk::session::agent_cli
