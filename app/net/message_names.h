#pragma once

// The words of the WebSocket control messages as the client writes and reads
// them: message types and field names, in one place.
namespace vk::net::names {

inline constexpr char kType[] = "type";

// Client to server.
inline constexpr char kCreate[] = "create";
inline constexpr char kAttach[] = "attach";
inline constexpr char kResize[] = "resize";
inline constexpr char kScrollbackRequest[] = "scrollback_request";
inline constexpr char kSearch[] = "search";
inline constexpr char kCopyRange[] = "copy_range";

// Server to client.
inline constexpr char kWelcome[] = "welcome";
inline constexpr char kAttached[] = "attached";
inline constexpr char kResync[] = "resync";
inline constexpr char kExit[] = "exit";
inline constexpr char kPong[] = "pong";
inline constexpr char kClipboard[] = "clipboard";
inline constexpr char kClipboardData[] = "clipboard_data";
inline constexpr char kSearchResult[] = "search_result";
inline constexpr char kTitle[] = "title";
inline constexpr char kBell[] = "bell";
inline constexpr char kError[] = "error";

// Fields.
inline constexpr char kAccountId[] = "account_id";
inline constexpr char kCols[] = "cols";
inline constexpr char kRows[] = "rows";
inline constexpr char kCwd[] = "cwd";
inline constexpr char kCmd[] = "cmd";
inline constexpr char kName[] = "name";
inline constexpr char kMode[] = "mode";
inline constexpr char kSessionId[] = "session_id";
inline constexpr char kSinceSeq[] = "since_seq";
inline constexpr char kFromLine[] = "from_line";
inline constexpr char kLines[] = "lines";
inline constexpr char kQuery[] = "query";
inline constexpr char kDirection[] = "direction";
inline constexpr char kStartLine[] = "start_line";
inline constexpr char kStartCol[] = "start_col";
inline constexpr char kEndLine[] = "end_line";
inline constexpr char kEndCol[] = "end_col";
inline constexpr char kProtocol[] = "protocol";
inline constexpr char kServer[] = "server";
inline constexpr char kFeatures[] = "features";
inline constexpr char kSeq[] = "seq";
inline constexpr char kTruncated[] = "truncated";
inline constexpr char kReplayBytes[] = "replay_bytes";
inline constexpr char kStatus[] = "status";
inline constexpr char kGridEpoch[] = "grid_epoch";
inline constexpr char kHistoryLines[] = "history_lines";
inline constexpr char kFromSeq[] = "from_seq";
inline constexpr char kCode[] = "code";
inline constexpr char kSignal[] = "signal";
inline constexpr char kTs[] = "ts";
inline constexpr char kKind[] = "kind";
inline constexpr char kText[] = "text";
inline constexpr char kMatches[] = "matches";
inline constexpr char kComplete[] = "complete";
inline constexpr char kTitleField[] = "title";
inline constexpr char kMessage[] = "message";

// Values.
inline constexpr char kModeGrid[] = "grid";
inline constexpr char kModeRaw[] = "raw";
inline constexpr char kFeatureRaw[] = "raw";
inline constexpr char kFeatureGrid[] = "grid";
inline constexpr char kBackward[] = "backward";

}  // namespace vk::net::names
