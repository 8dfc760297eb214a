#include "protocol/server_msg.h"

#include <charconv>
#include <exception>

#include "base/text.h"

namespace vk::protocol {
namespace {

// Writes one object by hand: fields in their fixed order, no blanks, nothing
// omitted, and one allocation per message.
class Writer {
public:
    explicit Writer(std::string_view type) {
        out_.reserve(128);
        out_ += "{\"type\":";
        string(type);
    }

    Writer& key(std::string_view name) {
        out_ += ",\"";
        out_ += name;
        out_ += "\":";
        return *this;
    }
    template <class T>
    void number(T v) {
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

    std::string finish() && {
        out_ += '}';
        return std::move(out_);
    }

private:
    std::string out_;
};

std::string write(const ServerMsg::Welcome& m) {
    Writer w("welcome");
    w.key("protocol").number(m.protocol);
    w.key("server").string(m.server);
    w.key("features").punct('[');
    for (std::size_t i = 0; i < m.features.size(); ++i) {
        if (i) w.punct(',');
        w.string(m.features[i]);
    }
    w.punct(']');
    return std::move(w).finish();
}

std::string write(const ServerMsg::Attached& m) {
    Writer w("attached");
    w.key("session_id").string(m.session_id);
    w.key("cols").number(m.cols);
    w.key("rows").number(m.rows);
    w.key("seq").number(m.seq);
    w.key("truncated").boolean(m.truncated);
    w.key("replay_bytes").number(m.replay_bytes);
    w.key("status").string(m.status);
    w.key("mode").string(m.mode);
    w.key("grid_epoch").number(m.grid_epoch);
    w.key("history_lines").number(m.history_lines);
    return std::move(w).finish();
}

std::string write(const ServerMsg::Resync& m) {
    Writer w("resync");
    w.key("from_seq").number(m.from_seq);
    w.key("truncated").boolean(m.truncated);
    return std::move(w).finish();
}

std::string write(const ServerMsg::Exit& m) {
    Writer w("exit");
    w.key("code").optional_number(m.code);
    w.key("signal").optional_string(m.signal);
    return std::move(w).finish();
}

std::string write(const ServerMsg::Pong& m) {
    Writer w("pong");
    w.key("ts").optional_number(m.ts);
    return std::move(w).finish();
}

std::string write(const ServerMsg::Clipboard& m) {
    Writer w("clipboard");
    w.key("kind").string(m.kind);
    w.key("text").string(m.text);
    return std::move(w).finish();
}

std::string write(const ServerMsg::ClipboardData& m) {
    Writer w("clipboard_data");
    w.key("text").string(m.text);
    return std::move(w).finish();
}

std::string write(const ServerMsg::SearchResult& m) {
    Writer w("search_result");
    w.key("matches").punct('[');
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
    w.key("complete").boolean(m.complete);
    return std::move(w).finish();
}

std::string write(const ServerMsg::Title& m) {
    Writer w("title");
    w.key("title").string(m.title);
    return std::move(w).finish();
}

std::string write(const ServerMsg::Bell&) { return std::move(Writer("bell")).finish(); }

std::string write(const ServerMsg::Error& m) {
    Writer w("error");
    w.key("code").string(m.code);
    w.key("message").string(m.message);
    return std::move(w).finish();
}

}  // namespace

std::string ServerMsg::to_text() const {
    try {
        return std::visit([](const auto& m) { return write(m); }, kind);
    } catch (const std::exception&) {
        return std::string(kSerializeFallback);
    }
}

ServerMsg not_attached_error(Lang lang) {
    return ServerMsg::Error{"not_attached", pick(lang, "セッションに接続していません", "Not attached to a session")};
}

ServerMsg grid_only_error(Lang lang) {
    return ServerMsg::Error{"grid_only", pick(lang, "この操作は grid モードでのみ使えます",
                                              "This operation is only available in grid mode")};
}

ServerMsg grid_unsupported_error(Lang lang) {
    return ServerMsg::Error{"grid_unsupported",
                            pick(lang, "このセッションではグリッドを提供できません", "This session cannot provide a grid")};
}

ServerMsg grid_locked_error(Lang lang) {
    return ServerMsg::Error{"grid_locked", pick(lang, "グリッドの状態を取得できません", "Could not read the grid state")};
}

}  // namespace vk::protocol
