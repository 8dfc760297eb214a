#pragma once

#include <optional>
#include <string>

#include "base/result.h"

namespace vk::accounts {

// Claude Code moves a session to another conversation on /clear, /resume and
// the like, and tells its session-start hook the new one. The hook (this
// server again, `--claude-session-start <file>`) writes the conversation id
// into a small file of the session's own, which the server reads.

// The folder of those files: "agent-conversations" beside the sessions file
// (VELKARO_SESSIONS_FILE), else ~/.velkaro/agent-conversations.
std::string conversation_notes_root();
// The file of one session (by the session's id).
std::string conversation_note_path(const std::string& session_id);

// The settings document handed to a session's Claude Code: `base` (the
// account's status line, say; a JSON object) with a session-start hook that
// notes each conversation the session moves to.
Result<std::string> claude_settings_with_session_hook(const std::optional<std::string>& base,
                                                      const std::string& session_id);

// The settings a user gives Claude Code with "--settings": a JSON object, or
// the file that holds one (a relative path from `cwd`, where Claude Code
// runs). A file is read up to 1 MiB; what cannot be read or is no JSON
// object fails with a text that says which.
Result<std::string> read_user_claude_settings(const std::string& value, const std::string& cwd);

// Claude Code reads only the last "--settings" it is given, so what the
// server adds and what the user gave go in one document: the user's (a JSON
// object) with the server's (`own`, a JSON object) over it, key by key; the
// hooks of an event both name run both, the user's first.
Result<std::string> merge_claude_settings(const std::string& user, const std::string& own);

// The settings document of a session whose Claude Code also gets the user's
// own, which may hold keys and tokens ("env", "apiKeyHelper"): a command line
// is anyone's to read, so it goes to Claude Code as a file only the server's
// user can open. The files are in "claude-settings" beside the conversation
// notes (a folder of mode 0700), one of mode 0600 per session, by its id.
std::string claude_settings_root();
std::string claude_settings_path(const std::string& session_id);
// Writes the session's file anew (atomically); gives its path.
Result<std::string> write_claude_settings_file(const std::string& session_id, const std::string& doc);
void forget_claude_settings_file(const std::string& session_id);

// Hook mode: reads one JSON document from input_fd (bounded in size and
// time) and writes its "session_id", when that is a UUID, into the file.
// Prints nothing: Claude Code hands a session-start hook's output to the model.
Status record_claude_session_start(const std::string& file, int input_fd = 0);

// The conversation a session's file names, if it names one.
std::optional<std::string> noted_conversation(const std::string& session_id);
void forget_conversation_note(const std::string& session_id);

}  // namespace vk::accounts
