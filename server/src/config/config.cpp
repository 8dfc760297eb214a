/*
 * Turns the command line and environment into a Config, or into an exit status with text to print.
 * One option table drives the help, the recognised names and the environment fallbacks. Parsing
 * first gathers name and value pairs, command line before environment, and then converts them into
 * fields, so both sources meet the same checks. parse_config does not print or exit itself;
 * Config::parse does that for the running program. The token and shell are settled later, when
 * their resolved_ methods are called.
 */
#include "config/config.h"

#include <cstdlib>
#include <iostream>
#include <set>

#include "base/env.h"
#include "base/uuid.h"

namespace vk {
namespace {

// One row per option. A row alone gives help and recognition, but its value reaches Config only
// through a branch in parse_config. default_text is just printed: changing it does not change the
// value Config starts with.
struct OptionSpec {
    const char* name;
    const char* value_name;  // nullptr for a flag
    const char* env;         // nullptr when none
    const char* default_text;
    const char* short_help;
    const char* long_help;  // nullptr when none
};

const OptionSpec kOptions[] = {
    {"--bind", "BIND", nullptr, "127.0.0.1:8787",
     "待ち受けアドレス。既定は loopback のみ（Tailscale 等のトンネル前提）", nullptr},
    {"--token", "TOKEN", "VELKARO_TOKEN", nullptr, "認証トークン。未指定なら起動時に生成して表示する", nullptr},
    {"--no-restore", nullptr, nullptr, nullptr, "起動時に、前回のセッションを立て直さない。",
     "既定では立て直す。エージェントは resume で会話ごと戻る。 立て直したくないとき（壊れた状態から抜けたいとき）に使う。"},
    {"--shell", "SHELL", nullptr, nullptr, "既定のシェル。未指定なら $SHELL", nullptr},
    {"--max-sessions", "MAX_SESSIONS", nullptr, "32", "同時セッション数の上限", nullptr},
    {"--scrollback-bytes", "SCROLLBACK_BYTES", nullptr, "262144", "セッションごとの再接続リプレイ用バッファ（バイト）",
     nullptr},
    {"--grid-mode", "GRID_MODE", "VELKARO_GRID_MODE", "lazy", "サーバー側ターミナルエミュレーションの動作。",
     "off   \u2014 端末を一切作らない。生バイトだけを流す従来の挙動 lazy  \u2014 初回の grid attach 時にリングを再生して構築する（既定）。 "
     "一度も grid で見ないセッションのコストがゼロになる eager \u2014 セッション生成時に構築する"},
    {"--grid-history-lines", "GRID_HISTORY_LINES", "VELKARO_GRID_HISTORY_LINES", "2000",
     "グリッドが保持するスクロールバック行数。",
     "Cell は 24 バイトなので、174 桁なら 1 行あたり約 4.2 KB。 2000 行で 8.6 MB/セッション、32 セッションで 275 MB になる。 "
     "5000 行（xterm 相当）にすると 674 MB で、サーバーの常駐メモリが 6 MB という前提を壊すため既定は 2000 に抑えている。"},
    {"--grid-memory-budget", "GRID_MEMORY_BUDGET", "VELKARO_GRID_MEMORY_BUDGET", "134217728",
     "グリッドが使ってよいメモリの上限（バイト）。",
     "超えたら新規の grid 生成を拒否し、クライアントは生バイトへ降格する。 既存の grid は、最後に attach されてから最も古いものから破棄する "
     "（リングは残るので、次に必要になればまた再生できる）。"},
};

const char* kUsage = "Usage: velkaro-server [OPTIONS]";

// Both forms list the same options; the long one adds long_help where a row has it. The values of
// --grid-mode are written here by hand and must match parse_grid_mode.
std::string help_text(bool long_form) {
    std::string out = "高速なエージェント開発環境のサーバー\n\n";
    out += kUsage;
    out += "\n\nOptions:\n";
    for (const auto& o : kOptions) {
        out += "      ";
        out += o.name;
        if (o.value_name) {
            out += " <";
            out += o.value_name;
            out += ">";
        }
        out += "\n          ";
        out += o.short_help;
        if (long_form && o.long_help) {
            out += "\n\n          ";
            out += o.long_help;
        }
        if (std::string(o.name) == "--grid-mode") out += "\n\n          [possible values: off, lazy, eager]";
        if (o.default_text) {
            out += "\n          [default: ";
            out += o.default_text;
            out += "]";
        }
        if (o.env) {
            out += "\n          [env: ";
            out += o.env;
            out += "=]";
        }
        out += "\n";
    }
    // -h and --help are not in the table, so they are described here and matched by hand in
    // parse_config.
    out += "  -h, --help\n          Print help";
    out += long_form ? " (see a summary with '-h')\n" : " (see more with '--help')\n";
    return out;
}

// Status 2 and text for standard error only, where help exits with 0 and uses standard output.
ParseExit reject(const std::string& message) {
    return {2, "", "error: " + message + "\n\n" + kUsage + "\n\nFor more information, try '--help'.\n"};
}

// Accepts one leading "+" and then digits only; an empty text, "+" alone and "-1" are refused.
std::optional<std::uint64_t> parse_u64(const std::string& s) {
    std::string_view v = s;
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    std::uint64_t out = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        unsigned d = static_cast<unsigned>(c - '0');
        // Tested before multiplying, as unsigned arithmetic would wrap silently. With out at
        // 1844674407370955161, a next digit of 5 gives exactly UINT64_MAX and passes, while for 6
        // the bound drops to 1844674407370955160 and the number is refused.
        if (out > (UINT64_MAX - d) / 10) return std::nullopt;
        out = out * 10 + d;
    }
    return out;
}

std::optional<GridMode> parse_grid_mode(const std::string& s) {
    if (s == "off") return GridMode::Off;
    if (s == "lazy") return GridMode::Lazy;
    if (s == "eager") return GridMode::Eager;
    return std::nullopt;
}

}  // namespace

// Names, repeats and missing values are refused while the arguments are read, but numbers and
// modes only afterwards. So "--max-sessions x -h" still prints help, whereas an unknown argument
// before -h is refused first. The environment comes in through a function, so a caller can supply
// its own.
std::variant<Config, ParseExit> parse_config(const std::vector<std::string>& args, const EnvLookup& env) {
    Config c;
    std::set<std::string> seen;
    std::vector<std::pair<std::string, std::string>> values;  // option name, value
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h") return ParseExit{0, help_text(false), ""};
        if (a == "--help") return ParseExit{0, help_text(true), ""};
        std::string name = a, value;
        bool inline_value = false;
        if (a.starts_with("--")) {
            // Splits at the first "=" only, so "--token=a=b" gives the value "a=b". "--token="
            // counts as a given, empty value and does not take the next argument.
            if (auto eq = a.find('='); eq != std::string::npos) {
                name = a.substr(0, eq);
                value = a.substr(eq + 1);
                inline_value = true;
            }
        }
        const OptionSpec* option = nullptr;
        for (const auto& o : kOptions)
            if (name == o.name) option = &o;
        if (!option) return reject("unexpected argument '" + a + "' found");
        std::string label = std::string(option->name) + (option->value_name ? std::string(" <") + option->value_name + ">" : "");
        // Repeats are refused even when the values agree. The same set later tells which options
        // the environment may still fill.
        if (!seen.insert(option->name).second)
            return reject("the argument '" + label + "' cannot be used multiple times");
        if (!option->value_name) {
            if (inline_value) return reject("unexpected value '" + value + "' for '" + label + "' found");
            // A flag's empty value is a placeholder: the entry's presence is what turns the flag
            // on below.
            values.emplace_back(option->name, "");
            continue;
        }
        if (!inline_value) {
            if (i + 1 >= args.size()) return reject("a value is required for '" + label + "' but none was supplied");
            // The next argument is taken whatever it looks like and skipped by the loop, so in
            // "--shell -h" the "-h" is the shell and prints no help.
            value = args[++i];
        }
        values.emplace_back(option->name, value);
    }
    // Environment fallbacks, validated exactly like the command line.
    for (const auto& o : kOptions) {
        // An option given on the command line hides its variable altogether, so a bad value in
        // that variable is not even reported.
        if (!o.env || seen.count(o.name)) continue;
        if (auto v = env(o.env)) values.emplace_back(o.name, *v);
    }
    // An option appears here at most once, so the order decides only which bad value is reported
    // first.
    for (const auto& entry : values) {
        // Named, not bound: the lambda below captures them, which clang 14
        // refuses for structured bindings.
        const std::string& name = entry.first;
        const std::string& value = entry.second;
        std::string label;
        for (const auto& o : kOptions)
            if (name == o.name) label = std::string(o.name) + (o.value_name ? std::string(" <") + o.value_name + ">" : "");
        // Returns nothing on success, and on failure the refusal, leaving the field as it was.
        auto number = [&](std::uint64_t& field) -> std::optional<ParseExit> {
            auto n = parse_u64(value);
            if (!n) return reject("invalid value '" + value + "' for '" + label + "': invalid digit found in string");
            field = *n;
            return std::nullopt;
        };
        std::optional<ParseExit> bad;
        if (name == "--bind") c.bind = value;
        else if (name == "--token") c.token = value;
        else if (name == "--no-restore") c.no_restore = true;
        else if (name == "--shell") c.shell = value;
        else if (name == "--max-sessions") bad = number(c.max_sessions);
        else if (name == "--scrollback-bytes") bad = number(c.scrollback_bytes);
        else if (name == "--grid-history-lines") bad = number(c.grid_history_lines);
        else if (name == "--grid-memory-budget") bad = number(c.grid_memory_budget);
        else if (name == "--grid-mode") {
            auto m = parse_grid_mode(value);
            if (!m)
                bad = reject("invalid value '" + value + "' for '" + label + "'\n  [possible values: off, lazy, eager]");
            else
                c.grid_mode = *m;
        }
        if (bad) return *bad;
    }
    return c;
}

// Ends the process for help as well as for errors, so a return means the result holds a Config and
// the std::get below cannot throw.
Config Config::parse(const std::vector<std::string>& args) {
    auto r = parse_config(args, [](const char* name) { return env::get(name); });
    if (auto* exit = std::get_if<ParseExit>(&r)) {
        std::cout << exit->out << std::flush;
        std::cerr << exit->err << std::flush;
        std::exit(exit->status);
    }
    return std::get<Config>(std::move(r));
}

// An empty token counts as unset, so a blank VELKARO_TOKEN still leads to a generated one. The
// flag in the result is true when the token was made here. Without a configured token each call
// makes a different one, so the caller must keep the first result.
Config::Token Config::resolved_token() const {
    if (token && !token->empty()) return {*token, false};
    return {Uuid::random().simple() + Uuid::random().simple(), true};
}

// The configured shell wins over SHELL, and the fixed path is used when neither is set.
std::string Config::resolved_shell() const {
    if (shell) return *shell;
    if (auto s = env::get("SHELL")) return *s;
    return "/bin/zsh";
}

}  // namespace vk
