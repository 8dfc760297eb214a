#include "net/records.h"

#include <nlohmann/json.hpp>

#include "base/json_fields.h"

namespace vk::net {

using namespace base;

AgentActivity activityOf(const QString& status, qint64 idleMs) {
    if (status != QStringLiteral("running")) return AgentActivity::Exited;
    return idleMs >= kIdleAfterMs ? AgentActivity::Idle : AgentActivity::Working;
}

SessionInfo SessionInfo::fromJson(const Json& json) {
    const Json& o = requireObject(json, "a session");
    SessionInfo s;
    s.id = textOr(o, "id", s.id);
    s.name = textOr(o, "name", s.name);
    s.command = textOr(o, "command", s.command);
    s.status = textOr(o, "status", s.status);
    s.idleMs = optInteger(o, "idle_ms").value_or(s.idleMs);
    s.agent = textOr(o, "agent", s.agent);
    checkText(o, "cwd");
    for (const char* key : {"cols", "rows", "created_at_ms", "buffered_bytes", "pid"}) checkInteger(o, key);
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
    if (const Json* accounts = optObject(o, "accounts"))
        for (auto it = accounts->begin(); it != accounts->end(); ++it)
            p.accounts.insert(QString::fromStdString(it.key()), textValue(it.value(), "accounts"));
    return p;
}

WorkspaceSession WorkspaceSession::fromJson(const Json& json) {
    const Json& o = requireObject(json, "a workspace session");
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
