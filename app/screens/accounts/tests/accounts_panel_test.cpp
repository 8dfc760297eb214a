/*
 * Runs the accounts dialog against a fake HTTP server and checks what it shows, what it sends and
 * what it hands back. Each test builds a Fixture, sets the canned replies if it needs others,
 * calls open(), then waits until the list request is over. From there it finds widgets by object
 * name, clicks or types, and waits for the callback to fill result. The requests recorded by the
 * server show what was really sent, apart from what the dialog displays.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

#include "screens/accounts/accounts_panel.h"
#include "screens/accounts/tests/accounts_test_support.h"

namespace vk::screens {
namespace {

using namespace test;

// The order matters: tests compare rows by position, and index 1 must be kWork.
Json threeAccounts() {
    return Json::array({accountJson(kHome, "claude", "home"), accountJson(kWork, "claude", "work"),
                        accountJson(kCodex, "codex", "main")});
}

// server stands before connection because members are initialised in declaration order and
// connection asks for server.baseUrl(). panel stays null until open(), so child(), rows() and
// waitIdle() may be called only after it.
struct Fixture {
    FakeHttpServer server;
    net::ServerConnection connection{server.baseUrl(), kToken};
    QWidget window;
    AccountsPanel* panel = nullptr;
    // The outer optional tells whether the callback has run, the inner one whether it brought an
    // account. Cancel therefore leaves the outer set and the inner empty, which differs from no
    // answer yet.
    std::optional<std::optional<net::AgentAccount>> result;
    FakeHttpServer::Response list = json(threeAccounts());
    FakeHttpServer::Response added = json(accountJson(kCodex, "codex", "work"));

    Fixture() {
        // The method alone picks the reply, and list and added are read anew at each request. A
        // test can thus set list before open(), or change added between two clicks.
        server.respondWith([this](const FakeHttpServer::Request& r) { return r.method == "GET" ? list : added; });
        window.resize(700, 700);
        window.show();
    }
    void open(std::optional<QString> provider, bool picker) {
        panel = new AccountsPanel(
            connection, provider, picker, [this](std::optional<net::AgentAccount> a) { result = a; }, &window);
        panel->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel));
    }
    // Both waits run the event loop, so replies can arrive, and give false after kWaitMs. Tests
    // wrap them in ASSERT_TRUE to stop there, since reading an empty result afterwards would be
    // undefined.
    bool waitIdle() const { return QTest::qWaitFor([&] { return !panel->busy(); }, kWaitMs); }
    bool waitResult() const { return QTest::qWaitFor([&] { return result.has_value(); }, kWaitMs); }
    template <typename W>
    W* child(const char* name) const {
        // Gives null when no descendant has that name and type, which tests use to prove that a
        // widget was not created.
        return panel->findChild<W*>(QString::fromLatin1(name));
    }
    // The text is read from the QLabel named "text" inside each row's widget, not from the list
    // item, so a row without that widget would crash here.
    QStringList rows() const {
        QStringList out;
        auto* list = child<QListWidget>("accounts");
        for (int i = 0; i < list->count(); ++i)
            out << list->itemWidget(list->item(i))->findChild<QLabel*>("text")->text();
        return out;
    }
    // Leaves out the GET for the list, so the count is that of attempted adds.
    QList<FakeHttpServer::Request> posts() const {
        QList<FakeHttpServer::Request> out;
        for (const auto& r : server.requests())
            if (r.method == "POST") out << r;
        return out;
    }
};

TEST(AccountsPanel, InPickerModeForAProviderListsOnlyItsAccounts) {
    for (auto language : {l10n::Language::Ja, l10n::Language::En}) {
        // Set before the Fixture is built, so the dialog is created in this language; each pass
        // gets a fresh server and dialog.
        LanguageScope scope(language);
        const bool ja = language == l10n::Language::Ja;
        Fixture f;
        f.open(QString("codex"), /*picker=*/true);
        ASSERT_TRUE(f.waitIdle());
        // The picker says whose accounts it offers.
        EXPECT_EQ(f.panel->windowTitle(), ja ? "Codex のアカウント" : "Accounts for Codex");
        EXPECT_EQ(f.panel->width(), 440);
        // The fake server answers with three accounts whatever was asked, so the single row shows
        // that the dialog filters by provider itself.
        EXPECT_EQ(f.rows(), QStringList{"codex · main"});
        EXPECT_FALSE(f.child<QComboBox>("provider"));
        EXPECT_FALSE(f.child<QLabel>("failure")->isVisible());
        EXPECT_EQ(f.child<QPushButton>("add")->text(), ja ? "登録して端末を開く" : "Add and open terminal");
        EXPECT_EQ(f.child<QPushButton>("cancel")->text(), ja ? "キャンセル" : "Cancel");
        auto* existing = f.child<QPushButton>("useExisting");
        ASSERT_TRUE(existing);
        EXPECT_EQ(existing->text(), ja ? "既存のCLIのログインで開く" : "Use existing CLI sign-in");
        QStringList texts;
        // Hidden labels are skipped, so a text that exists but is not shown fails the checks
        // below.
        for (QLabel* l : f.panel->findChildren<QLabel*>())
            if (l->isVisible() && l->parent() != f.child<QListWidget>("accounts")->viewport()) texts << l->text();
        EXPECT_TRUE(texts.contains(ja ? "アカウントごとにログインを保存します。初回は開いた端末でログインしてください。既存のCLIのログインは変更しません。"
                                      : "Keep a separate sign-in for each account. Sign in through the terminal on "
                                        "first use. Your existing CLI sign-in is not changed."));
        EXPECT_TRUE(texts.contains(ja ? "表示名（仕事用・個人用など）" : "Label (work, personal, etc.)"));

        // The existing sign-in comes back as an account with a provider but an empty id and label.
        // That keeps it apart from Cancel, which brings no account.
        click(existing);
        ASSERT_TRUE(f.waitResult());
        ASSERT_TRUE(f.result->has_value());
        EXPECT_EQ((*f.result)->id, QString());
        EXPECT_EQ((*f.result)->provider, "codex");
        EXPECT_EQ((*f.result)->label, QString());
    }
}

TEST(AccountsPanel, ClickingAnAccountGivesItBack) {
    LanguageScope scope(l10n::Language::En);
    Fixture f;
    f.open(std::nullopt, /*picker=*/false);
    ASSERT_TRUE(f.waitIdle());
    EXPECT_EQ(f.rows(), (QStringList{"claude · home", "claude · work", "codex · main"}));
    EXPECT_EQ(f.panel->windowTitle(), "Accounts");  // every agent's
    EXPECT_FALSE(f.child<QPushButton>("useExisting"));
    auto* list = f.child<QListWidget>("accounts");
    // Row 1 is "claude · work", hence kWork below.
    click(list->itemWidget(list->item(1)));
    ASSERT_TRUE(f.waitResult());
    EXPECT_EQ((*f.result)->id, kWork);
    // The one request is the GET for the list: choosing a row sends nothing more.
    EXPECT_EQ(f.server.requests().size(), 1);
    EXPECT_EQ(f.server.requests()[0].header("authorization"), "Bearer " + kToken.toUtf8());
}

TEST(AccountsPanel, AddsAnAccountOfTheChosenProviderWithTheTrimmedLabel) {
    Fixture f;
    f.open(std::nullopt, /*picker=*/false);
    ASSERT_TRUE(f.waitIdle());
    auto* provider = f.child<QComboBox>("provider");
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider->currentText(), "claude");
    EXPECT_EQ(provider->count(), 3);
    EXPECT_EQ(f.panel->provider(), "claude");

    // Only spaces: nothing is sent.
    auto* label = f.child<QLineEdit>("label");
    // The counter counts the raw text, so three spaces read 3/64 although the trimmed label is
    // empty. The button and the Return key are both tried, as either can submit.
    QTest::keyClicks(label, "   ");
    EXPECT_EQ(f.child<QLabel>("counter")->text(), "3/64");
    click(f.child<QPushButton>("add"));
    QTest::keyClick(label, Qt::Key_Return);
    EXPECT_TRUE(f.posts().isEmpty());
    EXPECT_FALSE(f.result.has_value());

    provider->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so the
    // test emits it to act as one.
    emit provider->activated(1);
    EXPECT_EQ(f.panel->provider(), "codex");
    label->setText("  work  ");
    EXPECT_EQ(label->maxLength(), 64);
    QTest::keyClick(label, Qt::Key_Return);
    ASSERT_TRUE(f.waitResult());
    ASSERT_EQ(f.posts().size(), 1);
    EXPECT_EQ(f.posts()[0].target, "/accounts");
    // ordered_json compares objects with their key order, so provider must be sent before label.
    // The result checked below comes from the canned reply; this line is what proves the trimming.
    EXPECT_EQ(bodyOf(f.posts()[0]), (Json{{"provider", "codex"}, {"label", "work"}}));
    EXPECT_EQ((*f.result)->label, "work");
    EXPECT_EQ((*f.result)->provider, "codex");
}

TEST(AccountsPanel, AFailedAddKeepsTheDialogOpenToTryAgain) {
    for (auto language : {l10n::Language::Ja, l10n::Language::En}) {
        LanguageScope scope(language);
        Fixture f;
        f.added = {400, ""};
        f.open(QString("claude"), /*picker=*/true);
        ASSERT_TRUE(f.waitIdle());
        f.child<QLineEdit>("label")->setText("home");
        click(f.child<QPushButton>("add"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.panel->failed(); }, kWaitMs));
        EXPECT_FALSE(f.panel->busy());
        EXPECT_TRUE(f.child<QLabel>("failure")->isVisible());
        EXPECT_EQ(f.child<QLabel>("failure")->text(), language == l10n::Language::Ja ? "取得できません" : "Unavailable");
        EXPECT_EQ(f.child<QLineEdit>("label")->text(), "home");
        EXPECT_TRUE(f.panel->isVisible());
        EXPECT_FALSE(f.result.has_value());

        // The handler reads added at the next request, so the same open dialog now succeeds. The
        // two POSTs are the refused one and this one.
        f.added = json(accountJson(kHome, "claude", "home"));
        click(f.child<QPushButton>("add"));
        ASSERT_TRUE(f.waitResult());
        EXPECT_EQ((*f.result)->id, kHome);
        EXPECT_EQ(f.posts().size(), 2);
    }
}

TEST(AccountsPanel, AFailedListStillAllowsAddingAndTheExistingSignIn) {
    Fixture f;
    f.list = {401, ""};
    f.open(QString("gemini"), /*picker=*/true);
    // While the list is loading, adding is blocked but the existing sign-in can already be used.
    // Once the list has failed, adding is allowed too.
    EXPECT_TRUE(f.panel->busy());
    EXPECT_FALSE(f.child<QPushButton>("add")->isEnabled());
    EXPECT_TRUE(f.child<QPushButton>("useExisting")->isEnabled());
    ASSERT_TRUE(f.waitIdle());
    EXPECT_TRUE(f.child<QLabel>("failure")->isVisible());
    EXPECT_TRUE(f.rows().isEmpty());
    EXPECT_TRUE(f.child<QPushButton>("add")->isEnabled());

    click(f.child<QPushButton>("cancel"));
    ASSERT_TRUE(f.waitResult());
    // The callback did run, and its account is empty: this is how Cancel reads.
    EXPECT_EQ(*f.result, std::nullopt);
}

}  // namespace
}  // namespace vk::screens
