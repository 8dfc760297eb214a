#pragma once

#include <optional>

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "net/records.h"

// What the project tree lists, as plain data: the rows for the current
// projects, workspaces, expansion and search, built anew on every change.
namespace vk::screens {

struct TreeRow {
    enum class Kind { Project, Loading, Workspace, DiscoveredHeader };

    Kind kind = Kind::Project;
    // Identifies the row: the project id, "loading-" + project id, the
    // workspace id, or "found-" + project id.
    QString key;
    net::Project project;      // the row's project (also for its other rows)
    net::Workspace workspace;  // workspace rows
    bool open = false;         // project rows and discovered headers
    int discoveredCount = 0;   // discovered headers

    // The project id of a project row (only those can be dragged).
    std::optional<QString> draggableId() const;
};

struct TreeContent {
    QList<net::Project> projects;
    QHash<QString, QList<net::Workspace>> workspaces;  // absent: not loaded yet
    QStringList expanded;
    QSet<QString> discoveredShown;
    QString query;  // trimmed
};

// Case-insensitive substring matching of the search.
bool projectHits(const net::Project& project, const QString& query);
bool workspaceHits(const net::Project& project, const net::Workspace& workspace, const QString& query);

QList<TreeRow> buildRows(const TreeContent& content);

// The activity a workspace row shows for its sessions: working when any
// session works, else idle when any is idle, else exited.
net::AgentActivity dominant(const QList<net::WorkspaceSession>& sessions);

// The discovered header, English in both languages.
QString discoveredHeaderText(int count);

}  // namespace vk::screens
