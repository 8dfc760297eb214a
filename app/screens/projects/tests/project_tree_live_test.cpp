/*
 * Runs the project tree against a real server process and a real git repository, from registering
 * the project to making and removing a worktree. The steps build on each other: the tree starts
 * empty, the project is added through its dialog, then a worktree is created and deleted through
 * the rows. The count of onProjectsChanged calls goes from 1 to 3 and marks the end of each step,
 * after which the tree, the disk and git itself are compared.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "screens/projects/add_project_dialog.h"
#include "screens/projects/project_tree.h"
#include "screens/projects/row_list.h"
#include "screens/projects/tests/git_repository.h"
#include "screens/projects/tests/screens_test_support.h"
#include "testing/server_process.h"
#include "widgets/elided_label.h"

namespace vk::screens {
namespace {

using namespace test;

// Runs git and returns its output. A failure is recorded with git's error text but does not end
// the test.
QString git(const QString& folder, const QStringList& args) {
    const GitRun run = runGit(folder, args);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    return run.out;
}

TEST(ProjectTreeLive, RegistersARepositoryAndMakesAndRemovesAWorktree) {
    testing::ServerProcess server;
    QTemporaryDir folder;
    // The path is canonical, so it can be compared directly with the paths that the server
    // reports.
    const QString repo = makeGitRepository(folder.path(), "alpha");
    ASSERT_FALSE(repo.isEmpty());

    net::ServerConnection connection(server.address(), server.token());
    QWidget window;
    window.resize(320, 640);
    auto* layout = new QVBoxLayout(&window);
    int changed = 0;
    ProjectTree::Options o;
    o.connection = &connection;
    o.onProjectsChanged = [&] { ++changed; };
    auto* tree = new ProjectTree(std::move(o), &window);
    layout->addWidget(tree);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The first load has to be over before an empty list says anything about the server.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tree->loading(); }, kWaitMs));
    EXPECT_TRUE(tree->projects().isEmpty());

    // Register through the dialog, with the server's suggestion of the folder.
    click(tree->findChild<QPushButton*>("emptyAdd"));
    auto* dialog = waitForChild<AddProjectDialog>(tree, "addProjectDialog");
    ASSERT_TRUE(dialog);
    // Cuts the last two letters, so .../alpha is typed as .../alp and the full path has to come
    // from the server's suggestion.
    QTest::keyClicks(dialog->findChild<QLineEdit*>("path"), repo.left(repo.size() - 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->suggestions() == QStringList{repo}; }, kWaitMs));
    auto* list = dialog->findChild<QListWidget*>("suggestions");
    click(list->itemWidget(list->item(0)));
    EXPECT_EQ(dialog->findChild<QLineEdit*>("path")->text(), repo + "/");
    click(dialog->findChild<QPushButton*>("confirm"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed == 1; }, kWaitMs));
    ASSERT_EQ(tree->projects().size(), 1);
    const net::Project project = tree->projects()[0];
    EXPECT_EQ(project.name, "alpha");
    EXPECT_EQ(project.path, repo);
    EXPECT_TRUE(project.isGit);

    // Looks the row up anew each time, since the list makes and drops row widgets as needed and a
    // kept pointer could dangle.
    auto row = [&](const QString& key) { return shownRow(tree, key); };
    // A workspace's key is the project id, a colon and the path; the root workspace has the
    // repository's own path.
    const QString rootKey = project.id + ":" + repo;
    click(row(project.id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(rootKey) != nullptr; }, kWaitMs));
    EXPECT_EQ(tree->expandedProjects(), QStringList{project.id});

    // A worktree from the tree: listed with its branch, on disk, known to git.
    click(row(project.id)->findChild<QToolButton*>("addWorkspace"));
    auto* ask = waitForChild<QDialog>(tree, "addWorkspaceDialog");
    ASSERT_TRUE(ask);
    QTest::keyClicks(ask->findChild<QLineEdit*>("workspaceName"), "feature-login");
    click(ask->findChild<QPushButton*>("confirm"));
    const QString worktree = repo + "/feature-login";
    const QString worktreeKey = project.id + ":" + worktree;
    // The tree's own refresh may list the worktree first: the change is
    // reported once the listing asked for after the creation is back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed == 2; }, kWaitMs));
    ASSERT_TRUE(row(worktreeKey));
    EXPECT_EQ(row(worktreeKey)->findChild<widgets::ElidedLabel*>("branch")->text(), "feature-login");
    // The file comes from the repository's first commit, so its presence shows a real checkout and
    // not just a new folder.
    EXPECT_TRUE(QFileInfo(worktree + "/README.md").isFile());
    // The line break at the end makes the whole path match, not merely the beginning of a longer
    // one.
    EXPECT_TRUE(git(repo, {"worktree", "list", "--porcelain"}).contains("worktree " + worktree + "\n"));

    // Deleted from the tree: gone from the list and from the disk.
    click(row(worktreeKey)->findChild<QToolButton*>("delete"));
    auto* confirm = waitForChild<QDialog>(tree, "removeWorkspaceDialog");
    ASSERT_TRUE(confirm);
    click(confirm->findChild<QPushButton*>("confirm"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed == 3; }, kWaitMs));
    // Checked without another wait: the row must already be gone when the change is reported.
    EXPECT_EQ(row(worktreeKey), nullptr);
    EXPECT_TRUE(row(rootKey));
    EXPECT_FALSE(QFileInfo::exists(worktree));
    EXPECT_FALSE(git(repo, {"worktree", "list", "--porcelain"}).contains(worktree));
    EXPECT_FALSE(tree->error().has_value());
}

}  // namespace
}  // namespace vk::screens
