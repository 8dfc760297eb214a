#pragma once

#include <functional>
#include <optional>

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include "net/project_api.h"
#include "net/records.h"
#include "screens/projects/project_rows.h"

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QTimer;

namespace vk::widgets {
class Toast;
}

namespace vk::screens {

class RowList;
class RowView;

// The left pane's project tree: the server's projects and, under each open
// project, its workspaces with their live activity (the found but not made
// ones folded behind a header), with search, pins, drag reordering, adding
// and removing workspaces, copying paths, the project accounts dialog and
// registering a project. It refreshes the open projects' workspaces every
// 2 seconds while shown, never listing one project twice at a time.
//
// The home window makes it with the connection to its server and its
// callbacks, calls setSelectedWorkspaceId whenever its selection changes,
// addProject from its "Add project" button, and reads expandedProjects when
// it saves its layout. Another server means a new tree.
class ProjectTree : public QWidget {
public:
    struct Options {
        // Outlives the tree: the home window makes a new tree for a new one.
        const net::ServerConnection* connection = nullptr;
        std::optional<QString> selectedWorkspaceId;
        // The user picked a workspace (click, or "Open" in its menu).
        std::function<void(const net::Workspace&)> onSelect;
        // After a project was added or a workspace created or deleted (the
        // home window reloads its file tree).
        std::function<void()> onProjectsChanged;
        // The saved layout's expanded projects.
        QStringList initiallyExpanded;
        // After the user expanded or collapsed a project (the home window
        // saves its layout).
        std::function<void()> onExpansionChanged;
        int refreshIntervalMs = 2000;
    };

    explicit ProjectTree(Options options, QWidget* parent = nullptr);
    ~ProjectTree() override;

    // Opens the add-project dialog and registers the folder it gives.
    void addProject();
    // Reloads the projects, then the workspaces of the open projects.
    void reload();
    // The expanded project ids in the order they were expanded.
    const QStringList& expandedProjects() const { return expanded_; }
    // Highlights the workspace, and opens its project when it is closed.
    void setSelectedWorkspaceId(const std::optional<QString>& id);

    const QList<net::Project>& projects() const { return projects_; }
    const QList<TreeRow>& rows() const { return rows_; }
    bool loading() const { return loading_; }
    const std::optional<QString>& error() const { return error_; }
    // The client it asks (tests shorten its limits).
    net::ProjectApi& api() { return api_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildLoadingPage();
    QWidget* buildEmptyPage();
    QWidget* buildListPage();
    QScrollArea* buildRowList();
    void startTimers();
    void retranslate();
    void restyle();
    void reloadThen(std::function<void()> done);
    void loadWorkspaces(const QString& projectId, std::function<void()> done = {});
    void loadEach(QStringList ids, std::function<void()> done);
    void refreshExpanded();
    QStringList openKnownProjects() const;
    void expandSelected();
    void setQuery(const QString& text);

    void toggle(const net::Project& project);
    void togglePin(const net::Project& project);
    void toggleDiscovered(const QString& projectId);
    void addWorkspace(const net::Project& project);
    void removeWorkspace(const net::Project& project, const net::Workspace& workspace);
    void openAccounts(const net::Project& project);
    void onReorder(int oldIndex, int newIndex);
    void toast(const QString& text);

    void rebuild();
    RowView* projectRow(const TreeRow& row);
    RowView* workspaceRow(const TreeRow& row);
    RowView* loadingRow(const TreeRow& row);
    RowView* discoveredHeader(const TreeRow& row);

    Options options_;
    net::ProjectApi api_;
    QList<net::Project> projects_;
    QHash<QString, QList<net::Workspace>> workspaces_;
    QStringList expanded_;
    QSet<QString> discoveredShown_;
    std::optional<QString> error_;
    // The project whose workspaces failed to load with error_; none when
    // the project list did.
    std::optional<QString> errorProject_;
    // Project list loads in a row that found no server; a retry waits.
    int unreachableLoads_ = 0;
    QTimer* retryTimer_;
    bool loading_ = true;
    QString query_;
    // Projects whose listing is under way, and what waits for a fresh one.
    QSet<QString> listing_;
    QHash<QString, QList<std::function<void()>>> relist_;
    QList<TreeRow> rows_;
    QString shownSignature_;
    bool rebuildPending_ = false;

    QStackedLayout* pages_;
    QWidget* loadingPage_;
    QWidget* emptyPage_;
    QLabel* emptyIcon_;
    QLabel* noProjects_;
    QLabel* emptyHint_;
    QLabel* emptyError_;
    QPushButton* emptyAdd_;
    QWidget* listPage_;
    QLineEdit* search_;
    QAction* searchIcon_;
    QAction* clearSearch_;
    QLabel* errorStrip_;
    RowList* list_;
    widgets::Toast* toast_;
    QTimer* refreshTimer_;
};

}  // namespace vk::screens
