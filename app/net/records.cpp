/*
 * Turns the JSON of server replies into records in two ways. The fromJson functions read a parsed
 * tree and throw when a value has the wrong type; quickSessionList reads a session list from
 * parser events and gives nothing where the tree would have to explain the problem. The event
 * reader tracks its nesting depth, the open session and the last key, which together decide where
 * a value belongs. Both ways must accept the same session fields with the same types, so a change
 * to one belongs in the other.
 */
#include "net/records.h"

#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "base/json_fields.h"

namespace vk::net {

using namespace base;

namespace {

// A text that repeats from one session to the next (a status, an agent, a
// command) is kept once and shared.
class RepeatedText {
public:
    // Only the last text is remembered: "running", "running", "exited" costs two conversions,
    // while alternating texts are converted each time. The reference shows the new text after the
    // next take, so callers copy it, which for a QString only shares the data.
    const QString& take(const std::string& utf8) {
        // known_ sends a first empty text through the conversion too; it would otherwise equal the
        // initial utf8_ and count as already taken.
        if (!known_ || utf8 != utf8_) {
            utf8_ = utf8;
            text_ = QString::fromStdString(utf8);
            known_ = true;
        }
        return text_;
    }

private:
    bool known_ = false;
    std::string utf8_;
    QString text_;
};

// The events of the library's reader for an array of session objects. Any
// event a well-formed list does not have stops the reading (returns false).
class SessionListReader {
public:
    // Deeper values are not in a session list; the tree reads them (or
    // refuses them, past its own limit).
    static constexpr int kMaxDepth = 16;

    // Appending may move the elements, so a pointer into this list holds only until the next
    // session is added.
    QList<SessionInfo> sessions;

    bool null() {
        // Outside a session's own fields, null is skipped inside the array but refused as the
        // whole document, where depth_ is 0.
        if (!inField()) return depth_ > 0;
        // Null is absent: the default, also after an earlier value of the key.
        const SessionInfo defaults;
        switch (field_) {
            case Field::Id: current_->id = defaults.id; break;
            case Field::Name: current_->name = defaults.name; break;
            case Field::Command: current_->command = defaults.command; break;
            case Field::Status: current_->status = defaults.status; break;
            case Field::Agent: current_->agent = defaults.agent; break;
            case Field::IdleMs: current_->idleMs = defaults.idleMs; break;
            case Field::Pid: current_->pid = defaults.pid; break;
            case Field::Cwd: current_->cwd = defaults.cwd; break;
            case Field::CheckedText:
            case Field::CheckedInteger:
            case Field::Other: break;
        }
        return true;
    }
    bool boolean(bool) { return other(); }
    bool number_float(double, const std::string&) { return other(); }
    bool binary(Json::binary_t&) { return other(); }
    bool number_unsigned(std::uint64_t value) {
        // The parser reports non-negative integers here. One above the qint64 maximum, such as
        // 9223372036854775808, would turn negative in the cast, so it ends the reading in a known
        // field and is ignored under an unknown key.
        if (value > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) return other();
        return number_integer(static_cast<qint64>(value));
    }
    bool number_integer(std::int64_t value) {
        if (!inField()) return depth_ > 0;
        if (field_ == Field::IdleMs) current_->idleMs = value;
        if (field_ == Field::Pid) current_->pid = value;
        // A number under a text key such as "name" ends the reading, just as the tree refuses it.
        return field_ == Field::IdleMs || field_ == Field::Pid || field_ == Field::CheckedInteger ||
               field_ == Field::Other;
    }
    bool string(std::string& value) {
        if (!inField()) return depth_ > 0;
        switch (field_) {
            case Field::Id: current_->id = QString::fromStdString(value); break;
            case Field::Name: current_->name = QString::fromStdString(value); break;
            case Field::Command: current_->command = command_.take(value); break;
            case Field::Status: current_->status = status_.take(value); break;
            case Field::Agent: current_->agent = agent_.take(value); break;
            case Field::Cwd: current_->cwd = QString::fromStdString(value); break;
            case Field::IdleMs:
            case Field::Pid:
            case Field::CheckedInteger: return false;
            case Field::CheckedText:
            case Field::Other: break;
        }
        return true;
    }
    bool key(std::string& name) {
        // Keys of nested objects leave field_ alone: in {"extra": {"id": "x"}} the inner "id"
        // comes at depth 3 and must not overwrite the session's id.
        if (current_ && depth_ == 2) field_ = fieldOf(name);
        return true;
    }
    bool start_object(std::size_t) {
        // The top value must be an array, so an object at depth 0 is refused; this also guarantees
        // that an object opened at depth 2 is an element of that array.
        if (depth_ == 0 || !enter()) return false;
        if (depth_ == 2) current_ = &sessions.emplaceBack();
        return true;
    }
    bool end_object() {
        // Compares the depth before the decrement: leaving depth 2 closes the session. Clearing
        // current_ keeps later array elements from writing into it.
        if (depth_-- == 2) current_ = nullptr;
        return true;
    }
    bool start_array(std::size_t) { return enter(); }
    bool end_array() {
        --depth_;
        return true;
    }
    // Returning false makes sax_parse report failure instead of throwing.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // CheckedInteger marks keys whose type is verified but whose value is not kept; Other accepts
    // any type.
    enum class Field { Id, Name, Command, Status, Agent, Cwd, IdleMs, Pid, CheckedText, CheckedInteger, Other };

    // A key that fromJson reads or checks must be in this table: left out, it would count as Other
    // and pass with any type.
    static Field fieldOf(const std::string& name) {
        static const std::pair<const char*, Field> fields[] = {
            {"id", Field::Id},
            {"name", Field::Name},
            {"command", Field::Command},
            {"status", Field::Status},
            {"agent", Field::Agent},
            {"idle_ms", Field::IdleMs},
            {"cwd", Field::Cwd},
            {"cols", Field::CheckedInteger},
            {"rows", Field::CheckedInteger},
            {"created_at_ms", Field::CheckedInteger},
            {"buffered_bytes", Field::CheckedInteger},
            {"pid", Field::Pid},
        };
        for (const auto& [key, field] : fields)
            if (name == key) return field;
        return Field::Other;
    }

    // A value of a session's key (deeper values belong to other keys' values).
    bool inField() const { return current_ && depth_ == 2; }

    // A value no field of a session has: fine in other keys and in the
    // elements that are not sessions, the end of the reading in a session's
    // field and at the top.
    bool other() { return inField() ? field_ == Field::Other : depth_ > 0; }

    // A session's field is never an array or object.
    bool enter() {
        if (inField() && field_ != Field::Other) return false;
        // With the limit of 16, the sixteenth nested level is accepted and the seventeenth ends
        // the reading.
        return ++depth_ <= kMaxDepth;
    }

    // 0 before the outer array, 1 between its elements, 2 directly inside a session.
    int depth_ = 0;
    SessionInfo* current_ = nullptr;  // the session being read, at depth 2
    Field field_ = Field::Other;
    // One memory per key: a shared one would be overwritten by the next field of the same session
    // and never save a conversion.
    RepeatedText command_;
    RepeatedText status_;
    RepeatedText agent_;
};

}  // namespace

std::optional<QList<SessionInfo>> quickSessionList(std::string_view text) {
    SessionListReader reader;
    // Sessions gathered before a failure are dropped with the reader, so the caller never sees
    // part of a list.
    if (!Json::sax_parse(text.begin(), text.end(), &reader)) return std::nullopt;
    return std::move(reader.sessions);
}

AgentActivity activityOf(const QString& status, qint64 idleMs) {
    // The status decides first, so the default "unknown" gives Exited whatever idleMs says. For a
    // running session, 2999 ms is still Working and 3000 ms is Idle.
    if (status != QStringLiteral("running")) return AgentActivity::Exited;
    return idleMs >= kIdleAfterMs ? AgentActivity::Idle : AgentActivity::Working;
}

SessionInfo SessionInfo::fromJson(const Json& json) {
    const Json& o = requireObject(json, "a session");
    SessionInfo s;
    // The member's own initial value is passed as the fallback, which keeps the defaults in the
    // struct alone.
    s.id = textOr(o, "id", s.id);
    s.name = textOr(o, "name", s.name);
    s.command = textOr(o, "command", s.command);
    s.status = textOr(o, "status", s.status);
    s.idleMs = optInteger(o, "idle_ms").value_or(s.idleMs);
    s.agent = textOr(o, "agent", s.agent);
    s.pid = optInteger(o, "pid");
    s.cwd = textOr(o, "cwd", s.cwd);
    for (const char* key : {"cols", "rows", "created_at_ms", "buffered_bytes"}) checkInteger(o, key);
    return s;
}

Project Project::fromJson(const Json& json) {
    const Json& o = requireObject(json, "a project");
    Project p;
    p.id = textOr(o, "id", p.id);
    p.name = textOr(o, "name", p.name);
    p.path = textOr(o, "path", p.path);
    p.isGit = optBool(o, "is_git").value_or(p.isGit);
    p.pinned = optBool(o, "pinned").value_or(p.pinned);
    // The keys are provider names chosen by the server, so they are taken as they come; QMap then
    // orders them by name, not as sent.
    if (const Json* accounts = optObject(o, "accounts"))
        for (auto it = accounts->begin(); it != accounts->end(); ++it)
            p.accounts.insert(QString::fromStdString(it.key()), textValue(it.value(), "accounts"));
    return p;
}

WorkspaceSession WorkspaceSession::fromJson(const Json& json) {
    const Json& o = requireObject(json, "a workspace session");
    // These are checked but not kept; a wrong type here still fails the session, and with it the
    // workspace that holds it.
    for (const char* key : {"id", "name", "agent", "cwd"}) checkText(o, key);
    WorkspaceSession s;
    s.activity = textOr(o, "activity", s.activity);
    return s;
}

Workspace Workspace::fromJson(const Json& json) {
    const Json& o = requireObject(json, "a workspace");
    Workspace w;
    w.id = textOr(o, "id", w.id);
    w.projectId = textOr(o, "project_id", w.projectId);
    w.name = textOr(o, "name", w.name);
    w.path = textOr(o, "path", w.path);
    w.branch = optText(o, "branch");
    w.isRoot = optBool(o, "is_root").value_or(w.isRoot);
    w.discovered = optBool(o, "discovered").value_or(w.discovered);
    if (const Json* sessions = optArray(o, "sessions"))
        for (const Json& s : *sessions) w.sessions.append(WorkspaceSession::fromJson(s));
    return w;
}

AgentAccount AgentAccount::fromJson(const Json& json) {
    const Json& o = requireObject(json, "an account");
    // Null counts as missing, but an empty text passes. The keys are read in order, so {} reports
    // only "id".
    auto required = [&o](const char* key) {
        auto v = optText(o, key);
        if (!v) throw JsonTypeError(std::string("\"") + key + "\" is missing");
        return *v;
    };
    AgentAccount a;
    a.id = required("id");
    a.provider = required("provider");
    a.label = required("label");
    return a;
}

FileEntry FileEntry::fromJson(const Json& json) {
    const Json& o = requireObject(json, "a file entry");
    FileEntry f;
    f.name = textOr(o, "name", f.name);
    f.path = textOr(o, "path", f.path);
    f.isDir = optBool(o, "is_dir").value_or(f.isDir);
    f.isSymlink = optBool(o, "is_symlink").value_or(f.isSymlink);
    // Size and time are checked for type only, as the record has no place for them.
    checkNumber(o, "size");
    checkNumber(o, "modified_ms");
    return f;
}

FileContent FileContent::fromJson(const Json& json) {
    const Json& o = requireObject(json, "a file content");
    FileContent f;
    f.content = textOr(o, "content", f.content);
    f.canonicalPath = optText(o, "canonical_path");
    f.imageBase64 = optText(o, "image_base64");
    f.truncated = optBool(o, "truncated").value_or(f.truncated);
    f.binary = optBool(o, "binary").value_or(f.binary);
    // A fractional size is accepted and cut: 12.7 gives 12.
    f.size = optTruncated(o, "size").value_or(f.size);
    checkText(o, "path");
    return f;
}

ChatMessage ChatMessage::fromJson(const Json& json) {
    const Json& o = requireObject(json, "a chat message");
    ChatMessage m;
    m.role = textOr(o, "role", m.role);
    m.text = textOr(o, "text", m.text);
    m.detail = optText(o, "detail");
    return m;
}

}  // namespace vk::net
