// The left pane against a real server: two projects with their workspaces,
// live sessions in two of them, and the account status bar, for a look at
// the widgets (under Xvfb, say).
//
//   left_pane_demo [screenshot.png] [ja|en] [dialogs]
//
// With a file name it saves the window there once every workspace is listed
// and quits; without, it stays open. With "dialogs" it also saves the
// add-project dialog, the accounts panel and the project accounts panel
// beside it (screenshot-add.png and so on).

#include <cstdio>
#include <functional>
#include <memory>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "l10n/app_localizations.h"
#include "net/account_api.h"
#include "net/project_api.h"
#include "net/server_client.h"
#include "net/server_connection.h"
#include "screens/accounts/account_status_bar.h"
#include "screens/accounts/accounts_panel.h"
#include "screens/projects/add_project_dialog.h"
#include "screens/projects/project_accounts_panel.h"
#include "screens/projects/project_tree.h"
#include "screens/projects/tests/git_repository.h"
#include "testing/server_process.h"
#include "theme/app_palette.h"
#include "theme/app_theme.h"
#include "widgets/ui_theme.h"

namespace {

using namespace vk;

// Returns to its caller after asking the event loop to stop with status 1, so the callbacks below
// write "return fail(...)" to leave at once. The exit request needs a running loop; before
// app.exec() it would have no effect.
void fail(const char* what) {
    std::fprintf(stderr, "left_pane_demo: %s\n", what);
    QCoreApplication::exit(1);
}

}  // namespace

// The order of the locals matters: they are destroyed in reverse, so the window with the tree and
// dialogs goes before the API objects and the connection, and the server goes after those. The
// callbacks hold references to these locals, which live until exec() has returned.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString shot = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const bool dialogs = argc > 3 && QByteArray(argv[3]) == "dialogs";
    // Japanese is the fallback: a missing second argument, or one other than "en", selects it. It
    // is set before a widget is made, because labels pick their text when they are built.
    l10n::rememberLanguage(argc > 2 && QByteArray(argv[2]) == "en" ? l10n::Language::En : l10n::Language::Ja);
    const theme::AppTheme look = theme::buildTheme(theme::appThemeById(u"kuro").dark);
    look.applyTo(app);
    widgets::setUiTheme(look);

    testing::ServerProcess server;
    QTemporaryDir folder;
    const QString alpha = screens::test::makeGitRepository(folder.path(), "velkaro-app");
    if (alpha.isEmpty()) return 1;
    // A plain folder beside the repository. mkpath creates missing parents, so one call makes both
    // "notes" and "drafts".
    const QString beta = folder.path() + "/notes";
    QDir().mkpath(beta + "/drafts");
    QDir().mkpath(alpha + "/scratch");  // made by hand: a discovered folder

    net::ServerConnection connection(server.address(), server.token());
    net::ProjectApi api(connection);
    net::AccountApi accounts(connection);
    // Owns the clients for the rest of the run; dropping one here would destroy it while the
    // window still shows its session.
    std::vector<std::unique_ptr<net::ServerClient>> sessions;
    QWidget window;
    window.setWindowTitle("velkaro");
    window.resize(300, 560);

    // Each dialog as it shows once its answers are in.
    auto saveDialogs = [&](screens::ProjectTree* tree) {
        // Cuts the extension to build the other names: "out.png" gives "out", then "out-add.png".
        // Without a dot lastIndexOf is -1 and left(-1) keeps the whole name.
        const QString base = shot.left(shot.lastIndexOf('.'));
        // Waits, saves, closes and only then calls next, so the dialogs appear one after another.
        // The widget is the timer's context: if it is destroyed first, the callback is dropped.
        auto grabLater = [](QWidget* w, const QString& file, std::function<void()> next) {
            QTimer::singleShot(1500, w, [w, file, next] {
                if (!w->grab().save(file)) return fail("cannot save a dialog");
                w->close();
                next();
            });
        };
        auto* add = new screens::AddProjectDialog(connection, {}, &window);
        add->open();
        add->findChild<QLineEdit*>("path")->setText(folder.path() + "/");
        // saveDialogs has returned when this runs, so its own locals (tree, grabLater, base) are
        // captured by copy; the references reach main's locals only. The inner callback follows
        // the same rule.
        grabLater(add, base + "-add.png", [&, tree, grabLater, base] {
            auto* panel = new screens::AccountsPanel(connection, QString("claude"), true, {}, &window);
            panel->open();
            grabLater(panel, base + "-accounts.png", [&, tree, grabLater, base] {
                // first() needs a non-empty list. That holds here because the chain starts only
                // after five workspace rows have been seen.
                auto* accountsOf = new screens::ProjectAccountsPanel(connection, tree->projects().first(), &window);
                accountsOf->open();
                grabLater(accountsOf, base + "-project-accounts.png", [] { QCoreApplication::quit(); });
            });
        });
    };

    // Meant to run once, since it installs the window's layout. It comes last in the setup chain,
    // when both project ids are known.
    auto show = [&](const net::Project& a, const net::Project& b) {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* header = new QWidget(&window);
        header->setFixedHeight(theme::AppTheme::kAppBarHeight);
        auto* headerLayout = new QHBoxLayout(header);
        headerLayout->setContentsMargins(10, 0, 10, 0);
        auto* title = new QLabel(l10n::appL10n().pick("プロジェクト", "Projects"), header);
        title->setFont(look.text.titleSmall.font());
        headerLayout->addWidget(title);
        layout->addWidget(header);
        screens::ProjectTree::Options o;
        o.connection = &connection;
        // The tree asks for the workspaces of expanded projects only, so both are opened to get
        // their rows listed.
        o.initiallyExpanded = {a.id, b.id};
        // A workspace id is the project id, a colon and the path; the tree reads the project back
        // from the part before the first colon.
        o.selectedWorkspaceId = a.id + ":" + alpha + "/feature-login";
        auto* tree = new screens::ProjectTree(std::move(o), &window);
        layout->addWidget(tree, 1);
        layout->addWidget(new screens::AccountStatusBar(connection, {}, &window));
        window.show();
        if (shot.isEmpty()) return;
        auto* poll = new QTimer(&window);
        // a and b are references that end with show(), so this callback must not use them; tree
        // and poll are locals and are copied for the same reason.
        QObject::connect(poll, &QTimer::timeout, &window, [&, tree, poll] {
            int workspaces = 0;
            // A true comparison adds 1. Workspaces under a closed discovered header have no rows
            // and are not counted.
            for (const screens::TreeRow& r : tree->rows()) workspaces += r.kind == screens::TreeRow::Kind::Workspace;
            bool busy = false;
            for (const screens::TreeRow& r : tree->rows()) busy = busy || !r.workspace.sessions.isEmpty();
            if (workspaces < 5 || !busy) return;
            // Stopped before the delay begins, otherwise the next tick 100 ms later would schedule
            // a second picture.
            poll->stop();
            // Until the quiet sessions count as idle, then the picture.
            QTimer::singleShot(4500, &window, [&, tree] {
                if (!window.grab().save(shot)) return fail("cannot save the picture");
                if (!dialogs) return QCoreApplication::quit();
                saveDialogs(tree);
            });
        });
        poll->start(100);
    };

    // Opens one client per session and does not wait for the result; the poll in show() notices
    // when a listing carries a session.
    auto start = [&](const QString& cwd, const QStringList& cmd) {
        net::ServerClient::Options so;
        so.wsUrl = QStringLiteral("ws://127.0.0.1:%1/ws").arg(server.port());
        so.token = server.token();
        auto client = std::make_unique<net::ServerClient>(so);
        net::ServerClient* c = client.get();
        net::CreateMessage m;
        m.cwd = cwd;
        m.cmd = cmd;
        c->createSession(m);  // connects first
        // Moving the unique_ptr hands over ownership without moving the client itself, so c stays
        // valid until here and the client lives as long as the vector.
        sessions.push_back(std::move(client));
    };

    // Each step starts in the answer to the one before, so the worktree exists before a session is
    // started in it. Results are copied into the next callback because the parameter ends with the
    // current one.
    api.addProject(alpha, [&](net::ApiResult<net::Project> a) {
        if (!a.ok()) return fail("cannot register the first project");
        api.createWorktree(a->id, "feature-login", [&, a = a.value()](net::ApiResult<net::Workspace> w) {
            if (!w.ok()) return fail("cannot make a worktree");
            api.createWorktree(a.id, "fix-typo", [&, a](net::ApiResult<net::Workspace>) {
                api.addProject(beta, [&, a](net::ApiResult<net::Project> b) {
                    if (!b.ok()) return fail("cannot register the second project");
                    // The chain does not wait for this answer; the row turns up with a later
                    // listing.
                    api.createWorktree(b->id, "docs", [](net::ApiResult<net::Workspace>) {});
                    // Two sessions share this workspace, one printing twice a second and one
                    // silent, so its row has a count of ×2 and mixed activity.
                    start(alpha + "/feature-login", {"sh", "-c", "while :; do echo tick; sleep 0.5; done"});
                    start(alpha + "/feature-login", {"sleep", "600"});
                    start(alpha, {"sleep", "600"});
                    accounts.add("claude", "work", [&, a, b = b.value()](net::ApiResult<net::AgentAccount>) {
                        show(a, b);
                    });
                });
            });
        });
    });
    // Returns the code given to exit(): 1 after fail(), 0 after quit().
    return app.exec();
}
