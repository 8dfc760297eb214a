/*
 * Runs the status bar against a fake HTTP server and checks what it asks for, in which order, and
 * what its entries then show. The fixture answers each request from a map that a test may change
 * between refreshes. A full refresh with its two accounts makes three requests: the list and one
 * usage request for each. The tests count requests from the start of the fixture and then wait for
 * the bar to be idle, since a request that has arrived is not yet an answer that has been handled.
 * Texts without a LanguageScope are expected in Japanese.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "screens/accounts/account_status_bar.h"
#include "screens/accounts/accounts_panel.h"
#include "screens/accounts/tests/accounts_test_support.h"

namespace vk::screens {
namespace {

using namespace test;

Json usage(const char* status, Json windows) {
    return Json{{"status", status}, {"updated_at_ms", 1700000000000}, {"windows", std::move(windows)}};
}
// The reset time is null, so the expected labels rest on the percentage and the window's length
// alone.
Json usageWindow(const char* bucket, double used, int minutes) {
    return Json{{"bucket", bucket}, {"used_percent", used}, {"window_minutes", minutes}, {"resets_at", nullptr}};
}

// The order of the members matters: the connection needs the server's address, and on the way out
// the window, with the bar in it, is destroyed before the connection and the server.
struct Fixture {
    FakeHttpServer server;
    net::ServerConnection connection{server.baseUrl(), kToken};
    QWidget window;
    AccountStatusBar* bar = nullptr;
    QList<net::AgentAccount> opened;
    std::map<QByteArray, FakeHttpServer::Response> answers;

    Fixture() {
        answers["/accounts"] = json(Json::array({accountJson(kWork, "claude", "work"), accountJson(kCodex, "codex", "main")}));
        answers[QByteArray("/accounts/") + kWork + "/usage"] =
            json(usage("ok", Json::array({usageWindow("claude", 28, 300), usageWindow("claude", 60.4, 10080)})));
        answers[QByteArray("/accounts/") + kCodex + "/usage"] = json(usage("login_required", Json::array()));
        // The map is read anew at each request, so a changed entry takes effect from the next one.
        // A target without an entry gets 404.
        server.respondWith([this](const FakeHttpServer::Request& r) {
            auto it = answers.find(r.target);
            return it == answers.end() ? FakeHttpServer::Response{404, ""} : it->second;
        });
        window.resize(900, 60);
        new QVBoxLayout(&window);
    }
    // Kept apart from the constructor because the bar sends its first request as soon as it is
    // made; a test that needs other answers sets them before this call.
    void make() {
        bar = new AccountStatusBar(
            connection, [this](const net::AgentAccount& a) { opened << a; }, &window);
        window.layout()->addWidget(bar);
        window.show();
        // isVisible, which failureShown uses, is true only while the window itself is shown.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QStringList targets() const {
        QStringList out;
        for (const auto& r : server.requests()) out << QString::fromUtf8(r.target);
        return out;
    }
    // The number is the total since the server started, not the requests since the last call.
    bool waitRequests(qsizetype n) const {
        return QTest::qWaitFor([&] { return server.requests().size() >= n; }, kWaitMs);
    }
    // Can be called straight after make or refresh, because refreshing() is already true when they
    // return.
    bool waitIdle() const { return QTest::qWaitFor([&] { return !bar->refreshing(); }, kWaitMs); }
    QWidget* entry(const char* id) const { return bar->findChild<QWidget*>(QStringLiteral("account:") + id); }
    // Gives an empty string while the account has no entry.
    QString text(const char* id) const {
        QWidget* e = entry(id);
        return e ? e->findChild<QLabel*>("text")->text() : QString();
    }
    bool failureShown() const { return bar->findChild<QLabel*>("failure")->isVisible(); }
    static QString usagePath(const char* id) { return QStringLiteral("/accounts/%1/usage").arg(id); }
};

TEST(AccountStatusBar, ListsEachAccountWithTheRestOfItsWindows) {
    for (auto language : {l10n::Language::Ja, l10n::Language::En}) {
        LanguageScope scope(language);
        const bool ja = language == l10n::Language::Ja;
        Fixture f;
        f.make();
        EXPECT_EQ(f.bar->height(), AccountStatusBar::kHeight);
        auto* manage = f.bar->findChild<QToolButton*>("manage");
        EXPECT_EQ(manage->text(), ja ? "アカウント" : "Accounts");
        ASSERT_TRUE(f.waitRequests(3));
        ASSERT_TRUE(f.waitIdle());
        // The whole list is compared, so an extra request or another order fails too.
        EXPECT_EQ(f.targets(), (QStringList{"/accounts", Fixture::usagePath(kWork), Fixture::usagePath(kCodex)}));
        for (const auto& r : f.server.requests()) EXPECT_EQ(r.header("authorization"), "Bearer " + kToken.toUtf8());
        // The label shows what is left: 28 used gives 72, and 60.4 used leaves 39.6, shown as 40.
        // The 300 minutes read as 5h and the 10080 as 7d.
        EXPECT_EQ(f.text(kWork), ja ? "claude · work  5h 残り 72% / 7d 残り 40%" : "claude · work  5h 72% left / 7d 40% left");
        EXPECT_EQ(f.text(kCodex), ja ? "codex · main  ログインが必要" : "codex · main  Sign in required");
        // Only the start is compared, as the time of the last fetch follows it.
        EXPECT_TRUE(f.entry(kWork)->toolTip().startsWith(ja ? "5h 残り 72% / 7d 残り 40%\n最終取得: "
                                                            : "5h 72% left / 7d 40% left\nLast fetched: "));
        EXPECT_FALSE(f.failureShown());
    }
}

TEST(AccountStatusBar, AsksOneAccountAtATimeAndNeverRunsTwoRefreshes) {
    Fixture f;
    // The first usage request stays open, which holds the bar in the middle of a refresh.
    f.answers[Fixture::usagePath(kWork).toUtf8()].hang = true;
    f.make();
    // The list and the held usage request; the second account must wait for the first.
    ASSERT_TRUE(f.waitRequests(2));
    // The list is shown at once, before any usage.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.entry(kCodex) != nullptr; }, kWaitMs));
    EXPECT_EQ(f.text(kWork), "claude · work  未取得");
    EXPECT_TRUE(f.bar->refreshing());

    // A refresh asked meanwhile is skipped.
    f.bar->refresh();
    f.bar->refresh();
    ASSERT_TRUE(f.server.answerHung(
        1, json(usage("stale", Json::array({usageWindow("claude", 28, 300)})))));
    ASSERT_TRUE(f.waitRequests(3));
    ASSERT_TRUE(f.waitIdle());
    // Still three requests, so the two skipped refreshes were not made up for later.
    EXPECT_EQ(f.targets(), (QStringList{"/accounts", Fixture::usagePath(kWork), Fixture::usagePath(kCodex)}));
    // The "stale" status decides the text, although the record also carries a window with figures.
    EXPECT_EQ(f.text(kWork), "claude · work  更新待ち");

    // Once idle, the next refresh runs.
    f.answers[Fixture::usagePath(kWork).toUtf8()] = json(usage("error", Json::array()));
    f.bar->refresh();
    // Three requests from the first refresh and three from this one.
    ASSERT_TRUE(f.waitRequests(6));
    ASSERT_TRUE(f.waitIdle());
    EXPECT_EQ(f.text(kWork), "claude · work  取得できません");
}

TEST(AccountStatusBar, AFailedUsageRequestStopsTheRefreshAndKeepsTheStoredRecords) {
    Fixture f;
    f.make();
    ASSERT_TRUE(f.waitRequests(3));
    ASSERT_TRUE(f.waitIdle());

    // The first account's usage fails: the second is not asked, and every
    // entry reads "Not fetched" under the failure, the tooltips keep the
    // stored figures.
    f.answers[Fixture::usagePath(kWork).toUtf8()] = {500, ""};
    f.bar->refresh();
    // The three earlier requests, the list, and the usage request that fails.
    ASSERT_TRUE(f.waitRequests(5));
    // Waiting for idle alone would not tell a failed refresh from a good one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.bar->failed() && !f.bar->refreshing(); }, kWaitMs));
    EXPECT_EQ(f.targets().mid(3), (QStringList{"/accounts", Fixture::usagePath(kWork)}));
    EXPECT_TRUE(f.failureShown());
    EXPECT_EQ(f.bar->findChild<QLabel*>("failure")->text(), "取得できません");
    EXPECT_EQ(f.text(kWork), "claude · work  未取得");
    EXPECT_EQ(f.text(kCodex), "codex · main  未取得");
    EXPECT_TRUE(f.entry(kWork)->toolTip().startsWith("5h 残り 72% / 7d 残り 40%"));
    // This record comes from the first refresh, as the failed one ended before asking for it.
    ASSERT_TRUE(f.bar->usageOf(kCodex));
    EXPECT_EQ((*f.bar->usageOf(kCodex))["status"], "login_required");

    // The next good list clears the failure.
    f.answers[Fixture::usagePath(kWork).toUtf8()] = json(usage("ok", Json::array({usageWindow("claude", 50, 300)})));
    f.bar->refresh();
    // Five requests so far and a full refresh of three.
    ASSERT_TRUE(f.waitRequests(8));
    ASSERT_TRUE(f.waitIdle());
    EXPECT_FALSE(f.bar->failed());
    EXPECT_FALSE(f.failureShown());
    EXPECT_EQ(f.text(kWork), "claude · work  5h 残り 50%");

    // A failed list keeps the accounts as they were.
    f.answers["/accounts"] = {401, ""};
    f.bar->refresh();
    // No count is needed here: failed() was false after the last refresh, so it can only turn true
    // through this one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.bar->failed() && !f.bar->refreshing(); }, kWaitMs));
    EXPECT_EQ(f.bar->accounts().size(), 2);
    EXPECT_EQ(f.text(kWork), "claude · work  未取得");
}

TEST(AccountStatusBar, TheAccountsPanelOpensFromTheButtonAndTheEntries) {
    Fixture f;
    f.make();
    // Each rebuild deletes the entries, so the click waits until no further answer can replace the
    // one it goes to.
    ASSERT_TRUE(f.waitIdle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.entry(kCodex) != nullptr; }, kWaitMs));

    click(f.entry(kCodex));
    AccountsPanel* panel = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (panel = f.bar->findChild<AccountsPanel*>()) != nullptr; }, kWaitMs));
    // The rows exist only after the panel's own list request is answered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->busy(); }, kWaitMs));
    EXPECT_TRUE(panel->findChild<QWidget*>("provider"));       // no provider given
    EXPECT_FALSE(panel->findChild<QWidget*>("useExisting"));  // not a picker
    // Taken after the panel's own request, so the three expected later belong to the bar's
    // refresh.
    const qsizetype before = f.server.requests().size();
    auto* list = panel->findChild<QListWidget*>("accounts");
    // The panel shows all providers, so row 1 is the second account of the list.
    click(list->itemWidget(list->item(1)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.opened.size() == 1; }, kWaitMs));
    EXPECT_EQ(f.opened[0].id, kCodex);
    // Closing it starts a refresh.
    ASSERT_TRUE(f.waitRequests(before + 3));

    // Cancelled: a refresh, nothing opened.
    ASSERT_TRUE(f.waitIdle());
    click(f.bar->findChild<QToolButton*>("manage"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return (panel = f.bar->findChild<AccountsPanel*>()) != nullptr; }, kWaitMs));
    const qsizetype opened = f.server.requests().size();
    panel->reject();
    ASSERT_TRUE(f.waitRequests(opened + 3));
    // The count is still that of the first choice: the cancelled panel gave back no account.
    EXPECT_EQ(f.opened.size(), 1);
}

}  // namespace
}  // namespace vk::screens
