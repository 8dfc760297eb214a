/*
 * Builds what the home screen's tests run on, at two sizes. HomeHarness owns the settings store,
 * the token store, the fake server and the connection, and make() puts a whole window on top of
 * them; PartHarness borrows all of that without a window and replaces the shared state's callbacks
 * with counters. The server answers from public JSON fields read at each request, so a test fills
 * them before the call that asks and may change them later. Layouts to restore have to be stored
 * before make(), which returns once the window has been exposed and the sessions have been asked
 * for.
 */
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrlQuery>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <nlohmann/json.hpp>

#include "config/app_config.h"
#include "config/settings.h"
#include "config/token_store.h"
#include "config/view_store.h"
#include "l10n/app_localizations.h"
#include "net/server_connection.h"
#include "platform/agent_choices.h"
#include "screens/home/home_page.h"
#include "screens/home/home_requests.h"
#include "screens/home/home_sessions.h"
#include "screens/home/home_state.h"
#include "testing/fake_http_server.h"
#include "testing/fake_secret_store.h"

// A home window on a fake server whose answers the test sets, with fake
// terminal panes that record what they were given.
namespace vk::screens::test {

// The limit for each wait here. As an inline constant it is one object, however many test files
// include the header.
inline constexpr int kWaitMs = 30000;
using Json = nlohmann::ordered_json;

// Stands where the window expects a terminal pane. What the window sets lands in public fields,
// and a test plays the server's part by calling attach().
class FakePane : public panes::TerminalPaneBase {
public:
    FakePane(panes::PaneConfig config, QWidget* parent)
        : panes::TerminalPaneBase(parent), paneConfig(std::move(config)) {
        // Read from the member, because the parameter of the constructor has already been moved
        // from.
        active = this->paneConfig.isActive;
        // Lets Tab and clicks focus the pane; a plain QWidget accepts neither.
        setFocusPolicy(Qt::StrongFocus);
    }
    // As the real pane: becoming active takes the keyboard focus.
    void setActive(bool on) override {
        // Just the step from inactive to active takes the focus. A repeated call leaves it where
        // it is, and so does the first call on a pane whose config already made it active.
        if (on && !active) setFocus(Qt::OtherFocusReason);
        active = on;
    }
    void setPaneFocused(bool on) override { focused = on; }
    // Overwrites the config the pane was built with, so a test reads the current look from the
    // same field before and after a change.
    void applySettings(const config::AppConfig& settings) override {
        paneConfig.look = panes::TerminalLook::of(settings);
    }
    void setPaneHeader(const QString& label, std::function<void()> onClose) override {
        paneConfig.paneLabel = label;
        paneConfig.onClosePane = std::move(onClose);
    }
    // Reports attached from the start, even while sessionId() is still empty.
    net::ConnState connectionState() const override { return net::ConnState::Attached; }
    const std::optional<QString>& sessionId() const override { return attached; }
    const QString& statusText() const override { return status; }
    // What the real pane does once the server confirmed its session.
    void attach(const QString& id) {
        // Set before the signal, so that a slot which asks for sessionId() already gets the new
        // id.
        attached = id;
        emit sessionChanged(id);
    }

    panes::PaneConfig paneConfig;
    bool active = false;
    bool focused = false;
    QString typed;  // the text of the keys it was given
    std::optional<QString> attached;
    QString status;

protected:
    // The base class is not called, so the event stays accepted and the key does not travel on to
    // the parent widget.
    void keyPressEvent(QKeyEvent* event) override { typed += event->text(); }
};

// The agent of the new-session menus with this label.
inline const platform::AgentChoice& choice(const char* label) {
    for (const platform::AgentChoice& c : platform::agentChoices())
        if (c.label == QLatin1String(label)) return c;
    // A label that matches no agent ends the test here, since there is no entry to return a
    // reference to.
    throw std::runtime_error("no such choice");
}

// The project id is the part of the id before the first colon: "p1:alpha/feat" belongs to "p1".
// Ids passed in need that form for the project to match.
inline Json workspace(const char* id, const char* name, const char* path) {
    return {{"id", id}, {"project_id", QString::fromLatin1(id).section(':', 0, 0).toStdString()},
            {"name", name}, {"path", path}, {"branch", "main"}, {"is_root", true}, {"sessions", Json::array()}};
}

// Parsed from the same JSON the server sends, so a record set by hand and one that was loaded
// agree.
inline net::Workspace workspaceRecord(const char* id, const char* name, const char* path) {
    return net::Workspace::fromJson(workspace(id, name, path));
}

inline Json session(const char* id, const char* name, const char* status = "running", const char* agent = "shell") {
    return {{"id", id}, {"name", name}, {"command", ""}, {"status", status}, {"idle_ms", 0}, {"agent", agent}};
}

// Owns everything a window refers to. One harness can make several windows in turn on the same
// stores, which is how a test can look at what a restart brings back.
class HomeHarness {
public:
    using Response = testing::FakeHttpServer::Response;

    HomeHarness() {
        // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(dir.isValid());
        // Pins the language, since tests compare the English text shown to the user.
        l10n::rememberLanguage(l10n::Language::En);
        // A file in the temporary directory keeps the tests away from the settings of whoever runs
        // them.
        prefs = std::make_unique<QSettings>(dir.filePath(QStringLiteral("velkaro.conf")), QSettings::IniFormat);
        tokens = std::make_unique<config::TokenStore>(std::make_unique<testing::FakeSecretStore>(),
                                                      dir.filePath(QStringLiteral("credentials")));
        http.respondWith([this](const testing::FakeHttpServer::Request& r) { return answer(r); });
    }
    // The window goes first, while the stores, the server and the connection it uses are all still
    // whole.
    ~HomeHarness() { page.reset(); }

    config::ConfigStores stores() { return {*prefs, *tokens, {}}; }
    config::AppConfig config() {
        config::AppConfig c;
        c.serverUrl = http.baseUrl();
        c.token = QStringLiteral("secret-token");
        return c;
    }

    // What the root does with a record: another address or token is another
    // connection.
    void reconnect(const config::AppConfig& c) { net::reconnect(connection, c.httpBase(), c.token, &connections); }

    HomePage* make(int width = 1400, int saveDelayMs = 400) {
        // Has to come first: the connection pointer is null until then, and the window is built
        // from what it points to.
        reconnect(config());
        // Held by pointer, so the object keeps its address when the vector grows and the reference
        // given to the window stays good.
        settings.push_back(std::make_unique<config::Settings>(stores(), config()));
        QObject::connect(settings.back().get(), &config::Settings::applied,
                         [this](const config::AppConfig& c) { records.append(c); });
        // Polling and project refresh are set to an hour, which leaves a test with the requests it
        // caused. The save delay is a parameter for tests that need it shorter or longer.
        HomePage::Options o{.settings = *settings.back(),
                            .paneFactory =
                                [this](panes::PaneConfig paneConfig, QWidget* parent) {
                                    auto pane = std::make_unique<FakePane>(std::move(paneConfig), parent);
                                    // Noted before ownership passes to the window. The QPointer
                                    // turns null when the window deletes the pane.
                                    panes.append(pane.get());
                                    return std::unique_ptr<panes::TerminalPaneBase>(std::move(pane));
                                },
                            .pollIntervalMs = 3600000,
                            .saveDelayMs = saveDelayMs,
                            .projectRefreshMs = 3600000};
        page = std::make_unique<HomePage>(*connection, std::move(o));
        // After the home window's own listener, as at the root.
        QObject::connect(settings.back().get(), &config::Settings::applied, page.get(),
                         [this](const config::AppConfig& c) { reconnect(c); });
        page->resize(width, 800);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        EXPECT_TRUE(waitFor([&] { return count("GET /sessions") >= 1; }));  // restored, then polled
        return page.get();
    }

    Response answer(const testing::FakeHttpServer::Request& r) {
        const QString target = QString::fromUtf8(r.method + ' ' + r.target);
        const QString path = target.section('?', 0, 0);
        // Overrides win over every answer below and are keyed without the query, so one for "GET
        // /workspaces" applies to all projects.
        if (auto it = overrides.find(path); it != overrides.end()) return it->second;
        if (path == "GET /sessions") return json(sessions);
        if (path == "GET /projects") return json(projects);
        if (path == "GET /accounts") return json(accounts);
        if (path == "GET /workspaces") {
            const QString project = QUrlQuery(target.section('?', 1)).queryItemValue(QStringLiteral("project"));
            // A project without an entry has no workspaces, which is an empty list and not an
            // error. Asking count() first keeps operator[] from adding an entry.
            return json(workspaces.count(project) ? workspaces[project] : Json::array());
        }
        if (path.startsWith("DELETE /sessions/")) return {200, "killed"};
        if (path == "GET /file") {
            // Fully decoded, so that %2Fw%2Fa.txt matches the key /w/a.txt in canonical.
            const QString p = QUrlQuery(target.section('?', 1)).queryItemValue(QStringLiteral("path"),
                                                                                 QUrl::FullyDecoded);
            Json content{{"content", "text"}, {"size", 4}, {"path", p.toStdString()}};
            // The field is left out unless the test gave this path a canonical one, so both forms
            // of the answer can be tested.
            if (auto it = canonical.find(p); it != canonical.end()) content["canonical_path"] = it->second.toStdString();
            return json(content);
        }
        if (path == "GET /files") return json(Json::array());
        return {404, "not found"};
    }
    static Response json(const Json& j) { return {200, QByteArray::fromStdString(j.dump())}; }

    // Counts by prefix and over the harness's whole life: "GET /file" also counts "GET /files",
    // and a test after a second request compares with 2 or with an earlier count.
    qsizetype count(const QString& what) const {
        qsizetype n = 0;
        for (const auto& r : http.requests())
            n += QString::fromUtf8(r.method + ' ' + r.target).startsWith(what);
        return n;
    }
    // Ids in the order the requests came: "DELETE /sessions/s-1" gives "s-1".
    QStringList kills() const {
        QStringList out;
        for (const auto& r : http.requests())
            if (r.method == "DELETE") out << QString::fromUtf8(r.target).section('/', -1);
        return out;
    }
    template <typename F>
    static bool waitFor(F f) {
        // Runs the event loop while it waits, so replies, timers and deferred deletes get handled;
        // a plain sleep would block them.
        return QTest::qWaitFor(f, kWaitMs);
    }
    config::ViewState stored() { return config::ViewStore(*prefs, {}).load(); }
    // Tells a layout that was never saved from one saved with default values, which stored() alone
    // cannot.
    bool hasStored() { return prefs->contains(QStringLiteral("view_state")); }
    void store(const config::ViewState& state) { config::ViewStore(*prefs, {}).save(state); }

    // The fake pane now showing a pane of the current workspace.
    FakePane* view(int tab, int pane = 0) {
        // Null for a tab or pane that is not there yet, so a test can call this inside waitFor.
        // Indexes must not be negative.
        if (tab >= page->tabs().size() || pane >= page->tabs()[tab]->panes.size()) return nullptr;
        return dynamic_cast<FakePane*>(page->paneView(page->tabs()[tab]->panes[pane].get()));
    }

    // Declared first and so removed last, after the settings object that writes into it.
    QTemporaryDir dir;
    std::unique_ptr<QSettings> prefs;
    std::unique_ptr<config::TokenStore> tokens;
    testing::FakeHttpServer http;
    QObject connections;
    // Null until reconnect() has run; make() and PartHarness both call it before they use the
    // pointer.
    net::ServerConnection* connection = nullptr;
    Json sessions = Json::array();
    Json projects = Json::array();
    Json accounts = Json::array();
    std::map<QString, Json> workspaces;
    std::map<QString, QString> canonical;
    std::map<QString, Response> overrides;
    // In order of creation. Deleted panes stay as null entries, so the size is the number ever
    // made, not the number open.
    QList<QPointer<FakePane>> panes;
    QList<config::AppConfig> records;
    // One per home window made, each outliving its window.
    std::vector<std::unique_ptr<config::Settings>> settings;
    std::unique_ptr<HomePage> page;
};

// One part of the home window on its own: the fake server and stores of a
// harness (no window made), a host widget for its dialogs, and the shared
// state, whose sync, save and snack it counts.
class PartHarness {
public:
    PartHarness() {
        // No window is made here, so the connection that make() would set up has to be created
        // before the requests refer to it.
        h.reconnect(h.config());
        requests = std::make_unique<HomeRequests>(*h.connection);
        sessions = std::make_unique<HomeSessions>(*requests, 3600000);
        state.config = h.config();
        state.sync = [this] { ++syncs; };
        state.save = [this] { ++saves; };
        state.snack = [this](const QString& text) { snacks.append(text); };
        // The widget gets a size but is not shown; a test that clicks in a dialog has to show it
        // first.
        window.resize(900, 600);
    }
    // The window's state with this workspace selected.
    void selectWorkspace(const char* id, const char* name, const char* path) {
        // The record and the model's selection are separate pieces of state, and both must name
        // the same workspace.
        state.workspace = workspaceRecord(id, name, path);
        state.model.selectWorkspace(QString::fromLatin1(id));
    }
    // A tab of one pane opened in the current workspace.
    TabPtr openTab(const char* name, std::optional<QString> sessionId = std::nullopt) {
        auto pane = std::make_shared<TabPane>();
        pane->name = QString::fromLatin1(name);
        pane->sessionId = std::move(sessionId);
        TabPtr tab = SessionTab::session(pane);
        // Goes straight to the model and not through state.change(), so a test starts from a tab
        // it need not have asked for.
        state.model.open(tab);
        return tab;
    }

    // Comes before the requests and sessions, which use its connection, and so outlives them.
    HomeHarness h;
    QWidget window;
    HomeState state;
    std::unique_ptr<HomeRequests> requests;
    std::unique_ptr<HomeSessions> sessions;
    int syncs = 0;
    int saves = 0;
    QStringList snacks;
};

}  // namespace vk::screens::test
