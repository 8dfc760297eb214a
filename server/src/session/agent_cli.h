#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/env.h"
#include "session/store.h"

namespace vk::session::agent_cli {

// An agent's command line read the way the agent reads it: which words are
// options with their values, which are the prompt the program starts with,
// and whether it starts the program's own terminal interface.
struct Parsed {
    // Positions (in the whole command line) of the starting prompt's words.
    std::vector<std::size_t> prompt;
    // The subcommand the first operand names, when it names one.
    std::optional<std::string> subcommand;
    // The terminal interface: no subcommand, or Codex's resume and fork.
    bool interactive = false;
    // Where the options end: the position of a "--" that ends them, else the
    // length of the command line. Options added later go before it.
    std::size_t options_end = 0;
};

// Claude Code's, Codex's and Gemini CLI's command lines as their pinned
// versions parse them; any other program gives an empty result. The words
// after an option the tables do not know (a newer release's) may be its
// values: they are never taken for the prompt.
Parsed parse(AgentKind kind, const std::vector<std::string>& cmd);

// The option a word names, without a value it carries ("--model=x", "-mx");
// a word that is no option, whole.
std::string_view option_name(std::string_view word);

// The command line without its starting prompt: what may run again when the
// conversation it started goes on. Other programs are left as they are.
std::vector<std::string> without_prompt(AgentKind kind, const std::vector<std::string>& cmd);

// Claude Code's command line without its "--settings" options (each with
// its value), and the values they gave, in order; a "--settings" within the
// prompt stays. Claude Code reads only the last one.
struct TakenSettings {
    std::vector<std::string> cmd;
    std::vector<std::string> values;
};
TakenSettings take_claude_settings(const std::vector<std::string>& cmd);

// Of a Codex terminal session's own arguments (program and prompt already
// taken off), those "codex exec" takes: the terminal interface's approval
// option becomes the matching configuration override, and options that only
// the terminal interface knows are left out.
std::vector<std::string> codex_exec_options(const std::vector<std::string>& args);

// Options the server adds when it starts an agent (never recorded, never
// shown): Codex's terminal interface runs without the shared background
// server, so that everything it starts lives and ends with its session and
// the conversation file it writes is its own; only when the program knows
// the option and the command does not pick a server itself.
std::vector<std::string> launch_options(AgentKind kind, const std::vector<std::string>& cmd, const env::ChildEnv& env);

// Whether the program's help lists the option; asked once per program file
// (path, size and time of change), at most a few seconds.
bool program_offers(const std::string& program, const std::string& option, const env::ChildEnv& env);

}  // namespace vk::session::agent_cli
