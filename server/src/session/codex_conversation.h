#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/store.h"

namespace vk::session {
class PtySession;
}

namespace vk::session::codex {

// The program and every process it started that still descends from it,
// the program first; at most a few thousand.
std::vector<pid_t> process_tree(pid_t root);

// The Codex conversation files (rollout-*.jsonl under `sessions_root`) that
// the processes hold open.
std::vector<std::string> held_conversation_files(const std::vector<pid_t>& pids, const std::string& sessions_root);

// The conversation a Codex started in the terminal is in: of the files its
// processes hold, the newest one the user began (a subagent's are not). A
// file some other Codex holds is never taken, whatever folder it names.
std::optional<std::string> current_conversation(pid_t program, const std::string& sessions_root);

// Follows the conversation of a running session until it ends: `look`,
// given the program's process id, names the conversation it is in now (or
// nothing yet); each new one is recorded as the session's agent
// conversation. Asked at growing intervals of up to a few seconds.
void follow_with(const std::shared_ptr<PtySession>& session, std::shared_ptr<SharedSessionStore> store,
                 std::string path, std::function<std::optional<std::string>(pid_t)> look);

// Follows the conversation of a running Codex session until the session
// ends, and records it (and each one it moves on to) as the session's
// agent conversation. The first prompt may come at any time after the start:
// it is looked for at growing intervals of up to a few seconds.
void follow(const std::shared_ptr<PtySession>& session, const std::string& sessions_root,
            std::shared_ptr<SharedSessionStore> store, std::string path);

}  // namespace vk::session::codex
