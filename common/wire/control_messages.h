#pragma once

// The names of the WebSocket control messages: each is one JSON object in one
// text message, tagged by its key "type". Both ends take the tags, the keys of
// their fields and the fixed values some fields carry from here.

#include <array>
#include <cstdint>
#include <string_view>

namespace vk::wire {

// The tags of the messages a client sends, in the order the server lists them
// when it refuses an unknown one.
namespace client_type {
inline constexpr std::string_view kCreate = "create";
inline constexpr std::string_view kAttach = "attach";
inline constexpr std::string_view kScrollbackRequest = "scrollback_request";
inline constexpr std::string_view kSearch = "search";
inline constexpr std::string_view kCopyRange = "copy_range";
inline constexpr std::string_view kDetach = "detach";
inline constexpr std::string_view kResize = "resize";
inline constexpr std::string_view kKill = "kill";
inline constexpr std::string_view kPing = "ping";

inline constexpr std::array<std::string_view, 9> kAll = {
    kCreate, kAttach, kScrollbackRequest, kSearch, kCopyRange, kDetach, kResize, kKill, kPing};
}  // namespace client_type

// The tags of the messages the server sends.
namespace server_type {
inline constexpr std::string_view kWelcome = "welcome";
inline constexpr std::string_view kAttached = "attached";
inline constexpr std::string_view kResync = "resync";
inline constexpr std::string_view kExit = "exit";
inline constexpr std::string_view kPong = "pong";
inline constexpr std::string_view kClipboard = "clipboard";
inline constexpr std::string_view kClipboardData = "clipboard_data";
inline constexpr std::string_view kSearchResult = "search_result";
inline constexpr std::string_view kTitle = "title";
inline constexpr std::string_view kBell = "bell";
inline constexpr std::string_view kError = "error";
// Something the user should know that did not stop the request: the request
// was answered as usual before it. Fields `code` and `message`.
inline constexpr std::string_view kNotice = "notice";
}  // namespace server_type

// The keys of the fields, in both directions; several messages share one.
namespace field {
inline constexpr std::string_view kType = "type";
// client to server
inline constexpr std::string_view kAccountId = "account_id";
inline constexpr std::string_view kCols = "cols";
inline constexpr std::string_view kRows = "rows";
inline constexpr std::string_view kCwd = "cwd";
inline constexpr std::string_view kCmd = "cmd";
inline constexpr std::string_view kName = "name";
inline constexpr std::string_view kMode = "mode";
// true: the grid attachment may send scrolled-rows frames
inline constexpr std::string_view kGridScroll = "grid_scroll";
inline constexpr std::string_view kSessionId = "session_id";
inline constexpr std::string_view kSinceSeq = "since_seq";
inline constexpr std::string_view kFromLine = "from_line";
inline constexpr std::string_view kLines = "lines";
inline constexpr std::string_view kQuery = "query";
inline constexpr std::string_view kDirection = "direction";
inline constexpr std::string_view kStartLine = "start_line";
inline constexpr std::string_view kStartCol = "start_col";
inline constexpr std::string_view kEndLine = "end_line";
inline constexpr std::string_view kEndCol = "end_col";
inline constexpr std::string_view kTs = "ts";
// server to client
inline constexpr std::string_view kProtocol = "protocol";
inline constexpr std::string_view kServer = "server";
inline constexpr std::string_view kFeatures = "features";
inline constexpr std::string_view kSeq = "seq";
inline constexpr std::string_view kTruncated = "truncated";
inline constexpr std::string_view kReplayBytes = "replay_bytes";
inline constexpr std::string_view kStatus = "status";
inline constexpr std::string_view kGridEpoch = "grid_epoch";
inline constexpr std::string_view kHistoryLines = "history_lines";
inline constexpr std::string_view kFromSeq = "from_seq";
inline constexpr std::string_view kCode = "code";
inline constexpr std::string_view kSignal = "signal";
inline constexpr std::string_view kKind = "kind";
inline constexpr std::string_view kText = "text";
inline constexpr std::string_view kMatches = "matches";
inline constexpr std::string_view kComplete = "complete";
inline constexpr std::string_view kTitle = "title";
inline constexpr std::string_view kMessage = "message";
}  // namespace field

// The codes of `error` messages.
namespace error_code {
inline constexpr std::string_view kBadMessage = "bad_message";
inline constexpr std::string_view kBadSessionId = "bad_session_id";
inline constexpr std::string_view kUnknownSession = "unknown_session";
inline constexpr std::string_view kSpawnFailed = "spawn_failed";
inline constexpr std::string_view kNotAttached = "not_attached";
inline constexpr std::string_view kGridOnly = "grid_only";
inline constexpr std::string_view kGridUnsupported = "grid_unsupported";
inline constexpr std::string_view kGridLocked = "grid_locked";
inline constexpr std::string_view kSerialize = "serialize";
}  // namespace error_code

// The codes of `notice` messages.
namespace notice_code {
// The session runs, but its record could not be saved: it will not come back
// after a restart. The message ends with the system's error.
inline constexpr std::string_view kSessionUnsaved = "session_unsaved";
}  // namespace notice_code

// Fixed values of some fields.
inline constexpr std::uint32_t kProtocolVersion = 1;  // welcome.protocol
inline constexpr std::string_view kServerName = "velkaro";  // welcome.server
// The attachment modes (create.mode, attach.mode, attached.mode), which are
// also the features a welcome offers.
inline constexpr std::string_view kModeRaw = "raw";
inline constexpr std::string_view kModeGrid = "grid";
inline constexpr std::string_view kStatusRunning = "running";  // attached.status
inline constexpr std::string_view kStatusExited = "exited";
inline constexpr std::string_view kDirectionBackward = "backward";  // search.direction; anything else is forward
inline constexpr std::string_view kClipboardStore = "store";  // clipboard.kind

}  // namespace vk::wire
