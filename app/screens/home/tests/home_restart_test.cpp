/*
 * Runs a real HomePage against a spawned server process and checks that tabs, panes and sessions
 * come back when the window is destroyed and made again. The fixture owns the server, one
 * connection to it, and settings and credentials kept in a temporary directory. Windows are built
 * on that shared state, so a later one finds what an earlier one saved, while the sessions
 * themselves live on in the server. Typing "touch" into a pane and waiting for the file proves
 * that the keys reached a working shell.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolButton>

#include "config/settings.h"
#include "config/token_store.h"
#include "l10n/app_localizations.h"
#include "net/project_api.h"
#include "net/server_connection.h"
#include "net/session_api.h"
#include "panes/terminal_pane_base.h"
#include "screens/home/home_page.h"
#include "screens/home/home_tab_bar.h"
#include "screens/home/tab_body.h"
#include "screens/projects/project_tree.h"
#include "screens/projects/tests/git_repository.h"
#include "testing/fake_secret_store.h"
#include "testing/server_process.h"
#include "testing/tcp_proxy.h"

namespace vk::screens {
namespace {

// Upper limit for a single wait, in milliseconds. A wait ends as soon as its condition holds, so
// only a failing one spends the full 30 seconds.
constexpr int kWaitMs = 30000;

// Polls f while running the event loop, so the network replies and widget events that f depends on
// are still delivered. Returns false if f has not held by the time limit.
template <typename F>
bool waitFor(F f) {
    return QTest::qWaitFor(f, kWaitMs);
}

// Asks the server over a connection of its own, so the answer does not depend on a window being
// open. A request that fails or times out gives an empty list. The check inside is an EXPECT
// because ASSERT macros return void and cannot be used in a function with a result.
QStringList liveSessions(const testing::ServerProcess& server) {
    net::ServerConnection connection(server.address(), server.token());
    net::SessionApi api(connection);
    std::optional<QStringList> ids;
    api.list([&](const net::ApiResult<QList<net::SessionInfo>>& r) {
        // Set before looking at the outcome: an error reply also ends the wait below, leaving an
        // empty list.
        ids.emplace();
        if (r.ok())
            for (const net::SessionInfo& s : r.value()) *ids << s.id;
    });
    EXPECT_TRUE(waitFor([&] { return ids.has_value(); }));
    return ids.value_or(QStringList());
}

// The real server and the real terminal panes (raw and grid): a tab split
// into two shells, typed into, and the client made again from its saved
// layout.
class HomeRestart : public ::testing::TestWithParam<config::TerminalBackend> {
protected:
    // Each test gets a fresh server running /bin/sh, and an INI file in the temporary directory in
    // place of the user's own configuration.
    HomeRestart()
        : server({.args = {QStringLiteral("--shell"), QStringLiteral("/bin/sh"), QStringLiteral("--grid-mode"),
                           QStringLiteral("eager")},
                  .env = {}}) {
        l10n::rememberLanguage(l10n::Language::En);
        prefs = std::make_unique<QSettings>(dir.filePath(QStringLiteral("velkaro.conf")), QSettings::IniFormat);
        tokens = std::make_unique<config::TokenStore>(std::make_unique<testing::FakeSecretStore>(),
                                                      dir.filePath(QStringLiteral("credentials")));
    }

    // Builds a window on the fixture's stores. A second call after the first window is gone
    // therefore acts as a restart of the client.
    std::unique_ptr<HomePage> make() {
        config::AppConfig c;
        c.serverUrl = server.address();
        c.token = server.token();
        c.terminalBackend = GetParam();
        // Held through unique_ptr so that each Settings object keeps its address when the vector
        // grows; the page is handed a reference into it.
        settings.push_back(std::make_unique<config::Settings>(config::ConfigStores{*prefs, *tokens, {}}, c));
        auto page = std::make_unique<HomePage>(connection, HomePage::Options{.settings = *settings.back()});
        page->resize(1400, 800);
        page->show();
        // The page has to be the active window for its widgets to hold the keyboard focus that
        // typeInto waits for.
        QApplication::setActiveWindow(page.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        return page;
    }
    // Types into the pane that has the keyboard focus once it is active.
    void typeInto(HomePage& page, const TabPane* pane, const QString& text) {
        // The focus must be on a descendant of the view, since isAncestorOf is false for the view
        // itself. Checking the connection too keeps keys from being sent before the pane is
        // attached. If the wait fails, the ASSERT leaves only this helper, and the caller carries
        // on to its own wait.
        ASSERT_TRUE(waitFor([&] {
            auto* view = dynamic_cast<panes::TerminalPaneBase*>(page.paneView(pane));
            QWidget* f = QApplication::focusWidget();
            return view && view->connectionState() == net::ConnState::Attached && f && view->isAncestorOf(f);
        }));
        QTest::keyClicks(QApplication::focusWidget(), text);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }

    // The order of these members matters. The server comes before the connection, whose
    // initialiser reads its address and token. Destruction runs in reverse: the settings go before
    // the stores they are built on, and prefs goes before the directory that holds its file.
    testing::ServerProcess server;
    net::ServerConnection connection{server.address(), server.token()};
    QTemporaryDir dir;
    std::unique_ptr<QSettings> prefs;
    std::unique_ptr<config::TokenStore> tokens;
    // One per home window made, each outliving its window.
    std::vector<std::unique_ptr<config::Settings>> settings;
};

TEST_P(HomeRestart, BothPanesComeBackAttachedToTheirSessions) {
    const QString marks = dir.filePath(QStringLiteral("marks"));
    ASSERT_TRUE(QDir().mkpath(marks));
    QStringList ids;
    {
        std::unique_ptr<HomePage> page = make();
        // The last argument is the directory the shell starts in, which the relative "touch one"
        // below relies on.
        page->createAt(std::nullopt, QStringLiteral("left"), marks);
        ASSERT_EQ(page->tabs().size(), 1);
        const TabPtr tab = page->tabs()[0];
        // The id is unset until the server has named the session.
        ASSERT_TRUE(waitFor([&] { return tab->panes[0]->sessionId.has_value(); }));
        typeInto(*page, tab->panes[0].get(), QStringLiteral("touch one"));
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(marks + QStringLiteral("/one")); }));

        page->splitActive(SplitAxis::Horizontal);
        ASSERT_EQ(tab->panes.size(), 2);
        ASSERT_TRUE(waitFor([&] { return tab->panes[1]->sessionId.has_value(); }));
        // An absolute path this time, so the check does not depend on the directory the split
        // pane's shell starts in.
        typeInto(*page, tab->panes[1].get(), QStringLiteral("touch ") + marks + QStringLiteral("/two"));
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(marks + QStringLiteral("/two")); }));
        // Copied out in pane order, because the page is destroyed at the end of this block and the
        // ids are compared pane by pane later.
        ids = {*tab->panes[0]->sessionId, *tab->panes[1]->sessionId};
        EXPECT_NE(ids[0], ids[1]);
        // Quitting: the window goes right away, with the save it has pending.
    }
    // With the window gone, both sessions must still be running. The lists are sorted so that the
    // server's order does not matter, and ids itself stays unsorted.
    QStringList live = liveSessions(server);
    live.sort();
    QStringList want = ids;
    want.sort();
    ASSERT_EQ(live, want);

    std::unique_ptr<HomePage> page = make();
    ASSERT_EQ(page->tabs().size(), 1);
    const TabPtr tab = page->tabs()[0];
    ASSERT_EQ(tab->panes.size(), 2);
    EXPECT_EQ(tab->panes[0]->sessionId, ids[0]);
    EXPECT_EQ(tab->panes[1]->sessionId, ids[1]);
    // The split had made the second pane active, and that choice is restored as well.
    EXPECT_EQ(tab->activePane, 1);
    // Both attach, and the keys go to the active one.
    ASSERT_TRUE(waitFor([&] {
        auto* left = dynamic_cast<panes::TerminalPaneBase*>(page->paneView(tab->panes[0].get()));
        return left && left->connectionState() == net::ConnState::Attached;
    }));
    typeInto(*page, tab->panes[1].get(), QStringLiteral("touch ") + marks + QStringLiteral("/three"));
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(marks + QStringLiteral("/three")); }));
    QWidget* left = page->paneView(tab->panes[0].get());
    ASSERT_NE(left, nullptr);
    // Clicking moves the active pane from 1 to 0, and the focus that typeInto waits for has to
    // follow.
    QTest::mouseClick(left, Qt::LeftButton, {}, left->rect().center());
    ASSERT_EQ(tab->activePane, 0);
    // A relative name again: the file lands in marks because this is still the first shell, in the
    // directory it was started in.
    typeInto(*page, tab->panes[0].get(), QStringLiteral("touch four"));
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(marks + QStringLiteral("/four")); }));
    EXPECT_EQ(tab->panes[0]->sessionId, ids[0]);
    EXPECT_EQ(tab->panes[1]->sessionId, ids[1]);

    live = liveSessions(server);
    live.sort();
    EXPECT_EQ(live, want);  // no third session
}

// The pane that created its session goes on showing it once the server has
// named it: no second view attaches to the session and replays it.
TEST_P(HomeRestart, ANewSessionStaysInTheViewThatCreatedIt) {
    std::unique_ptr<HomePage> page = make();
    page->createAt(std::nullopt, QStringLiteral("one"), std::nullopt);
    ASSERT_EQ(page->tabs().size(), 1);
    const TabPane* pane = page->tabs()[0]->panes[0].get();
    // A QPointer turns null when its widget is destroyed, so a replacement view cannot pass for
    // the creator, even if it were allocated at the same address.
    const QPointer<QWidget> creator = page->paneView(pane);
    ASSERT_NE(creator, nullptr);
    ASSERT_TRUE(waitFor([&] { return pane->sessionId.has_value(); }));
    EXPECT_EQ(page->paneView(pane), creator.data());
    // And it is the one the keys reach.
    const QString mark = dir.filePath(QStringLiteral("typed"));
    typeInto(*page, pane, QStringLiteral("touch ") + mark);
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(mark); }));
    EXPECT_EQ(page->paneView(pane), creator.data());
}

// "Chat" on a shell keeps its terminal, and the real pane keeps the keys.
TEST_P(HomeRestart, AfterTheChatSwitchOnAShellTheKeysStayWithItsTerminal) {
    std::unique_ptr<HomePage> page = make();
    page->createAt(std::nullopt, QStringLiteral("shell"), std::nullopt);
    const TabPane* pane = page->tabs()[0]->panes[0].get();
    const QString before = dir.filePath(QStringLiteral("before"));
    typeInto(*page, pane, QStringLiteral("touch ") + before);
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(before); }));
    QToolButton* chatCell = page->tabBar()->chatCell();
    ASSERT_TRUE(waitFor([&] { return chatCell->isEnabled(); }));

    QTest::mouseClick(chatCell, Qt::LeftButton);
    // The notice on the pane's cell shows that the click has been handled, so the keys below are
    // sent after the switch and not ahead of it.
    ASSERT_TRUE(waitFor([&] { return page->paneCell(pane)->notice().has_value(); }));
    const QString after = dir.filePath(QStringLiteral("after"));
    QWindow* window = page->windowHandle();
    // Sent to the window and not to a chosen widget, so Qt's own focus routing decides who gets
    // them. The text goes one character at a time because keyClicks takes only a widget.
    for (const QChar c : QStringLiteral("touch ") + after) QTest::keyClick(window, c.toLatin1());
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(after); }));
}

// A window opened while the server is down: it asks again, backing off, and
// once the server is up shows the projects and the saved tabs, attached, as
// a window opened with the server up would.
TEST_P(HomeRestart, AWindowOpenedBeforeTheServerIsUpRestoresItsProjectsAndTabs) {
    QTemporaryDir folder;
    const QString repo = test::makeGitRepository(folder.path(), QStringLiteral("alpha"));
    ASSERT_FALSE(repo.isEmpty());
    std::optional<net::Workspace> workspace;
    {
        net::ProjectApi api(connection);
        std::optional<QString> projectId;
        // A failed ASSERT in a callback returns from the lambda alone. The optional then stays
        // empty and the wait that follows fails the test.
        api.addProject(repo, [&](net::ApiResult<net::Project> r) {
            ASSERT_TRUE(r.ok()) << r.error().message().toStdString();
            projectId = r.value().id;
        });
        ASSERT_TRUE(waitFor([&] { return projectId.has_value(); }));
        api.listWorkspaces(*projectId, [&](net::ApiResult<QList<net::Workspace>> r) {
            ASSERT_TRUE(r.ok() && !r.value().isEmpty());
            workspace = r.value().first();
        });
        ASSERT_TRUE(waitFor([&] { return workspace.has_value(); }));
    }
    QString id;
    {
        // The first window leaves a selected workspace and one tab with a live session in the
        // settings, for the later window to restore.
        std::unique_ptr<HomePage> page = make();
        page->selectWorkspace(*workspace);
        page->createAt(std::nullopt, QStringLiteral("left"), std::nullopt);
        ASSERT_TRUE(waitFor([&] { return page->tabs().size() == 1 && page->tabs()[0]->panes[0]->sessionId; }));
        id = *page->tabs()[0]->panes[0]->sessionId;
    }

    // The same server (its HOME, token and address) is down when the window opens.
    const QString token = server.token();
    const QString home = server.home();
    // The proxy gives the window one address that stays the same throughout, even if the second
    // server listens on another port.
    testing::TcpProxy proxy(server.port());
    server.stop();
    net::ServerConnection viaProxy(QStringLiteral("http://127.0.0.1:%1").arg(proxy.port()), token);
    config::AppConfig c;
    c.serverUrl = viaProxy.baseUrl();
    c.token = token;
    c.terminalBackend = GetParam();
    settings.push_back(std::make_unique<config::Settings>(config::ConfigStores{*prefs, *tokens, {}}, c));
    // Set up as in make(), but on the proxied connection. The page is declared after viaProxy, so
    // it is destroyed before the connection it uses.
    auto page = std::make_unique<HomePage>(viaProxy, HomePage::Options{.settings = *settings.back()});
    page->resize(1400, 800);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    // The server is started again only after the error shows, so what follows tests recovery from
    // a failed load and not a slow first one.
    ASSERT_TRUE(waitFor([&] { return page->projectTree() && page->projectTree()->error().has_value(); }));
    EXPECT_FALSE(page->workspace().has_value());
    EXPECT_TRUE(page->projectTree()->projects().isEmpty());

    testing::ServerProcess::Options o{
        .args = {QStringLiteral("--shell"), QStringLiteral("/bin/sh"), QStringLiteral("--token"), token},
        .env = {{QStringLiteral("HOME"), home}}};
    testing::ServerProcess again(o);
    proxy.setUpstreamPort(again.port());
    // Nothing is clicked or reloaded here: the page has to recover on its own once the proxy leads
    // to a running server.
    ASSERT_TRUE(waitFor([&] { return page->workspace().has_value(); }));
    EXPECT_EQ(page->workspace()->id, workspace->id);
    ASSERT_TRUE(waitFor([&] { return page->projectTree() && page->projectTree()->projects().size() == 1; }));
    ASSERT_TRUE(waitFor([&] { return !page->projectTree()->error().has_value(); }));
    ASSERT_EQ(page->tabs().size(), 1);
    EXPECT_EQ(page->tabs()[0]->panes[0]->sessionId, id);
    // The id in the tab could come from the saved layout alone, so this also checks that the view
    // is attached, and to that same session.
    ASSERT_TRUE(waitFor([&] {
        auto* view = dynamic_cast<panes::TerminalPaneBase*>(page->paneView(page->tabs()[0]->panes[0].get()));
        return view && view->connectionState() == net::ConnState::Attached && view->sessionId() == id;
    }));
}

// Runs every test above once for each backend. The function at the end supplies the suffix of the
// test name, which must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Backends, HomeRestart,
                         ::testing::Values(config::TerminalBackend::Xterm, config::TerminalBackend::Grid),
                         [](const ::testing::TestParamInfo<config::TerminalBackend>& info) {
                             return info.param == config::TerminalBackend::Grid ? "Grid" : "Raw";
                         });

}  // namespace
}  // namespace vk::screens
