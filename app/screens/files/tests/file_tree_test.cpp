/*
 * Drives the file tree and its pane with real mouse and menu events against a local test server.
 * Fixture prepares the listings, and shown() turns the rows into short strings that the tests wait
 * for or compare. Answers wrapped in held() stay back until they are released, which lets a test
 * look at the tree while a listing is under way. The language and the theme are shared by the
 * whole process, so the tests that change them set them again at the end.
 */
#include <gtest/gtest.h>

#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include "l10n/app_localizations.h"
#include "screens/files/file_tree_pane.h"
#include "screens/files/header_bar.h"
#include "screens/files/tests/files_test_support.h"
#include "widgets/tests/look_change.h"

namespace vk::screens {
namespace {

using namespace test;
using l10n::Language;

const QString kRoot = QStringLiteral("/work/proj");

// What the rows show: "<depth><name>" for an entry ("+" open, "*" loading,
// "@" link), "!<text>" for an error line.
QStringList shown(const FileTree& tree) {
    QStringList out;
    for (const FileTreeRow& r : tree.rowsView()->rows()) {
        if (r.error) {
            out << QStringLiteral("%1!%2").arg(r.depth).arg(*r.error);
            continue;
        }
        QString s = QString::number(r.depth) + r.entry.name;
        if (r.expanded) s += QLatin1Char('+');
        if (r.loading) s += QLatin1Char('*');
        if (r.entry.isSymlink) s += QLatin1Char('@');
        out << s;
    }
    return out;
}

// Error lines are skipped, and the topmost match wins when a name occurs at several depths. Gives
// -1 if no row has the name.
int rowOf(const FileTree& tree, const QString& name) {
    const auto& rows = tree.rowsView()->rows();
    for (int i = 0; i < rows.size(); ++i)
        if (!rows[i].error && rows[i].entry.name == name) return i;
    return -1;
}

struct Fixture {
    explicit Fixture(const QString& root = kRoot) {
        // The answers are in place before the pane exists, because the tree asks for its top level
        // at the start. The last flag of docs marks it as a link.
        server.set(kRoot, "", ok(listing({{"src", "src", true}, {"README.md", "README.md"}, {"docs", "docs", true, true}})));
        server.set(kRoot, "src", ok(listing({{"lib", "src/lib", true}, {"main.rs", "src/main.rs"}})));
        server.set(kRoot, "src/lib", ok(listing({{"mod.rs", "src/lib/mod.rs"}})));
        connection = new net::ServerConnection(server.http.baseUrl(), kToken, &connections);
        pane = std::make_unique<FileTreePane>(
            *connection, root, QStringLiteral("proj"), [this](const net::FileEntry& e) { opened << e.path; },
            [this] { ++boards; });
        pane->resize(260, 400);
        pane->show();
        // Clicks and grabbed pictures need a window that is laid out and on screen.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    }
    FileTree& tree() { return *pane->tree(); }
    void click(const QString& name) {
        const int row = rowOf(tree(), name);
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_GE(row, 0) << name.toStdString();
        QTest::mouseClick(tree().rowsView()->viewport(), Qt::LeftButton, {}, tree().rowsView()->rowRect(row).center());
    }
    // Compares the complete list, so an extra, missing or misplaced row keeps it waiting until the
    // time runs out.
    bool waitShown(const QStringList& rows) {
        return QTest::qWaitFor([&] { return shown(tree()) == rows; }, kWaitMs);
    }

    // Members are destroyed from the last to the first, so the pane goes before the connections it
    // uses, and those before the server.
    FilesServer server;
    QObject connections;
    net::ServerConnection* connection;
    std::unique_ptr<FileTreePane> pane;
    QStringList opened;
    int boards = 0;
};

TEST(FileTree, ListsTheTopLevelAtStartAndEachFolderOnceWhenFirstOpened) {
    Fixture f;
    ASSERT_TRUE(f.waitShown({"0src", "0README.md", "0docs@"}));
    EXPECT_EQ(f.server.asked(), QStringList{kRoot + ":"});
    EXPECT_EQ(f.server.http.last().header("authorization"), "Bearer " + kToken.toUtf8());
    EXPECT_EQ(f.pane->title(), QStringLiteral("proj"));

    // While its listing is under way the folder's row turns.
    f.server.set(kRoot, "src", held(f.server.answers[{kRoot, "src"}]));
    f.click("src");
    ASSERT_TRUE(f.waitShown({"0src+*", "0README.md", "0docs@"}));
    EXPECT_TRUE(f.tree().isLoading("src"));
    ASSERT_TRUE(f.server.release(kRoot + ":src"));
    ASSERT_TRUE(f.waitShown({"0src+", "1lib", "1main.rs", "0README.md", "0docs@"}));

    f.click("src");
    // Checked without waiting: closing a folder and opening a listed one again take effect within
    // the click.
    EXPECT_EQ(shown(f.tree()), (QStringList{"0src", "0README.md", "0docs@"}));
    f.click("src");
    EXPECT_EQ(shown(f.tree()), (QStringList{"0src+", "1lib", "1main.rs", "0README.md", "0docs@"}));
    EXPECT_EQ(f.server.asked(), (QStringList{kRoot + ":", kRoot + ":src"})) << "no second listing of src";

    f.click("main.rs");
    f.click("README.md");
    EXPECT_EQ(f.opened, (QStringList{"src/main.rs", "README.md"}));
    // Still the top level and src only: opening a file goes through the callback and sends no
    // request from the tree.
    EXPECT_EQ(f.server.http.requests().size(), 2);

    QTest::mouseClick(f.pane->boardButton(), Qt::LeftButton);
    EXPECT_EQ(f.boards, 1);

    // Rows are 26 pixels, indented 12 per level: the folder icons of src
    // (level 0) and lib (level 1) start 12 pixels apart.
    const FileRowsView* view = f.tree().rowsView();
    EXPECT_EQ(view->rowRect(1).height(), 26);
    EXPECT_EQ(view->rowRect(1).top(), 26);
    const QImage image = const_cast<FileRowsView*>(view)->viewport()->grab().toImage();
    auto firstPainted = [&](int row) {
        // The right edge at half the row's height serves as background. The scan then goes column
        // by column from the left, so the first pixel that differs gives the left edge of what is
        // painted in the row.
        const QColor background = image.pixelColor(image.width() - 1, row * 26 + 13);
        for (int x = 0; x < image.width(); ++x)
            for (int y = row * 26; y < row * 26 + 26; ++y)
                if (image.pixelColor(x, y) != background) return x;
        return -1;
    };
    EXPECT_GE(firstPainted(0), 8);
    // Row 0 is src and row 1 is lib, so the difference is exactly one level of indent.
    EXPECT_EQ(firstPainted(1) - firstPainted(0), 12);
}

TEST(FileTree, ReloadKeepsOpenFoldersOpenAndListsThemAgainInTheOrderOpened) {
    Fixture f;
    ASSERT_TRUE(f.waitShown({"0src", "0README.md", "0docs@"}));
    f.click("src");
    ASSERT_TRUE(f.waitShown({"0src+", "1lib", "1main.rs", "0README.md", "0docs@"}));
    f.click("lib");
    ASSERT_TRUE(f.waitShown({"0src+", "1lib+", "2mod.rs", "1main.rs", "0README.md", "0docs@"}));

    // Held back so that the two folder listings finish while the top level is still under way.
    f.server.set(kRoot, "", held(ok(listing({{"src", "src", true}, {"NEW.md", "NEW.md"}}))));
    f.server.set(kRoot, "src/lib", ok(listing({{"other.rs", "src/lib/other.rs"}})));
    const qsizetype before = f.server.http.requests().size();
    QTest::mouseClick(f.pane->reloadButton(), Qt::LeftButton);
    // Each listing has its own connection, so they may arrive in any order.
    auto sorted = [](QStringList l) {
        l.sort();
        return l;
    };
    // One request for the top level and one for each of the two open folders.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.server.http.requests().size() == before + 3; }, kWaitMs));
    EXPECT_EQ(sorted(f.server.asked().mid(before)), (QStringList{kRoot + ":", kRoot + ":src", kRoot + ":src/lib"}));
    EXPECT_EQ(f.tree().body(), FileTree::Body::Progress);

    // A second reload does not ask again for the top level still under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.tree().isLoading("src") && !f.tree().isLoading("src/lib"); }, kWaitMs));
    f.pane->reload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.server.http.requests().size() == before + 5; }, kWaitMs));
    EXPECT_EQ(sorted(f.server.asked().mid(before + 3)), (QStringList{kRoot + ":src", kRoot + ":src/lib"}));

    ASSERT_TRUE(f.server.release(kRoot + ":"));
    // The new top level has no README.md or docs, so their rows go, while src and lib stay open
    // and lib shows its new listing.
    ASSERT_TRUE(f.waitShown({"0src+", "1lib+", "2other.rs", "1main.rs", "0NEW.md"}));
    EXPECT_EQ(f.tree().expanded(), (QStringList{"src", "src/lib"}));
}

TEST(FileTree, AFailedListingShowsUnderItsFolderAndOpeningItAgainRetries) {
    Fixture f;
    f.server.set(kRoot, "", ok(listing({{"bad", "bad", true}, {"z.txt", "z.txt"}})));
    f.pane->reload();
    ASSERT_TRUE(f.waitShown({"0bad", "0z.txt"}));
    f.server.set(kRoot, "bad", text(403, "Outside the working directory"));
    f.click("bad");
    // The error line carries the depth of its folder, 0, and not the depth 1 that a child would
    // have.
    ASSERT_TRUE(f.waitShown({"0bad+", "0!Outside the working directory", "0z.txt"}));
    EXPECT_EQ(f.tree().error("bad"), QStringLiteral("Outside the working directory"));

    f.click("bad");
    EXPECT_EQ(shown(f.tree()), (QStringList{"0bad", "0z.txt"}));
    f.server.set(kRoot, "bad", ok(listing({{"fixed.txt", "bad/fixed.txt"}})));
    f.click("bad");
    ASSERT_TRUE(f.waitShown({"0bad+", "1fixed.txt", "0z.txt"}));
    // A failure is not kept like a listing: the second opening asks again, whereas in the first
    // test reopening src sent nothing.
    EXPECT_EQ(f.server.asked().count(kRoot + ":bad"), 2);
    EXPECT_FALSE(f.tree().error("bad"));
}

TEST(FileTree, AFailedTopLevelReplacesTheTreeByItsText) {
    struct Case {
        int status;
        const char* body;
        const char* ja;
        const char* en;
    };
    // An empty body or an HTML page gives way to a text chosen by the status in the current
    // language. A plain text body is shown as it came, hence the same text in both columns of the
    // last case.
    const Case cases[] = {
        {404, "", "見つかりません", "Not found"},
        {401, "", "認証に失敗しました", "Authentication failed"},
        {403, "", "作業ディレクトリの外は開けません", "Cannot open outside the working directory"},
        {500, "<html>oops</html>", "エラー (500)", "Error (500)"},
        {403, "登録済みプロジェクトの外です", "登録済みプロジェクトの外です", "登録済みプロジェクトの外です"},
    };
    for (Language language : {Language::Ja, Language::En}) {
        // Set before the tree is made, so its texts are in this language from the start.
        l10n::rememberLanguage(language);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.status);
            FilesServer server;
            server.set(kRoot, "", text(c.status, c.body));
            net::ServerConnection connection(server.http.baseUrl(), kToken);
            FileTree tree(connection, kRoot, {});
            EXPECT_EQ(tree.body(), FileTree::Body::Progress);
            ASSERT_TRUE(QTest::qWaitFor([&] { return tree.body() == FileTree::Body::Error; }, kWaitMs));
            EXPECT_EQ(tree.bodyError(), QString::fromUtf8(language == Language::Ja ? c.ja : c.en));
            EXPECT_EQ(tree.findChild<QLabel*>()->text(), tree.bodyError());
        }
    }
    // Later tests compare Japanese labels.
    l10n::rememberLanguage(Language::Ja);
}

TEST(FileTree, TheContextMenuOpensCopiesThePathOrTheName) {
    Fixture f;
    ASSERT_TRUE(f.waitShown({"0src", "0README.md", "0docs@"}));
    f.click("src");
    ASSERT_TRUE(f.waitShown({"0src+", "1lib", "1main.rs", "0README.md", "0docs@"}));

    auto labels = [&](const QString& name) {
        QStringList out;
        for (const auto& a : f.tree().contextActions(f.tree().rowsView()->rows()[rowOf(f.tree(), name)].entry))
            out << a.label;
        return out;
    };
    // The first entry depends on the row: collapse for an open folder, expand for a closed one,
    // open for a file.
    EXPECT_EQ(labels("src"), (QStringList{"折りたたむ", "パスをコピー", "名前をコピー"}));
    EXPECT_EQ(labels("lib"), (QStringList{"展開", "パスをコピー", "名前をコピー"}));
    EXPECT_EQ(labels("main.rs"), (QStringList{"開く", "パスをコピー", "名前をコピー"}));
    // No event has to be processed in between, since the labels are made anew at each call.
    l10n::rememberLanguage(Language::En);
    EXPECT_EQ(labels("src"), (QStringList{"Collapse", "Copy path", "Copy name"}));
    EXPECT_EQ(labels("lib"), (QStringList{"Expand", "Copy path", "Copy name"}));
    EXPECT_EQ(labels("main.rs"), (QStringList{"Open", "Copy path", "Copy name"}));
    l10n::rememberLanguage(Language::Ja);

    // A secondary click on a row opens the menu there; its entries act.
    FileRowsView* view = f.tree().rowsView();
    auto choose = [&](const QString& row, int entry) {
        // The event takes the point in the viewport's coordinates and again in screen coordinates.
        const QPoint at = view->rowRect(rowOf(f.tree(), row)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &event);
        QMenu* menu = f.tree().findChild<QMenu*>();
        EXPECT_TRUE(menu != nullptr);
        if (!menu) return;
        // Fetched before the menu closes. Triggering it directly stands in for a click on the
        // entry.
        QAction* action = menu->actions()[entry];
        menu->close();
        action->trigger();
        // The menu goes away later, through the event loop. Without this wait the next call could
        // find the old menu instead of its own.
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.tree().findChild<QMenu*>() == nullptr; }, kWaitMs));
    };
    choose("main.rs", 1);
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::clipboard()->text() == "src/main.rs"; }, kWaitMs));
    choose("main.rs", 2);
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::clipboard()->text() == "main.rs"; }, kWaitMs));
    // src is open here, so entry 0 collapses it.
    choose("src", 0);
    ASSERT_TRUE(f.waitShown({"0src", "0README.md", "0docs@"}));
    choose("README.md", 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.opened == QStringList{"README.md"}; }, kWaitMs));
}

TEST(FileTree, AnotherRootOrServerListsAgainKeepsOpenFoldersAndDropsOlderAnswers) {
    Fixture f;
    ASSERT_TRUE(f.waitShown({"0src", "0README.md", "0docs@"}));
    f.server.set(kRoot, "src", held(ok(listing({{"old.rs", "src/old.rs"}}))));
    f.click("src");
    ASSERT_TRUE(f.waitShown({"0src+*", "0README.md", "0docs@"}));
    // The row already shows as loading before the request reaches the server, and the index is
    // only valid once it has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.server.indexOf(kRoot + ":src") >= 0; }, kWaitMs));
    const qsizetype oldSrc = f.server.indexOf(kRoot + ":src");

    const QString other = QStringLiteral("/work/other");
    f.server.set(other, "", ok(listing({{"src", "src", true}, {"b.txt", "b.txt"}})));
    f.server.set(other, "src", ok(listing({{"new.rs", "src/new.rs"}})));
    f.pane->setRoot(other, QStringLiteral("other"));
    // src counts as open although its listing never came under the old root, so it is listed under
    // the new one.
    ASSERT_TRUE(f.waitShown({"0src+", "1new.rs", "0b.txt"}));
    EXPECT_EQ(f.pane->title(), QStringLiteral("other"));
    EXPECT_TRUE(f.server.asked().contains(other + ":src")) << "asked again under the new root";

    // The old root's late answer changes nothing. No event marks an answer
    // that was dropped: the loopback delivers one well within the bound.
    ASSERT_TRUE(f.server.http.release(oldSrc));
    EXPECT_FALSE(QTest::qWaitFor([&] { return shown(f.tree()).contains("1old.rs"); }, kDroppedAnswerMs));
    EXPECT_EQ(shown(f.tree()), (QStringList{"0src+", "1new.rs", "0b.txt"}));
    // Counted before the call, so that a repeated listing of the same root would show up as a
    // higher number.
    const qsizetype count = f.server.http.requests().size();
    f.pane->setRoot(other, QStringLiteral("other"));  // the same root: nothing to do
    EXPECT_EQ(f.server.http.requests().size(), count);

    FilesServer second;
    second.set(other, "", ok(listing({{"src", "src", true}})));
    second.set(other, "src", ok(listing({{"far.rs", "src/far.rs"}})));
    f.connection->handOver(
        new net::ServerConnection(second.http.baseUrl(), QStringLiteral("another-token"), &f.connections));
    // The open folder is carried over to the other server, and the last request there bears the
    // new connection's token.
    ASSERT_TRUE(f.waitShown({"0src+", "1far.rs"}));
    EXPECT_EQ(second.http.last().header("authorization"), "Bearer another-token");
}

TEST(FileTree, AFolderLinkedBelowItselfShowsClosedThere) {
    Fixture f;
    f.server.set(kRoot, "", ok(listing({{"loop", "loop", true, true}})));
    // The listing of loop holds an entry with the same path as loop itself. Open folders are known
    // by their path, so showing that entry as open too would nest the folder in itself without
    // end.
    f.server.set(kRoot, "loop", ok(listing({{"loop", "loop", true, true}, {"a.txt", "loop/a.txt"}})));
    f.pane->reload();
    ASSERT_TRUE(f.waitShown({"0loop@"}));
    // The click lands on the upper of the two, since rowOf() takes the first match.
    f.click("loop");
    ASSERT_TRUE(f.waitShown({"0loop+@", "1loop@", "1a.txt"}));
}

TEST(FileTree, ALanguageOrThemeChosenLaterReachesTheHeaderOnScreen) {
    // A copy of the current theme, put back at the end, because later tests share it.
    const theme::AppTheme before{widgets::uiTheme()};
    widgets::test::changeLook(Language::Ja, true);
    Fixture f;
    ASSERT_TRUE(f.waitShown({"0src", "0README.md", "0docs@"}));
    EXPECT_EQ(f.pane->reloadButton()->toolTip(), QStringLiteral("再読み込み"));

    widgets::test::changeLook(Language::En, false);
    // The application posts the language change to each window.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return f.pane->reloadButton()->toolTip() == QStringLiteral("Reload"); }, kWaitMs));
    EXPECT_EQ(f.pane->boardButton()->toolTip(), QStringLiteral("Go to the board"));
    // The glyph in the light theme's colour, as a button made now has it.
    std::unique_ptr<QToolButton> fresh(headerButton(widgets::Glyph::Reload, QString(), nullptr));
    // Comparing with a button made under the current theme avoids writing a colour into the test.
    EXPECT_EQ(f.pane->reloadButton()->icon().pixmap(16, 16).toImage(), fresh->icon().pixmap(16, 16).toImage());

    widgets::setUiTheme(before);
    before.applyTo(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    l10n::rememberLanguage(Language::En);
}

TEST(FileTree, NamesAndErrorsShowWithoutCharactersThatReorderThem) {
    Fixture f;
    // These bytes are U+202E, which forces right-to-left order, and U+202C, which ends it. The
    // literal is split after the first because a hex escape runs on through every hex digit, and
    // the "e" of "evil" is one.
    f.server.set(kRoot, "",
                 ok(listing({{"\xE2\x80\xAE"
                              "evil.exe"
                              "\xE2\x80\xAC",
                              "x", false}})));
    f.pane->reload();
    // The row's entry keeps the two characters in its name; only the drawing leaves them out.
    ASSERT_TRUE(f.waitShown({QString::fromUtf16(u"0\u202Eevil.exe\u202C")}));
    // Drawn in the order written: the row's picture is the one of a plain name.
    const QImage evil = f.tree().rowsView()->viewport()->grab().toImage();
    f.server.set(kRoot, "", ok(listing({{"evil.exe", "x", false}})));
    f.pane->reload();
    ASSERT_TRUE(f.waitShown({"0evil.exe"}));
    // Equal pictures show that neither the order of the letters nor their position was affected.
    EXPECT_EQ(f.tree().rowsView()->viewport()->grab().toImage(), evil);

    f.server.set(kRoot, "",
                 text(400,
                      "\xE2\x80\xAE"
                      "denied"
                      "\xE2\x80\xAC"));
    f.pane->reload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.tree().body() == FileTree::Body::Error; }, kWaitMs));
    // Here the text itself is already free of the two characters, unlike the entry's name above.
    EXPECT_EQ(f.tree().bodyError(), QStringLiteral("denied"));
}

}  // namespace
}  // namespace vk::screens
