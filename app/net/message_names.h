/*
 * Gives the client one short set of names for the words of the control messages. Each constant
 * refers to one in the wire header, so a changed spelling there reaches the client's builders on
 * the next build, and a removed one stops compilation instead of failing at run time. The names
 * are grouped by use: message types by direction, then field keys, then values. latin1 turns a
 * name into the form Qt strings work with.
 */
#pragma once

#include <string_view>

#include <QtCore/QLatin1String>

#include "wire/control_messages.h"

// The words of the WebSocket control messages as the client writes and reads
// them: the server's own constants, under the short names the client uses.
namespace vk::net::names {

namespace w = vk::wire;

// The key that holds the message type; the names of the next two groups are values for it.
inline constexpr std::string_view kType = w::field::kType;

// Client to server.
inline constexpr std::string_view kCreate = w::client_type::kCreate;
inline constexpr std::string_view kAttach = w::client_type::kAttach;
inline constexpr std::string_view kResize = w::client_type::kResize;
inline constexpr std::string_view kScrollbackRequest = w::client_type::kScrollbackRequest;
inline constexpr std::string_view kSearch = w::client_type::kSearch;
inline constexpr std::string_view kCopyRange = w::client_type::kCopyRange;

// Server to client.
inline constexpr std::string_view kWelcome = w::server_type::kWelcome;
inline constexpr std::string_view kAttached = w::server_type::kAttached;
inline constexpr std::string_view kResync = w::server_type::kResync;
inline constexpr std::string_view kExit = w::server_type::kExit;
inline constexpr std::string_view kPong = w::server_type::kPong;
inline constexpr std::string_view kClipboard = w::server_type::kClipboard;
inline constexpr std::string_view kClipboardData = w::server_type::kClipboardData;
inline constexpr std::string_view kSearchResult = w::server_type::kSearchResult;
inline constexpr std::string_view kTitle = w::server_type::kTitle;
inline constexpr std::string_view kBell = w::server_type::kBell;
inline constexpr std::string_view kError = w::server_type::kError;
inline constexpr std::string_view kNotice = w::server_type::kNotice;

// Fields.
inline constexpr std::string_view kAccountId = w::field::kAccountId;
// Shared by create, attach and resize, as is kRows, so a change to either key affects all three
// messages.
inline constexpr std::string_view kCols = w::field::kCols;
inline constexpr std::string_view kRows = w::field::kRows;
inline constexpr std::string_view kCwd = w::field::kCwd;
inline constexpr std::string_view kCmd = w::field::kCmd;
inline constexpr std::string_view kName = w::field::kName;
inline constexpr std::string_view kMode = w::field::kMode;
// Written as true beside mode grid, in both attach and create, and left out otherwise.
inline constexpr std::string_view kGridScroll = w::field::kGridScroll;
inline constexpr std::string_view kSessionId = w::field::kSessionId;
inline constexpr std::string_view kSinceSeq = w::field::kSinceSeq;
// Used by two requests: scrollback passes the caller's line here, search writes 0.
inline constexpr std::string_view kFromLine = w::field::kFromLine;
inline constexpr std::string_view kLines = w::field::kLines;
inline constexpr std::string_view kQuery = w::field::kQuery;
inline constexpr std::string_view kDirection = w::field::kDirection;
inline constexpr std::string_view kStartLine = w::field::kStartLine;
inline constexpr std::string_view kStartCol = w::field::kStartCol;
inline constexpr std::string_view kEndLine = w::field::kEndLine;
inline constexpr std::string_view kEndCol = w::field::kEndCol;
inline constexpr std::string_view kProtocol = w::field::kProtocol;
inline constexpr std::string_view kServer = w::field::kServer;
inline constexpr std::string_view kFeatures = w::field::kFeatures;
inline constexpr std::string_view kSeq = w::field::kSeq;
inline constexpr std::string_view kTruncated = w::field::kTruncated;
inline constexpr std::string_view kReplayBytes = w::field::kReplayBytes;
inline constexpr std::string_view kStatus = w::field::kStatus;
inline constexpr std::string_view kGridEpoch = w::field::kGridEpoch;
inline constexpr std::string_view kHistoryLines = w::field::kHistoryLines;
inline constexpr std::string_view kFromSeq = w::field::kFromSeq;
inline constexpr std::string_view kCode = w::field::kCode;
inline constexpr std::string_view kSignal = w::field::kSignal;
inline constexpr std::string_view kTs = w::field::kTs;
inline constexpr std::string_view kKind = w::field::kKind;
inline constexpr std::string_view kText = w::field::kText;
inline constexpr std::string_view kMatches = w::field::kMatches;
inline constexpr std::string_view kComplete = w::field::kComplete;
// Named apart from the others because kTitle above is already the message type; the two come from
// different wire namespaces and must not be swapped.
inline constexpr std::string_view kTitleField = w::field::kTitle;
inline constexpr std::string_view kMessage = w::field::kMessage;

// Values.
inline constexpr std::string_view kModeGrid = w::kModeGrid;
inline constexpr std::string_view kModeRaw = w::kModeRaw;
// The feature names are the mode names: both pairs refer to the same wire constants, so a feature
// cannot be spelled differently from its mode.
inline constexpr std::string_view kFeatureRaw = w::kModeRaw;
inline constexpr std::string_view kFeatureGrid = w::kModeGrid;
// The only direction the client's search message asks for.
inline constexpr std::string_view kBackward = w::kDirectionBackward;
inline constexpr std::string_view kUnknownSession = w::error_code::kUnknownSession;

// A name as a Qt Latin-1 view, for comparing with and building QStrings.
constexpr QLatin1String latin1(std::string_view name) {
    // Passes the size along, since a string_view need not end in a zero byte. The result is a view
    // too: it copies nothing and is valid only as long as the characters behind name. Each byte
    // becomes one character, so this suits ASCII names; a two-byte UTF-8 letter would come out as
    // two characters.
    return QLatin1String(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace vk::net::names
