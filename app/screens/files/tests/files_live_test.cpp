/*
 * Runs the file tree and the viewer end to end against a server process started for the test.
 * Files are written below the server's home, the folder is registered as a project, and the
 * project's path then serves as base for both the tree and the viewer. A click in the tree
 * supplies the first path to open; later targets are set on the same viewer, which passes through
 * code, Markdown, unreadable image and error bodies.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>

#include "net/project_api.h"
#include "net/server_connection.h"
#include "screens/files/code_view.h"
#include "screens/files/file_tree_pane.h"
#include "screens/files/file_viewer.h"
#include "screens/files/tests/files_test_support.h"
#include "testing/server_process.h"
#include "widgets/markdown_view.h"

// The explorer and the viewer against the real server: a project folder
// registered with POST /projects, listed and opened.
namespace vk::screens {
namespace {

using test::kWaitMs;

// QFile does not create missing folders, so they are made first. The file is closed when the
// function returns, so the bytes are written out before the next step. A failed ASSERT leaves this
// helper only, not the calling test.
void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(FilesLive, TheTreeListsARegisteredProjectAndTheViewerOpensItsFiles) {
    testing::ServerProcess server;
    const QString folder = server.home() + QStringLiteral("/proj");
    write(folder + QStringLiteral("/README.md"), "# Hello\n\nSee ![logo](logo.png).\n");
    write(folder + QStringLiteral("/src/main.rs"), "fn main() {\n    println!(\"hi\");\n}\n");
    write(folder + QStringLiteral("/Zeta.txt"), "z");
    write(folder + QStringLiteral("/logo.png"), "not really a png");

    net::ServerConnection connection(server.address(), server.token());
    net::ProjectApi projects(connection);
    std::optional<net::Project> project;
    // The answer comes later through the event loop. A failed ASSERT in the callback ends just the
    // callback; project then stays empty and the wait below fails.
    projects.addProject(folder, [&](net::ApiResult<net::Project> r) {
        ASSERT_TRUE(r) << r.error().message().toStdString();
        project = r.value();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return project.has_value(); }, kWaitMs));

    std::optional<net::FileEntry> opened;
    FileTreePane pane(connection, project->path, project->name, [&](const net::FileEntry& e) { opened = e; }, {});
    pane.resize(260, 400);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    FileTree& tree = *pane.tree();
    // Writes one space per level of depth before the name, so a single list shows both order and
    // nesting.
    auto names = [&] {
        QStringList out;
        for (const FileTreeRow& r : tree.rowsView()->rows()) out << QString(r.depth, QLatin1Char(' ')) + r.entry.name;
        return out;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree.body() == FileTree::Body::Rows; }, kWaitMs)) << tree.bodyError().toStdString();
    // Folders come before files, and names sort without regard to case: by plain character codes
    // README.md would precede logo.png.
    EXPECT_EQ(names(), (QStringList{"src", "logo.png", "README.md", "Zeta.txt"}));

    QTest::mouseClick(tree.rowsView()->viewport(), Qt::LeftButton, {}, tree.rowsView()->rowRect(0).center());
    // Opening the folder needs another listing from the server, so the fifth row appears only
    // after a wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return names().size() == 5; }, kWaitMs));
    EXPECT_EQ(names(), (QStringList{"src", " main.rs", "logo.png", "README.md", "Zeta.txt"}));
    // Row 1 is now the child that was just inserted, so the click must follow the expansion.
    QTest::mouseClick(tree.rowsView()->viewport(), Qt::LeftButton, {}, tree.rowsView()->rowRect(1).center());
    ASSERT_TRUE(opened.has_value());
    // The path is relative to the project, which is why the viewer also gets the project's path as
    // root.
    EXPECT_EQ(opened->path, QStringLiteral("src/main.rs"));

    FileViewer viewer(connection, {opened->path, project->path, std::nullopt}, {});
    viewer.resize(500, 300);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.body() == FileViewer::Body::Code; }, kWaitMs))
        << viewer.errorText().toStdString();
    EXPECT_EQ(viewer.codeView()->lineCount(), 3);
    // The three lines have 12, 20 and 2 bytes with their newlines, 34 in all.
    EXPECT_EQ(viewer.shownSizeLabel(), QStringLiteral("34 B"));

    viewer.setTarget({QStringLiteral("README.md"), project->path, std::nullopt});
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.body() == FileViewer::Body::Markdown; }, kWaitMs));
    EXPECT_EQ(viewer.markdownView()->toPlainText(), QStringLiteral("Hello\nSee logo."));

    viewer.setTarget({QStringLiteral("logo.png"), project->path, std::nullopt});
    // The name promises an image but the bytes written above are plain text, so decoding fails.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.body() == FileViewer::Body::UnreadableImage; }, kWaitMs));

    viewer.setTarget({QStringLiteral("missing.txt"), project->path, std::nullopt});
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.body() == FileViewer::Body::Error; }, kWaitMs));
    EXPECT_EQ(viewer.errorText(), QStringLiteral("見つかりません"));
}

}  // namespace
}  // namespace vk::screens
