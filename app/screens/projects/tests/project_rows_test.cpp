/*
 * Checks how the project tree's content becomes a flat list of rows. buildRows takes the projects,
 * their workspaces, the expanded set and the search text, and the tests compare the keys of its
 * rows in order. The helpers build projects and workspaces in memory, so neither a server nor a
 * widget is involved. The label of the discovered header and the choice of the dominant activity
 * are checked on their own.
 */
#include <gtest/gtest.h>

#include "screens/projects/project_rows.h"

namespace vk::screens {
namespace {

using net::AgentActivity;

net::Project project(const QString& id, const QString& name) {
    net::Project p;
    p.id = id;
    p.name = name;
    p.path = QStringLiteral("/src/") + name;
    p.isGit = true;
    return p;
}

// A workspace named like its project is the root and shares the project's path; others lie in a
// folder below it. For login in app the path is /src/app/login and the id p1:/src/app/login.
net::Workspace workspace(const net::Project& p, const QString& name, std::optional<QString> branch = std::nullopt,
                         bool discovered = false) {
    net::Workspace w;
    w.projectId = p.id;
    w.name = name;
    w.path = p.path + (name == p.name ? QString() : QStringLiteral("/") + name);
    w.id = p.id + QStringLiteral(":") + w.path;
    w.branch = std::move(branch);
    w.isRoot = name == p.name;
    w.discovered = discovered;
    return w;
}

QStringList keys(const QList<TreeRow>& rows) {
    QStringList out;
    for (const TreeRow& r : rows) out << r.key;
    return out;
}

// app has two ordinary and two discovered workspaces. web has no entry in workspaces, which means
// not loaded yet, as opposed to an empty list.
struct Tree {
    net::Project app = project("p1", "app");
    net::Project web = project("p2", "web");
    TreeContent content;

    Tree() {
        content.projects = {app, web};
        content.workspaces[app.id] = {workspace(app, "app", "main"), workspace(app, "login", "feature/login"),
                                      workspace(app, "old", std::nullopt, true), workspace(app, "tmp", "tmp", true)};
    }
    // Builds the id the same way as workspace() does; the two must stay in step, since a workspace
    // row's key is compared with it.
    QString id(const net::Project& p, const QString& name) const {
        return p.id + ":" + p.path + (name == p.name ? QString() : "/" + name);
    }
};

TEST(ProjectRows, AnOpenProjectListsItsWorkspacesOrALoadingRow) {
    Tree t;
    EXPECT_EQ(keys(buildRows(t.content)), (QStringList{"p1", "p2"}));

    // Given in reverse on purpose: the rows follow the order of the projects, not that of the
    // expanded set.
    t.content.expanded = {"p2", "p1"};
    const QList<TreeRow> rows = buildRows(t.content);
    // Discovered ones fold away behind a header; web's list is not loaded.
    EXPECT_EQ(keys(rows), (QStringList{"p1", t.id(t.app, "app"), t.id(t.app, "login"), "found-p1", "p2", "loading-p2"}));
    EXPECT_TRUE(rows[0].open);
    EXPECT_EQ(rows[0].draggableId(), QStringLiteral("p1"));
    EXPECT_EQ(rows[1].draggableId(), std::nullopt);
    EXPECT_EQ(rows[3].kind, TreeRow::Kind::DiscoveredHeader);
    EXPECT_EQ(rows[3].discoveredCount, 2);
    EXPECT_FALSE(rows[3].open);
    EXPECT_EQ(rows[5].kind, TreeRow::Kind::Loading);

    t.content.discoveredShown = {"p1"};
    // Starts at the header, index 3, and takes it with the two rows it now uncovers.
    EXPECT_EQ(keys(buildRows(t.content)).mid(3, 3), (QStringList{"found-p1", t.id(t.app, "old"), t.id(t.app, "tmp")}));
}

TEST(ProjectRows, ASearchListsTheHitsOpenWithoutTouchingTheExpandedSet) {
    struct Case {
        const char* query;
        QStringList keys;
    };
    // Shared by the cases with its expanded set left empty, so the open projects below come from
    // the search alone.
    Tree t;
    const Case cases[] = {
        // web's workspaces are not loaded and its name does not match.
        {"LOG", {"p1", t.id(t.app, "login")}},
        {"feature/", {"p1", t.id(t.app, "login")}},  // by branch
        {"tm", {"p1", "found-p1", t.id(t.app, "tmp")}},  // a discovered hit is shown open
        // The project's name matches: every workspace, discovered ones too.
        {"Ap", {"p1", t.id(t.app, "app"), t.id(t.app, "login"), "found-p1", t.id(t.app, "old"), t.id(t.app, "tmp")}},
        {"we", {"p2", "loading-p2"}},
        {"zzz", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        t.content.query = QString::fromUtf8(c.query);
        EXPECT_EQ(keys(buildRows(t.content)), c.keys);
    }

    // Once web's workspaces arrive, a matching one lists it.
    t.content.workspaces[t.web.id] = {workspace(t.web, "web"), workspace(t.web, "login-page")};
    // web's root does not match, so p2 is listed just as the parent of login-page.
    t.content.query = "login";
    EXPECT_EQ(keys(buildRows(t.content)),
              (QStringList{"p1", t.id(t.app, "login"), "p2", t.id(t.web, "login-page")}));
}

TEST(ProjectRows, TheDominantActivityPrefersWorkingThenIdle) {
    auto sessions = [](QStringList activities) {
        QList<net::WorkspaceSession> out;
        for (const QString& a : activities) out.append(net::WorkspaceSession{a});
        return out;
    };
    struct Case {
        QStringList activities;
        AgentActivity dominant;
    };
    // The order of the sessions does not matter. Activity names are matched exactly, so "Working"
    // with a capital and the unknown "sleeping" count as exited, as does having no session.
    const Case cases[] = {
        {{"idle", "working"}, AgentActivity::Working},
        {{"exited", "idle"}, AgentActivity::Idle},
        {{"idle"}, AgentActivity::Idle},
        {{"sleeping"}, AgentActivity::Exited},
        {{"Working"}, AgentActivity::Exited},
        {{}, AgentActivity::Exited},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.activities.join(",").toStdString());
        EXPECT_EQ(dominant(sessions(c.activities)), c.dominant);
    }
}

TEST(ProjectRows, TheDiscoveredHeaderCountsInEnglish) {
    EXPECT_EQ(discoveredHeaderText(1), QStringLiteral("Hiding 1 discovered worktree"));
    EXPECT_EQ(discoveredHeaderText(2), QStringLiteral("Hiding 2 discovered worktrees"));
    // 11 ends in a 1 but still takes the plural; the singular belongs to 1 itself.
    EXPECT_EQ(discoveredHeaderText(11), QStringLiteral("Hiding 11 discovered worktrees"));
}

}  // namespace
}  // namespace vk::screens
