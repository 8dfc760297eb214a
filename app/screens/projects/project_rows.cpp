/*
 * Turns projects, workspaces, expansion and search text into one flat list of rows, without
 * touching widgets or the server. Each listed project gives a head row, followed when open by a
 * loading row or its workspaces, with discovered ones gathered last under their own header. A
 * search overrides the stored expansion for as long as it lasts and does not change it.
 */
#include "screens/projects/project_rows.h"

namespace vk::screens {
namespace {

bool contains(const QString& text, const QString& query) { return text.toLower().contains(query.toLower()); }

TreeRow row(TreeRow::Kind kind, QString key, const net::Project& project) {
    TreeRow r;
    r.kind = kind;
    r.key = std::move(key);
    r.project = project;
    return r;
}

TreeRow workspaceRow(const net::Project& project, const net::Workspace& workspace) {
    TreeRow r = row(TreeRow::Kind::Workspace, workspace.id, project);
    r.workspace = workspace;
    return r;
}

}  // namespace

// Rows of other kinds carry a project too, so the kind has to be checked before its id is handed
// out.
std::optional<QString> TreeRow::draggableId() const {
    if (kind != Kind::Project) return std::nullopt;
    return project.id;
}

bool projectHits(const net::Project& project, const QString& query) {
    return query.isEmpty() || contains(project.name, query);
}

bool workspaceHits(const net::Project& project, const net::Workspace& workspace, const QString& query) {
    // A hit on the project's name counts for its workspaces as well, so searching for a project
    // lists everything in it.
    return query.isEmpty() || projectHits(project, query) || contains(workspace.name, query) ||
           (workspace.branch && contains(*workspace.branch, query));
}

QList<TreeRow> buildRows(const TreeContent& c) {
    const bool searching = !c.query.isEmpty();
    QList<TreeRow> rows;
    for (const net::Project& project : c.projects) {
        auto found = c.workspaces.constFind(project.id);
        // Null means not loaded yet, which gives a loading row; an empty list means loaded without
        // workspaces and gives the head row alone.
        const QList<net::Workspace>* all = found == c.workspaces.constEnd() ? nullptr : &*found;
        QList<net::Workspace> hits;
        if (all)
            for (const net::Workspace& w : *all)
                if (workspaceHits(project, w, c.query)) hits << w;
        // For a project that is not loaded, hits is empty, so it stays in a search only when its
        // own name matches.
        if (searching && !projectHits(project, c.query) && hits.isEmpty()) continue;

        TreeRow head = row(TreeRow::Kind::Project, project.id, project);
        head.open = searching || c.expanded.contains(project.id);
        rows << head;
        if (!head.open) continue;
        if (!all) {
            rows << row(TreeRow::Kind::Loading, QStringLiteral("loading-") + project.id, project);
            continue;
        }

        // Discovered workspaces are held back so that they follow the others: A, B (discovered), C
        // gives A, C, a header with count 1, then B if the header is open.
        QList<net::Workspace> discovered;
        for (const net::Workspace& w : searching ? hits : *all) {
            if (w.discovered)
                discovered << w;
            else
                rows << workspaceRow(project, w);
        }
        if (discovered.isEmpty()) continue;
        TreeRow header = row(TreeRow::Kind::DiscoveredHeader, QStringLiteral("found-") + project.id, project);
        header.discoveredCount = static_cast<int>(discovered.size());
        header.open = searching || c.discoveredShown.contains(project.id);
        rows << header;
        if (header.open)
            for (const net::Workspace& w : discovered) rows << workspaceRow(project, w);
    }
    return rows;
}

// One working session decides at once. An empty list, or activities other than "working" and
// "idle", end as Exited.
net::AgentActivity dominant(const QList<net::WorkspaceSession>& sessions) {
    bool idle = false;
    for (const net::WorkspaceSession& s : sessions) {
        if (s.activity == QStringLiteral("working")) return net::AgentActivity::Working;
        idle = idle || s.activity == QStringLiteral("idle");
    }
    return idle ? net::AgentActivity::Idle : net::AgentActivity::Exited;
}

QString discoveredHeaderText(int count) {
    // A count of 1 gives "worktree", while 0 or 2 give "worktrees".
    return QStringLiteral("Hiding %1 discovered worktree%2").arg(count).arg(count == 1 ? "" : "s");
}

}  // namespace vk::screens
