#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/registry.h"
#include "session/store.h"

namespace vk::session::restore {

// Claude Code, Codex or Gemini CLI by the program's file name, exactly;
// anything else is Other.
AgentKind kind_of(const std::vector<std::string>& cmd);

// Gives a Claude Code or Gemini CLI command that names no conversation a
// fresh "--session-id" (Claude Code's "--continue" goes on in a copy under
// it); the new id, or nothing when the command is unchanged.
std::optional<std::string> prepare(std::vector<std::string>& cmd);

// The conversation id a command line already names, or nothing.
std::optional<std::string> conversation_id_in(const std::vector<std::string>& cmd);

// The agent's configuration folder: the account's folder when there is one,
// else the one the agent's own variable names (CLAUDE_CONFIG_DIR,
// CODEX_HOME), else ".claude" or ".codex" under HOME. Nothing without HOME,
// for a bad account id or for other programs.
std::optional<std::string> config_folder(AgentKind kind, const std::optional<std::string>& account_id);

// Whether the agent's own file of that conversation exists in its
// configuration folder.
bool resume_available_for(AgentKind kind, const std::string& conversation_id,
                          const std::optional<std::string>& account_id);

// The command without its starting prompt and without what names, continues
// or picks a conversation: what starts the session's agent afresh.
std::vector<std::string> without_conversation(const std::vector<std::string>& cmd);

// The command that continues the conversation. Whatever the command named
// before is taken out, so it carries exactly one conversation, and so is the
// prompt the session started with: it was sent once.
std::vector<std::string> resume_command(const std::vector<std::string>& cmd, const std::string& conversation_id);

// The ".jsonl" files within `depth` folder levels.
std::vector<std::string> walk_jsonl(const std::string& folder, int depth);
// Whether a file within `depth` levels has a name that passes the test.
bool walk_matching(const std::string& folder, int depth, const std::function<bool(std::string_view)>& test);

// RFC 3339 date and time with its offset, in milliseconds since the epoch;
// nothing for other texts and for times before 1970.
std::optional<std::uint64_t> parse_rfc3339_ms(std::string_view text);

// Records a just-created session and saves the store; a Codex session's
// conversation is followed from then on (codex::follow). Gives the save's
// result: a failed save is logged, and the record stays in memory for the
// next save to write.
Status on_created(const std::shared_ptr<SharedSessionStore>& store, const std::string& path,
                  const std::shared_ptr<PtySession>& session, const std::vector<std::string>& cmd,
                  const std::optional<std::string>& agent_session_id);

// Starts the session a client asked for and records it: a command that names
// no conversation gets one where the agent takes it (prepare), the record is
// saved before the caller sends any output, and for a Codex session the
// search for its conversation starts (on_created). Blocking: spawn and save.
// A session whose record could not be saved still runs; `saved`, when
// given, gets the save's result.
Result<std::shared_ptr<PtySession>> create_recorded(SessionRegistry& registry,
                                                    const std::shared_ptr<SharedSessionStore>& store,
                                                    const std::string& path, CreateParams params,
                                                    Status* saved = nullptr);

// Stops a session for good: its record leaves the file first, so that a
// crash right after the kill cannot bring it back (and take the place of a
// session that still runs). Gives whether a session had that id. Blocking.
bool kill_recorded(SessionRegistry& registry, SharedSessionStore& store, const std::string& path, const SessionId& id);

// Re-creates the recorded sessions, resuming their conversations where the
// agent still has them; gives how many came back. The caller saves the store.
// A prompt a session started with is never sent again.
std::size_t restore(SessionRegistry& registry, SessionStore& store);

// Follows the conversations of the re-created Codex sessions, once the
// store is shared.
void follow_restored(SessionRegistry& registry, const std::shared_ptr<SharedSessionStore>& store,
                     const std::string& path);

}  // namespace vk::session::restore
