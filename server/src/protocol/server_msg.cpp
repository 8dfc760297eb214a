/*
 * Writes server messages as JSON text and builds the error and notice replies that come in two
 * languages. ServerMsg::to_text picks the write overload for the message held, which creates a
 * Writer, adds each key followed by exactly one value, and takes the text out with finish. The
 * Writer checks nothing about that order, so each overload has to keep the JSON well formed
 * itself. An exception on the way gives kSerializeFallback instead. The reply builders take their
 * code from the wire constants, the same in both languages, and only the text from pick.
 */
#include "protocol/server_msg.h"

#include <charconv>
#include <exception>

#include "base/text.h"
#include "wire/control_messages.h"

namespace vk::protocol {
namespace {

namespace server_type = wire::server_type;
namespace field = wire::field;
namespace error_code = wire::error_code;

// Writes one object by hand: fields in their fixed order, no blanks, nothing
// omitted, and one allocation per message.
class Writer {
public:
    // Opens the object and writes the tag, so one member is already there when key() is first
    // called.
    explicit Writer(std::string_view type) {
        out_.reserve(128);
        out_ += "{\"";
        out_ += field::kType;
        out_ += "\":";
        string(type);
    }

    // Begins with a comma, which is right only because the constructor wrote the tag. The name is
    // copied unescaped, so it has to be a plain constant.
    Writer& key(std::string_view name) {
        out_ += ",\"";
        out_ += name;
        out_ += "\":";
        return *this;
    }
    template <class T>
    void number(T v) {
        // The longest 64-bit integers take 20 characters, such as 18446744073709551615, so 24 are
        // enough.
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        out_.append(buf, r.ptr);
    }
    template <class T>
    void optional_number(const std::optional<T>& v) {
        if (v) number(*v);
        else out_ += "null";
    }
    void boolean(bool b) { out_ += b ? "true" : "false"; }
    void optional_string(const std::optional<std::string>& s) {
        if (s) string(*s);
        else out_ += "null";
    }
    void punct(char c) { out_ += c; }

    void string(std::string_view s) {
        // Program output (titles, clipboard texts) may hold any bytes; the
        // message itself must stay valid UTF-8.
        std::string repaired;
        // s is pointed at the repaired copy, so repaired is declared outside this block and lives
        // until the loop is done.
        if (!text::is_valid_utf8(s)) {
            repaired = text::to_utf8_lossy(s);
            s = repaired;
        }
        static constexpr char kHex[] = "0123456789abcdef";
        out_ += '"';
        for (char c : s) {
            switch (c) {
                case '"': out_ += "\\\""; break;
                case '\\': out_ += "\\\\"; break;
                case '\b': out_ += "\\b"; break;
                case '\f': out_ += "\\f"; break;
                case '\n': out_ += "\\n"; break;
                case '\r': out_ += "\\r"; break;
                case '\t': out_ += "\\t"; break;
                default: {
                    // Where char is signed, bytes from 0x80 up would compare as negative and be
                    // escaped like control characters. As unsigned they pass unchanged and
                    // multi-byte characters stay whole.
                    auto u = static_cast<unsigned char>(c);
                    if (u < 0x20) {
                        out_ += "\\u00";
                        out_ += kHex[u >> 4];
                        out_ += kHex[u & 0xF];
                    } else {
                        out_ += c;
                    }
                }
            }
        }
        out_ += '"';
    }

    // Callable only on an rvalue, since it moves the text out: nothing may be added to the Writer
    // afterwards.
    std::string finish() && {
        out_ += '}';
        return std::move(out_);
    }

private:
    std::string out_;
};

std::string write(const ServerMsg::Welcome& m) {
    Writer w(server_type::kWelcome);
    w.key(field::kProtocol).number(m.protocol);
    w.key(field::kServer).string(m.server);
    w.key(field::kFeatures).punct('[');
    // The comma goes before every element but the first, so an empty list comes out as [].
    for (std::size_t i = 0; i < m.features.size(); ++i) {
        if (i) w.punct(',');
        w.string(m.features[i]);
    }
    w.punct(']');
    return std::move(w).finish();
}

std::string write(const ServerMsg::Attached& m) {
    Writer w(server_type::kAttached);
    w.key(field::kSessionId).string(m.session_id);
    w.key(field::kCols).number(m.cols);
    w.key(field::kRows).number(m.rows);
    w.key(field::kSeq).number(m.seq);
    w.key(field::kTruncated).boolean(m.truncated);
    w.key(field::kReplayBytes).number(m.replay_bytes);
    w.key(field::kStatus).string(m.status);
    w.key(field::kMode).string(m.mode);
    w.key(field::kGridEpoch).number(m.grid_epoch);
    w.key(field::kHistoryLines).number(m.history_lines);
    return std::move(w).finish();
}

std::string write(const ServerMsg::Resync& m) {
    Writer w(server_type::kResync);
    w.key(field::kFromSeq).number(m.from_seq);
    w.key(field::kTruncated).boolean(m.truncated);
    return std::move(w).finish();
}

std::string write(const ServerMsg::Exit& m) {
    Writer w(server_type::kExit);
    // Both fields are written even when empty: exit code 0 without a signal gives 0 and null,
    // which keeps it apart from an exit without a code.
    w.key(field::kCode).optional_number(m.code);
    w.key(field::kSignal).optional_string(m.signal);
    return std::move(w).finish();
}

std::string write(const ServerMsg::Pong& m) {
    Writer w(server_type::kPong);
    w.key(field::kTs).optional_number(m.ts);
    return std::move(w).finish();
}

std::string write(const ServerMsg::Clipboard& m) {
    Writer w(server_type::kClipboard);
    w.key(field::kKind).string(m.kind);
    w.key(field::kText).string(m.text);
    return std::move(w).finish();
}

std::string write(const ServerMsg::ClipboardData& m) {
    Writer w(server_type::kClipboardData);
    w.key(field::kText).string(m.text);
    return std::move(w).finish();
}

std::string write(const ServerMsg::SearchResult& m) {
    Writer w(server_type::kSearchResult);
    w.key(field::kMatches).punct('[');
    for (std::size_t i = 0; i < m.matches.size(); ++i) {
        if (i) w.punct(',');
        w.punct('[');
        w.number(m.matches[i].line);
        w.punct(',');
        w.number(m.matches[i].start);
        w.punct(',');
        w.number(m.matches[i].end);
        w.punct(']');
    }
    w.punct(']');
    w.key(field::kComplete).boolean(m.complete);
    return std::move(w).finish();
}

std::string write(const ServerMsg::Title& m) {
    Writer w(server_type::kTitle);
    w.key(field::kTitle).string(m.title);
    return std::move(w).finish();
}

std::string write(const ServerMsg::Bell&) { return std::move(Writer(server_type::kBell)).finish(); }

std::string write(const ServerMsg::Error& m) {
    Writer w(server_type::kError);
    // The message may quote what a client sent, so it relies on string() to escape it and to
    // repair bad UTF-8.
    w.key(field::kCode).string(m.code);
    w.key(field::kMessage).string(m.message);
    return std::move(w).finish();
}

std::string write(const ServerMsg::Notice& m) {
    Writer w(server_type::kNotice);
    w.key(field::kCode).string(m.code);
    w.key(field::kMessage).string(m.message);
    return std::move(w).finish();
}

}  // namespace

std::string ServerMsg::to_text() const {
    try {
        // The overload is chosen at compile time, so a new alternative in Kind without a write of
        // its own does not build.
        return std::visit([](const auto& m) { return write(m); }, kind);
    } catch (const std::exception&) {
        return std::string(kSerializeFallback);
    }
}

ServerMsg not_attached_error(Lang lang) {
    // pick takes the Japanese text first and the English one second.
    return ServerMsg::Error{std::string(error_code::kNotAttached),
                            pick(lang, "セッションに接続していません", "Not attached to a session")};
}

ServerMsg grid_only_error(Lang lang) {
    return ServerMsg::Error{std::string(error_code::kGridOnly), pick(lang, "この操作は grid モードでのみ使えます",
                                                                    "This operation is only available in grid mode")};
}

ServerMsg grid_unsupported_error(Lang lang) {
    return ServerMsg::Error{std::string(error_code::kGridUnsupported),
                            pick(lang, "このセッションではグリッドを提供できません", "This session cannot provide a grid")};
}

ServerMsg grid_locked_error(Lang lang) {
    return ServerMsg::Error{std::string(error_code::kGridLocked),
                            pick(lang, "グリッドの状態を取得できません", "Could not read the grid state")};
}

// os_text follows the colon unchanged in either language.
ServerMsg session_unsaved_notice(Lang lang, const std::string& os_text) {
    return ServerMsg::Notice{
        std::string(wire::notice_code::kSessionUnsaved),
        pick(lang, "このセッションを記録できませんでした。サーバーを再起動すると戻りません: ",
             "This session could not be recorded and will not come back after a server restart: ") +
            os_text};
}

}  // namespace vk::protocol
