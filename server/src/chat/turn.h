#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "chat/chat_logs.h"
#include "chat/chat_message.h"
#include "chat/turn_locks.h"
#include "messages/messages.h"
#include "session/registry.h"
#include "session/restore.h"
#include "session/store.h"

namespace vk::chat {

using session::AgentKind;

// The body of POST /chat.
struct ChatRequest {
    std::string session_id;
    std::string text;
};

// What a turn takes of the shared state.
struct TurnState {
    std::shared_ptr<session::SessionRegistry> registry;
    std::shared_ptr<session::SharedSessionStore> session_store;
    std::shared_ptr<const std::string> sessions_path;
    std::shared_ptr<ChatLogs> chat_logs;
    std::shared_ptr<ChatLocks> chat_locks;
};

// A turn that ran: the agent's messages (at least one) and the conversation
// it used, empty when it has none.
struct TurnAnswer {
    std::vector<ChatMessage> messages;
    std::string conversation_id;
    // The turn ran but its log or record could not be saved, so a restart
    // loses it: why, in the request's language.
    std::optional<std::string> save_error = std::nullopt;
};

// Why a turn gave no answer; the text is the user's, in the request's language.
struct TurnRefusal {
    enum class Kind {
        EmptyText,        // nothing left of the text after trimming
        UnknownSession,   // no listed session has the id
        LoginShell,       // the session's command has no words
        NotChattable,     // neither Claude Code nor Codex
        AccountUnusable,  // the account's environment cannot be made
        StartFailed,      // the agent could not be started
        TimedOut,         // no end within the time limit
    };
    Kind kind;
    std::string text;
};

using TurnResult = std::variant<TurnAnswer, TurnRefusal>;

// One chat turn: runs the session's agent once as a one-shot call with the
// prompt, logs the prompt and the agent's messages and records the agent's
// conversation id. A refusal changes nothing.
TurnResult run_chat_turn(const TurnState& state, Lang lang, const ChatRequest& request);
// The same turn once its session is found; the prompt is trimmed and not empty.
TurnResult run_turn_for(const TurnState& state, Lang lang, const std::string& session_id, const std::string& prompt,
                        const session::SessionSummary& session);

// The agent program and its arguments for one turn.
struct AgentCommand {
    std::string program;
    std::vector<std::string> args;
};

// Whether the agent's own conversation files for the id exist.
using ResumeCheck =
    std::function<bool(AgentKind kind, const std::string& conversation_id, const std::optional<std::string>& account)>;

// The one-shot command for the session's command words (first = program): the
// session's own options are kept, the ones that pick a conversation or a mode
// are replaced by the turn's own, the prompt the session started with is left
// out, and the turn's prompt comes last. A Claude Code chat conversation that
// does not exist yet starts as a branch of `fork_from` (the terminal's
// conversation) when that one exists.
std::variant<AgentCommand, TurnRefusal> build_command_for(
    AgentKind kind, const std::string& program, const std::vector<std::string>& words,
    const std::string& conversation_id, const std::string& prompt, Lang lang,
    const std::optional<std::string>& account_id,
    const ResumeCheck& resume_available = session::restore::resume_available_for,
    const std::optional<std::string>& fork_from = std::nullopt);

// Chat turns continue a conversation of their own (the terminal's agent would
// otherwise write into the same one and branch it); other kinds the session's.
std::optional<std::string> conversation_id_for(AgentKind kind, const std::optional<std::string>& agent_session_id,
                                               const std::optional<std::string>& chat_session_id);
std::string new_uuid();
// The words of a text split at every run of Unicode white space; no quoting.
std::vector<std::string> shell_split(std::string_view text);
ChatMessage error_message(AgentKind kind, const std::string& failure, Lang lang);
// Why a run that made no message failed, in words for the user.
std::string turn_failure_text(std::string_view err, std::optional<int> exit_code, std::string_view out, Lang lang);
// The standard error lines worth showing: no blank lines, no timestamped log
// lines, no stdin notice.
std::string meaningful_stderr(std::string_view err);

// 600 seconds; VELKARO_CHAT_TURN_TIMEOUT_MS (read once) can only shorten it,
// so tests need not wait ten minutes for a silent agent.
std::chrono::milliseconds turn_timeout();
std::chrono::milliseconds turn_timeout_from(const std::optional<std::string>& milliseconds);

}  // namespace vk::chat
