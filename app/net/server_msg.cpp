/*
 * Turns one JSON text message from the server into a typed ServerMsg, or into nothing.
 * ServerMsg::tryParse parses the text under a nesting limit, looks up its type member in the
 * kReaders table and runs the reader found there, which for most types is that message's fromJson.
 * The fromJson functions take a member when it is present and otherwise keep the default of the
 * message struct. A std::exception thrown on the way discards the whole message, so a caller gets
 * no partly filled one.
 */
#include "net/server_msg.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/json_fields.h"
#include "net/message_names.h"

namespace vk::net {
namespace {

using namespace base;
namespace n = names;

// The connection bounds a message's size; nesting is bounded here (the
// deepest message, search_result, nests three levels).
constexpr std::size_t kAnySize = std::numeric_limits<std::size_t>::max();
constexpr int kMaxDepth = 16;

// Wraps the differing return types of the fromJson functions in ServerMsg::Kind, so that they
// share one signature and fit in a table of plain function pointers.
template <typename T>
ServerMsg::Kind read(const Json& object) {
    return T::fromJson(object);
}

using Reader = ServerMsg::Kind (*)(const Json&);

struct Entry {
    std::string_view type;
    Reader read;
};

// Ignores the object, so a bell is accepted whatever other members it carries.
ServerMsg::Kind readBell(const Json&) { return BellMsg{}; }

// The start of a string member, at most maxChars UTF-16 units of it and
// never half a surrogate pair; only that much is decoded.
QString leadingText(const Json& object, std::string_view key, qsizetype maxChars) {
    const Json* v = member(object, key);
    if (!v) return {};
    // A member that is not a string is left to textValue, as for the other text members.
    if (!v->is_string()) return textValue(*v, key);
    const std::string& all = v->get_ref<const std::string&>();
    // A UTF-16 unit takes at most three bytes; the cut goes back to the
    // start of a character (the parser has checked the UTF-8).
    std::size_t bytes = std::min(all.size(), static_cast<std::size_t>(maxChars) * 3);
    while (bytes > 0 && bytes < all.size() && (std::uint8_t(all[bytes]) & 0xC0) == 0x80) --bytes;
    QString text = QString::fromUtf8(all.data(), static_cast<qsizetype>(bytes));
    // With maxChars 4, "abc" followed by an emoji is five units; the fourth is the high half of
    // the pair, so the cut moves to three. Plain "abcdef" is cut to four.
    if (text.size() > maxChars) text.truncate(text[maxChars - 1].isHighSurrogate() ? maxChars - 1 : maxChars);
    return text;
}

// The order in which the type is compared.
const Entry kReaders[] = {
    {n::kWelcome, read<WelcomeMsg>},
    {n::kAttached, read<AttachedMsg>},
    {n::kResync, read<ResyncMsg>},
    {n::kExit, read<ExitMsg>},
    {n::kPong, read<PongMsg>},
    {n::kClipboard, read<ClipboardMsg>},
    {n::kClipboardData, read<ClipboardDataMsg>},
    {n::kSearchResult, read<SearchResultMsg>},
    {n::kTitle, read<TitleMsg>},
    {n::kBell, readBell},
    {n::kError, read<ErrorMsg>},
    {n::kNotice, read<NoticeMsg>},
};

}  // namespace

WelcomeMsg WelcomeMsg::fromJson(const Json& o) {
    // The results of these two checks are not kept: WelcomeMsg passes on only the features.
    checkInteger(o, n::kProtocol);
    checkText(o, n::kServer);
    WelcomeMsg m;
    if (const Json* features = optArray(o, n::kFeatures)) {
        // Defaults are cleared only when the server sent a list, so an empty list means no
        // features while a missing one keeps the defaults.
        m.features.clear();
        for (const Json& f : *features) m.features.append(textValue(f, n::kFeatures));
    }
    return m;
}

AttachedMsg AttachedMsg::fromJson(const Json& o) {
    AttachedMsg m;
    m.sessionId = textOr(o, n::kSessionId, m.sessionId);
    // Using the member itself as the fallback leaves the defaults defined in one place, the
    // struct.
    m.cols = optInteger(o, n::kCols).value_or(m.cols);
    m.rows = optInteger(o, n::kRows).value_or(m.rows);
    m.seq = optInteger(o, n::kSeq).value_or(m.seq);
    m.truncated = optBool(o, n::kTruncated).value_or(m.truncated);
    m.replayBytes = optInteger(o, n::kReplayBytes).value_or(m.replayBytes);
    checkText(o, n::kStatus);
    m.mode = textOr(o, n::kMode, m.mode);
    checkInteger(o, n::kGridEpoch);
    m.historyLines = optInteger(o, n::kHistoryLines).value_or(m.historyLines);
    return m;
}

ResyncMsg ResyncMsg::fromJson(const Json& o) {
    ResyncMsg m;
    m.fromSeq = optInteger(o, n::kFromSeq).value_or(m.fromSeq);
    m.truncated = optBool(o, n::kTruncated).value_or(m.truncated);
    return m;
}

// Code and signal stay optional, so an absent one remains distinguishable from zero or empty text.
ExitMsg ExitMsg::fromJson(const Json& o) { return {optInteger(o, n::kCode), optText(o, n::kSignal)}; }

PongMsg PongMsg::fromJson(const Json& o) {
    checkInteger(o, n::kTs);
    return {};
}

ClipboardMsg ClipboardMsg::fromJson(const Json& o) {
    checkText(o, n::kKind);
    return {textOr(o, n::kText, {})};
}

ClipboardDataMsg ClipboardDataMsg::fromJson(const Json& o) { return {textOr(o, n::kText, {})}; }

SearchResultMsg SearchResultMsg::fromJson(const Json& o) {
    SearchResultMsg m;
    if (const Json* matches = optArray(o, n::kMatches)) {
        for (const Json& match : *matches) {
            // Extra elements are ignored: [4, 0, 7, 9] is read as 4, 0, 7. One match that is too
            // short throws and so costs the whole result, not just that match.
            if (!match.is_array() || match.size() < 3) throw JsonTypeError("a match is not three integers");
            m.matches.append({integerValue(match[0], n::kMatches), integerValue(match[1], n::kMatches),
                              integerValue(match[2], n::kMatches)});
        }
    }
    m.complete = optBool(o, n::kComplete).value_or(m.complete);
    return m;
}

TitleMsg TitleMsg::fromJson(const Json& o) {
    checkText(o, n::kTitleField);
    return {};
}

ErrorMsg ErrorMsg::fromJson(const Json& o) {
    return {textOr(o, n::kCode, {}), leadingText(o, n::kMessage, kMaxMessageChars)};
}

NoticeMsg NoticeMsg::fromJson(const Json& o) {
    return {textOr(o, n::kCode, {}), leadingText(o, n::kMessage, ErrorMsg::kMaxMessageChars)};
}

// The temporary UTF-8 array lives until the end of the full expression, so the view stays valid
// throughout the parse.
std::optional<ServerMsg> ServerMsg::tryParse(const QString& text) { return tryParse(QByteArrayView(text.toUtf8())); }

std::optional<ServerMsg> ServerMsg::tryParse(QByteArrayView text) {
    try {
        auto json =
            parseBounded(std::string_view(text.data(), static_cast<std::size_t>(text.size())), kAnySize, kMaxDepth);
        if (!json || !json->is_object()) return std::nullopt;
        auto type = json->find(n::kType);
        if (type == json->end() || !type->is_string()) return std::nullopt;
        // Refers into json, which must outlive the lookup below.
        const std::string& name = type->get_ref<const std::string&>();
        for (const Entry& e : kReaders)
            if (name == e.type) return ServerMsg{e.read(*json)};
        // An unknown type gives the same empty result as malformed text, so the caller cannot tell
        // them apart.
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace vk::net
