#pragma once

#include <optional>
#include <string_view>

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>

// The client's records of the server's REST replies: one JSON object in, one
// value out, keeping the fields the screens use. Absent and null give the
// default; a present value of another JSON type (also in a key that is only
// checked) throws base::JsonTypeError, as does a value that is not an object.
namespace vk::net {

using Json = nlohmann::ordered_json;

enum class AgentActivity { Working, Idle, Exited };

// A running session counts as idle after this long without output, on both
// sides of the wire.
inline constexpr qint64 kIdleAfterMs = 3000;

// The one activity rule of the client: running and quiet for kIdleAfterMs or
// more is idle, running otherwise is working, any other status is exited.
AgentActivity activityOf(const QString& status, qint64 idleMs);

struct SessionInfo {
    QString id;
    QString name;
    QString command;
    QString status = QStringLiteral("unknown");
    qint64 idleMs = 0;
    QString agent = QStringLiteral("shell");
    // The folder the session started in (its workspace).
    QString cwd;
    // The program's process; another one means the program was started
    // anew (a server restart restored the session).
    std::optional<qint64> pid;

    bool isRunning() const { return status == QStringLiteral("running"); }
    AgentActivity activity() const { return activityOf(status, idleMs); }
    bool operator==(const SessionInfo&) const = default;
    static SessionInfo fromJson(const Json& object);
};

// The sessions of a GET /sessions reply read straight from its text, without
// a JSON tree (for a list of thousands the tree costs more than all the rest
// of a poll): the elements that are objects, as fromJson reads them, in
// order. Nothing for any other text (not JSON, not an array, nested deeper
// than a session list needs, a field of another type): the caller reads that
// one through the tree, which names what is wrong with it.
std::optional<QList<SessionInfo>> quickSessionList(std::string_view text);

struct Project {
    QString id;
    QString name;
    QString path;
    bool isGit = false;
    bool pinned = false;
    QMap<QString, QString> accounts;  // provider to account id

    static Project fromJson(const Json& object);
};

struct WorkspaceSession {
    QString activity = QStringLiteral("idle");  // as the server sent it
    static WorkspaceSession fromJson(const Json& object);
};

struct Workspace {
    QString id;
    QString projectId;
    QString name;
    QString path;
    std::optional<QString> branch;
    bool isRoot = false;
    bool discovered = false;  // not made by the server
    QList<WorkspaceSession> sessions;

    static Workspace fromJson(const Json& object);
};

// All three fields are required.
struct AgentAccount {
    QString id;
    QString provider;
    QString label;

    static AgentAccount fromJson(const Json& object);
};

struct FileEntry {
    QString name;
    QString path;  // relative to the listed base
    bool isDir = false;
    bool isSymlink = false;

    static FileEntry fromJson(const Json& object);
};

struct FileContent {
    QString content;
    std::optional<QString> canonicalPath;
    std::optional<QString> imageBase64;
    bool truncated = false;
    bool binary = false;
    qint64 size = 0;  // any JSON number, truncated

    static FileContent fromJson(const Json& object);
};

struct ChatMessage {
    QString role = QStringLiteral("assistant");
    QString text;
    std::optional<QString> detail;

    bool isUser() const { return role == QStringLiteral("user"); }
    bool isTool() const { return role == QStringLiteral("tool"); }
    bool isError() const { return role == QStringLiteral("error"); }
    static ChatMessage fromJson(const Json& object);
};

}  // namespace vk::net

// Only strings and numbers: a list of them grows by moving its bytes.
Q_DECLARE_TYPEINFO(vk::net::SessionInfo, Q_RELOCATABLE_TYPE);
