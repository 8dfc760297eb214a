/*
 * Checks ProjectAccountsPanel, which shows one choice of account per provider for a project,
 * against a fake HTTP server. Opening the panel loads /accounts and then /projects; choosing an
 * entry posts that one provider's choice, and the panel then shows what the answer holds. The
 * panel is busy during both, with its choices and Close disabled, so the tests wait for it to
 * become idle before they look at the outcome. Routes are set between building the fixture and
 * opening the panel, or before the choice that needs them.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include "screens/projects/project_accounts_panel.h"
#include "screens/projects/tests/screens_test_support.h"

namespace vk::screens {
namespace {

using namespace test;

const char* kClaudeWork = "6f1c2a8e-0000-4000-8000-000000000001";
const char* kClaudeHome = "6f1c2a8e-0000-4000-8000-000000000002";
const char* kCodexMain = "6f1c2a8e-0000-4000-8000-000000000003";
// Missing from the accounts the fixture serves: a project that names it refers to an account the
// server does not list.
const char* kCodexGone = "6f1c2a8e-0000-4000-8000-00000000dead";

Json accountJson(const char* id, const char* provider, const char* label) {
    return Json{{"id", id}, {"provider", provider}, {"label", label}};
}

// The project pa with the given accounts, an object that maps a provider to an account id. A
// provider left out has no stored choice.
Json project(Json accounts) {
    Json p = projectJson("pa", "alpha");
    p["accounts"] = std::move(accounts);
    return p;
}

// The panel is not made here but in open(), so a test can first replace the default answers that
// the constructor sets.
struct Fixture {
    FakeHttpServer server;
    Routes routes{server};
    net::ServerConnection connection{server.baseUrl(), kToken};
    QWidget window;
    ProjectAccountsPanel* panel = nullptr;

    Fixture() {
        routes.set("GET", "/accounts",
                   Json::array({accountJson(kClaudeHome, "claude", "home"), accountJson(kClaudeWork, "claude", "work"),
                                accountJson(kCodexMain, "codex", "main")}));
        // Another project comes first in the list, so the panel has to find its own by id and
        // cannot just take the first.
        routes.set("GET", "/projects", Json::array({projectJson("pz", "other"), project({{"codex", kCodexGone}})}));
        window.resize(600, 400);
        window.show();
    }
    // The argument is the project as the opener knows it; the panel also asks the server for the
    // projects, so the stored choices come from the /projects route.
    void open(Json given = project({{"codex", kCodexGone}})) {
        panel = new ProjectAccountsPanel(connection, net::Project::fromJson(given), &window);
        panel->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel));
    }
    QComboBox* choice(const char* provider) const {
        return panel->findChild<QComboBox*>(QStringLiteral("project-account-") + provider);
    }
    static QStringList entries(QComboBox* box) {
        QStringList out;
        for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
        return out;
    }
    bool waitIdle() const { return QTest::qWaitFor([&] { return !panel->busy(); }, kWaitMs); }
    bool failureShown() const { return panel->findChild<QLabel*>("failure")->isVisible(); }
    // Qt emits activated for a user's choice but not for setCurrentIndex, so the signal is sent by
    // hand after the index is set.
    void choose(const char* provider, int index) {
        QComboBox* box = choice(provider);
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
};

TEST(ProjectAccountsPanel, OffersEachProvidersAccountsAndShowsAMissingOneAsUnavailable) {
    for (auto language : {l10n::Language::Ja, l10n::Language::En}) {
        LanguageScope scope(language);
        const bool ja = language == l10n::Language::Ja;
        const QString choose = ja ? "起動時に選択" : "Choose on launch";
        const QString unavailable = ja ? "取得できません" : "Unavailable";
        Fixture f;
        // Keeps the first load open, so that the busy state can be looked at for as long as
        // needed.
        f.routes.set("GET", "/accounts", hang());
        f.open();
        EXPECT_EQ(f.panel->windowTitle(), (ja ? "プロジェクトのアカウント" : "Project accounts") + QString(" · alpha"));
        EXPECT_EQ(f.panel->width(), 420);
        EXPECT_EQ(f.panel->findChild<QPushButton*>("close")->text(), ja ? "閉じる" : "Close");

        // While the first load runs: nothing can be chosen, the named
        // account is not known yet.
        EXPECT_TRUE(f.panel->busy());
        EXPECT_TRUE(f.panel->findChild<QProgressBar*>("progress")->isVisible());
        EXPECT_FALSE(f.panel->findChild<QPushButton*>("close")->isEnabled());
        for (const char* p : {"claude", "codex", "gemini"}) EXPECT_FALSE(f.choice(p)->isEnabled()) << p;
        EXPECT_EQ(f.choice("codex")->currentText(), unavailable);

        // /accounts is asked for before /projects, so the single request here, number 0, is the
        // hanging one that answerHung completes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.server.requests().size() == 1; }, kWaitMs));
        f.server.answerHung(0, {200, bytes(Json::array({accountJson(kClaudeHome, "claude", "home"),
                                                       accountJson(kClaudeWork, "claude", "work"),
                                                       accountJson(kCodexMain, "codex", "main")}))});
        ASSERT_TRUE(f.waitIdle());
        EXPECT_TRUE(f.panel->loaded());
        EXPECT_FALSE(f.failureShown());
        EXPECT_FALSE(f.panel->findChild<QProgressBar*>("progress")->isVisible());
        EXPECT_TRUE(f.panel->findChild<QPushButton*>("close")->isEnabled());
        // Entry 0 stands for no stored choice, and the accounts follow in the order the server
        // gave them.
        EXPECT_EQ(Fixture::entries(f.choice("claude")), (QStringList{choose, "home", "work"}));
        EXPECT_EQ(f.choice("claude")->currentIndex(), 0);
        // The stored id matches none of the listed accounts, so one more entry is put at the end
        // and selected; without it the box would look as if nothing had been chosen.
        EXPECT_EQ(Fixture::entries(f.choice("codex")), (QStringList{choose, "main", unavailable}));
        EXPECT_EQ(f.choice("codex")->currentText(), unavailable);
        // No account of this provider is listed, which leaves the first entry alone.
        EXPECT_EQ(Fixture::entries(f.choice("gemini")), QStringList{choose});
        for (const char* p : {"claude", "codex", "gemini"}) EXPECT_TRUE(f.choice(p)->isEnabled()) << p;
        // The requests in the order they are made.
        EXPECT_EQ(f.server.requests()[0].target, "/accounts");
        EXPECT_EQ(f.server.requests()[1].target, "/projects");
    }
}

TEST(ProjectAccountsPanel, AChoiceIsStoredAtOnceAndShowsWhatTheServerKept) {
    Fixture f;
    // The answer to a save is the whole project, with the choices of the other providers too.
    f.routes.set("POST", "/projects/pa/accounts", project({{"claude", kClaudeWork}, {"codex", kCodexGone}}));
    f.open();
    ASSERT_TRUE(f.waitIdle());

    // The entries are "choose on launch", home, work, so index 2 is work.
    f.choose("claude", 2);
    // Checked without running the event loop in between: the panel must be locked by the time the
    // signal returns, or a second choice could start during the save.
    EXPECT_TRUE(f.panel->busy());
    for (const char* p : {"claude", "codex", "gemini"}) EXPECT_FALSE(f.choice(p)->isEnabled()) << p;
    EXPECT_FALSE(f.panel->findChild<QPushButton*>("close")->isEnabled());
    ASSERT_TRUE(f.waitIdle());
    auto saves = f.routes.made("POST", "/projects/pa/accounts");
    ASSERT_EQ(saves.size(), 1);
    // Just the changed provider is sent, so a save cannot overwrite the choice of another one.
    EXPECT_EQ(bodyOf(saves[0]), (Json{{"provider", "claude"}, {"account_id", kClaudeWork}}));
    EXPECT_EQ(saves[0].header("authorization"), "Bearer " + kToken.toUtf8());
    EXPECT_EQ(f.choice("claude")->currentText(), "work");
    EXPECT_EQ(f.choice("codex")->currentText(), "取得できません");  // untouched

    // "Choose on launch" clears the choice with a null id.
    f.routes.set("POST", "/projects/pa/accounts", project({{"claude", kClaudeWork}}));
    f.choose("codex", 0);
    ASSERT_TRUE(f.waitIdle());
    saves = f.routes.made("POST", "/projects/pa/accounts");
    ASSERT_EQ(saves.size(), 2);
    EXPECT_EQ(bodyOf(saves[1]), (Json{{"provider", "codex"}, {"account_id", nullptr}}));
    // The answer no longer names a codex account, so the entry for the unavailable one disappears
    // as well.
    EXPECT_EQ(Fixture::entries(f.choice("codex")), (QStringList{"起動時に選択", "main"}));
    EXPECT_EQ(f.choice("codex")->currentIndex(), 0);
    EXPECT_FALSE(f.failureShown());
}

TEST(ProjectAccountsPanel, AFailedSaveShowsTheFailureTextAndTheEarlierChoice) {
    // A save can fail by an answer with an error status or by no answer within the time limit;
    // both must end in the same state.
    for (bool timeout : {false, true}) {
        SCOPED_TRACE(timeout ? "time-out" : "refused");
        Fixture f;
        f.routes.set("POST", "/projects/pa/accounts", timeout ? hang() : text(400, "invalid account"));
        // Here the stored account is one that the server lists, so going back to it shows a real
        // label.
        f.routes.set("GET", "/projects", Json::array({project({{"claude", kClaudeHome}})}));
        f.open(project({{"claude", kClaudeHome}}));
        ASSERT_TRUE(f.waitIdle());
        EXPECT_EQ(f.choice("claude")->currentText(), "home");

        // A short limit for the save that hangs alone, set once the load is
        // done and lifted after it: on a busy machine a load may take longer.
        if (timeout) f.panel->projectApi().http().overrideTimeLimit(300);
        f.choose("claude", 2);
        ASSERT_TRUE(f.waitIdle());
        f.panel->projectApi().http().overrideTimeLimit(std::nullopt);
        EXPECT_TRUE(f.failureShown());
        EXPECT_EQ(f.panel->findChild<QLabel*>("failure")->text(),
                  "プロジェクトのアカウント設定を取得・保存できません。別のアカウントでは起動しません。");
        // choose() had already moved the box to work, so home here means that the panel put the
        // stored choice back.
        EXPECT_EQ(f.choice("claude")->currentText(), "home");
        EXPECT_TRUE(f.choice("claude")->isEnabled());  // the user may choose again

        // The next save clears the failure.
        f.routes.set("POST", "/projects/pa/accounts", project({{"claude", kClaudeWork}}));
        f.choose("claude", 2);
        ASSERT_TRUE(f.waitIdle());
        EXPECT_FALSE(f.failureShown());
        EXPECT_EQ(f.choice("claude")->currentText(), "work");
    }
}

TEST(ProjectAccountsPanel, EscClosesItOnlyWhenCloseWould) {
    Fixture f;
    f.routes.set("POST", "/projects/pa/accounts", hang());
    f.open(project({{"claude", kClaudeHome}}));
    // Nothing answers the hanging save, so this limit is what ends it and makes the panel idle for
    // the second Esc.
    f.panel->projectApi().http().overrideTimeLimit(300);
    ASSERT_TRUE(f.waitIdle());

    f.choose("claude", 2);
    ASSERT_TRUE(f.panel->busy());
    // Sent to the native window, so that Qt delivers the key along the same path as a real key
    // press.
    QTest::keyClick(f.panel->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(f.panel->isVisible()) << "a save is under way and Close is disabled";

    ASSERT_TRUE(f.waitIdle());
    QTest::keyClick(f.panel->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.panel->isVisible(); }, kWaitMs));
}

TEST(ProjectAccountsPanel, AFailedLoadLeavesOnlyClose) {
    struct Case {
        const char* name;
        std::function<void(Routes&)> setUp;
    };
    // In the last case both requests succeed, but the list lacks pa: a project that has vanished
    // counts as a failed load too.
    const Case cases[] = {
        {"accounts refused", [](Routes& r) { r.set("GET", "/accounts", FakeHttpServer::Response{401, ""}); }},
        {"projects refused", [](Routes& r) { r.set("GET", "/projects", text(401, "unauthorized")); }},
        {"project gone", [](Routes& r) { r.set("GET", "/projects", Json::array({projectJson("pz", "other")})); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LanguageScope scope(l10n::Language::En);
        Fixture f;
        // Runs after the fixture's defaults, which it partly replaces, and before open() starts
        // the load.
        c.setUp(f.routes);
        f.open();
        ASSERT_TRUE(f.waitIdle());
        EXPECT_FALSE(f.panel->loaded());
        EXPECT_TRUE(f.failureShown());
        EXPECT_EQ(f.panel->findChild<QLabel*>("failure")->text(),
                  "Could not load or save project accounts. No fallback account will be used.");
        // Without a complete load there is nothing reliable to choose from, so the choices stay
        // locked even though the panel is idle.
        for (const char* p : {"claude", "codex", "gemini"}) EXPECT_FALSE(f.choice(p)->isEnabled()) << p;
        auto* close = f.panel->findChild<QPushButton*>("close");
        EXPECT_TRUE(close->isEnabled());
        click(close);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !f.panel->isVisible(); }, kWaitMs));
    }
}

}  // namespace
}  // namespace vk::screens
