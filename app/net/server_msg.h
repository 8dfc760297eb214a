#pragma once

#include <optional>
#include <variant>

#include <QtCore/QByteArrayView>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <nlohmann/json_fwd.hpp>

#include "net/message_names.h"

// The control messages the server sends, as the client reads them. Each key
// is read with its JSON type; absent and null give the default; a value of
// another type, also in a key that is only checked, drops the whole message.
namespace vk::net {

using Json = nlohmann::ordered_json;

struct WelcomeMsg {
    QStringList features{names::latin1(names::kFeatureRaw)};
    bool offersGrid() const { return features.contains(names::latin1(names::kFeatureGrid)); }
    static WelcomeMsg fromJson(const Json& object);
};

struct AttachedMsg {
    QString sessionId;
    qint64 cols = 80;
    qint64 rows = 24;
    qint64 seq = 0;
    bool truncated = false;
    QString mode = names::latin1(names::kModeRaw);
    // Raw: the replayed bytes that follow; grid: the full frame's length.
    qint64 replayBytes = 0;
    // History lines the grid holds; 0 in raw mode.
    qint64 historyLines = 0;

    bool isGrid() const { return mode == names::latin1(names::kModeGrid); }
    static AttachedMsg fromJson(const Json& object);
};

// The server fell behind and sends the output again from fromSeq; when
// truncated, the bytes that follow start later (the ring had lost the rest).
struct ResyncMsg {
    qint64 fromSeq = 0;
    bool truncated = false;
    static ResyncMsg fromJson(const Json& object);
};

struct ExitMsg {
    std::optional<qint64> code;
    std::optional<QString> signal;
    static ExitMsg fromJson(const Json& object);
};

struct PongMsg {
    static PongMsg fromJson(const Json& object);
};

struct ClipboardMsg {
    QString text;
    static ClipboardMsg fromJson(const Json& object);
};

struct ClipboardDataMsg {
    QString text;
    static ClipboardDataMsg fromJson(const Json& object);
};

struct SearchMatch {
    qint64 line = 0;
    qint64 start = 0;
    qint64 end = 0;
    friend bool operator==(const SearchMatch&, const SearchMatch&) = default;
};

struct SearchResultMsg {
    QList<SearchMatch> matches;  // in the server's order
    bool complete = true;
    static SearchResultMsg fromJson(const Json& object);
};

struct TitleMsg {
    static TitleMsg fromJson(const Json& object);
};

struct BellMsg {};

struct ErrorMsg {
    // The most of a message that is kept: more than a pane's header or a
    // notice shows, which cut it further. A longer one is cut as it is read,
    // so that a huge one costs no more than that.
    static constexpr qsizetype kMaxMessageChars = 4096;

    QString code;
    QString message;
    static ErrorMsg fromJson(const Json& object);
};

// Something the user should know of a request that was answered as usual,
// such as a session whose record the server could not save. The message is
// in the connection's language and is cut as an error's is.
struct NoticeMsg {
    QString code;
    QString message;
    static NoticeMsg fromJson(const Json& object);
};

struct ServerMsg {
    using Kind = std::variant<WelcomeMsg, AttachedMsg, ResyncMsg, ExitMsg, PongMsg, ClipboardMsg, ClipboardDataMsg,
                              SearchResultMsg, TitleMsg, BellMsg, ErrorMsg, NoticeMsg>;
    Kind kind;

    // One server text message, or nothing for anything that is not a
    // well-formed message of a known type. Never throws.
    static std::optional<ServerMsg> tryParse(const QString& text);
    // The same from the message's UTF-8 bytes, as they came.
    static std::optional<ServerMsg> tryParse(QByteArrayView text);
};

}  // namespace vk::net
