/*
 * Drives a NewSessionButton through real mouse clicks and checks its menu's texts, colours and
 * checked entries, and what its callback receives. A Fixture puts the button in a shown window,
 * opens the menu, finds the menu's parts by object name and records each callback call. Choosing
 * an agent row ends the menu and creates a session, whereas the location entries and the approval
 * toggle change state and leave it open. The expected texts are Japanese except where a
 * LanguageScope switches the language.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

#include "l10n/app_localizations.h"
#include "widgets/menu_header.h"
#include "widgets/new_session_button.h"
#include "widgets/ui_theme.h"

namespace vk::widgets {
namespace {

// An upper bound only: the wait ends as soon as the menu is there.
constexpr int kWaitMs = 10000;

// One call of the button's callback. The folder is empty when there is neither a target nor a
// fallback.
struct Created {
    QString label;
    std::optional<QString> cwd;
    bool skip;
};

// Switches the process-wide language for a scope. The end of the scope sets Japanese, which the
// other tests here expect, and not whatever was set before, so scopes do not nest.
class LanguageScope {
public:
    explicit LanguageScope(l10n::Language language) { l10n::rememberLanguage(language); }
    ~LanguageScope() { l10n::rememberLanguage(l10n::Language::Ja); }
};

struct Fixture {
    // The button is a child of the window, which deletes it. It is made before the window is shown
    // and so becomes visible along with it.
    Fixture() {
        button = new NewSessionButton(
            [this](const platform::AgentChoice& c, const std::optional<QString>& cwd, bool skip) {
                created.append({c.label, cwd, skip});
            },
            16, &window);
        window.resize(400, 300);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Presses the button and waits for its menu. Call it while the menu is closed, because a press
    // on the button of an open menu closes it. The result is null if the wait fails.
    QMenu* open() {
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return button->openMenu() != nullptr; }, kWaitMs));
        return button->openMenu();
    }
    // Like the finders below, this goes through openMenu() unchecked and so needs an open menu. A
    // label without a row gives null.
    QWidget* row(const QString& label) const {
        return button->openMenu()->findChild<QWidget*>(QStringLiteral("agentRow:") + label);
    }
    QWidget* toggle() const { return button->openMenu()->findChild<QWidget*>(QStringLiteral("approvalToggle")); }
    MenuHeader* header() const { return button->openMenu()->findChild<MenuHeader*>(QStringLiteral("menuHeader")); }
    QMenu* location() const { return button->openMenu()->findChild<QMenu*>(QStringLiteral("locationMenu")); }
    // The labels of the agents whose tag is showing, in the order of agentChoices(). isHidden()
    // asks about the tag itself, so the answer does not depend on whether its parents are on
    // screen.
    QStringList yoloRows() const {
        QStringList out;
        for (const auto& c : platform::agentChoices())
            if (!row(c.label)->findChild<QLabel*>(QStringLiteral("yoloTag"))->isHidden()) out << c.label;
        return out;
    }
    // Empty and hidden labels are left out, so a test can compare the list with just what a user
    // would read.
    QStringList texts(QWidget* w) const {
        QStringList out;
        for (QLabel* l : w->findChildren<QLabel*>())
            if (!l->text().isEmpty() && !l->isHidden()) out << l->text();
        return out;
    }
    void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

    QWidget window;
    NewSessionButton* button;
    QList<Created> created;
};

TEST(NewSessionButton, WithoutTargetsTheMenuWarnsAndOffersEveryAgent) {
    Fixture f;
    EXPECT_EQ(f.button->toolTip(), QStringLiteral("新しいセッション"));
    QMenu* menu = f.open();
    ASSERT_TRUE(menu);
    EXPECT_EQ(f.header()->title(), QStringLiteral("新しいセッション"));
    // With no target and no fallback folder the detail line becomes a warning, in the error
    // colour.
    EXPECT_EQ(f.header()->detail(), QStringLiteral("ワークスペース未選択（ホームで始まります）"));
    EXPECT_EQ(f.header()->detailColor(), QColor::fromRgba(uiTheme().scheme.error));
    EXPECT_EQ(f.location(), nullptr);
    // Paired with agentChoices() by position, so a new or moved agent needs its hint in the same
    // place here.
    const QStringList hints{"ログインシェル", "claude", "codex", "gemini"};
    qsizetype i = 0;
    for (const auto& c : platform::agentChoices()) {
        ASSERT_TRUE(f.row(c.label)) << c.label.toStdString();
        EXPECT_EQ(f.texts(f.row(c.label)), (QStringList{c.label, hints[i++]}));
    }
    EXPECT_TRUE(f.texts(f.toggle()).contains(QStringLiteral("承認する")));
    EXPECT_TRUE(f.yoloRows().isEmpty());

    f.click(f.row(QStringLiteral("Shell")));
    EXPECT_EQ(f.button->openMenu(), nullptr);
    ASSERT_EQ(f.created.size(), 1);
    EXPECT_EQ(f.created[0].label, QStringLiteral("Shell"));
    EXPECT_FALSE(f.created[0].cwd.has_value());
    EXPECT_FALSE(f.created[0].skip);
}

TEST(NewSessionButton, EnglishTexts) {
    // Declared before the fixture, so the widgets are built in English and are gone before the
    // language goes back.
    LanguageScope en(l10n::Language::En);
    Fixture f;
    f.button->setFallbackCwd(QStringLiteral("/home/me"));
    f.open();
    EXPECT_EQ(f.header()->title(), QStringLiteral("New session"));
    EXPECT_EQ(f.header()->detail(), QStringLiteral("/home/me"));
    // A fallback folder is enough to turn the warning into an ordinary detail line.
    EXPECT_EQ(f.header()->detailColor(), QColor::fromRgba(uiTheme().scheme.onSurfaceVariant));
    EXPECT_EQ(f.texts(f.toggle()), (QStringList{"Skip approval", "Ask for approval"}));
    EXPECT_EQ(f.texts(f.row(QStringLiteral("Shell"))), (QStringList{"Shell", "Login shell"}));
}

TEST(NewSessionButton, OneTargetIsTheWorkingFolderWithoutALocationMenu) {
    Fixture f;
    // Both a fallback and a target are set, to show that the target's folder wins: the session
    // starts in /repo, not in /fallback.
    f.button->setFallbackCwd(QStringLiteral("/fallback"));
    f.button->setTargets({{"w1", "main", "/repo"}});
    f.open();
    EXPECT_EQ(f.location(), nullptr);
    EXPECT_EQ(f.header()->detail(), QStringLiteral("/repo"));
    f.click(f.row(QStringLiteral("Claude Code")));
    ASSERT_EQ(f.created.size(), 1);
    EXPECT_EQ(f.created[0].cwd, QStringLiteral("/repo"));
}

TEST(NewSessionButton, ChoosingALocationKeepsTheMenuOpen) {
    Fixture f;
    f.button->setTargets({{"w1", "main", "/repo"}, {"w2", "feature", "/repo-feature"}});
    // An id that matches no target selects the first one, so "main" is the checked entry below.
    f.button->setSelectedTargetId(QStringLiteral("no-such-target"));
    QMenu* menu = f.open();
    QMenu* location = f.location();
    ASSERT_TRUE(location);
    EXPECT_EQ(location->title(), QStringLiteral("場所: main"));
    const QList<QAction*> entries = location->actions();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->text(), QStringLiteral("main"));
    EXPECT_TRUE(entries[0]->isChecked());
    EXPECT_FALSE(entries[1]->isChecked());

    // The submenu is popped up directly at the menu's top right corner, as actionGeometry() and
    // the click on an entry need it laid out and on screen.
    location->popup(menu->mapToGlobal(menu->rect().topRight()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(location));
    QTest::mouseClick(location, Qt::LeftButton, {}, location->actionGeometry(entries[1]).center());
    // An ordinary QMenu closes once an entry is clicked. Here both menus must stay, with the check
    // mark, the title and the header moved to the new location.
    EXPECT_TRUE(location->isVisible());
    EXPECT_EQ(f.button->openMenu(), menu);
    EXPECT_TRUE(entries[1]->isChecked());
    EXPECT_FALSE(entries[0]->isChecked());
    EXPECT_EQ(location->title(), QStringLiteral("場所: feature"));
    EXPECT_EQ(f.header()->detail(), QStringLiteral("/repo-feature"));

    f.click(f.row(QStringLiteral("Codex")));
    ASSERT_EQ(f.created.size(), 1);
    EXPECT_EQ(f.created[0].cwd, QStringLiteral("/repo-feature"));
}

TEST(NewSessionButton, TheApprovalToggleKeepsTheMenuOpenAndItsState) {
    Fixture f;
    QMenu* menu = f.open();
    f.click(f.toggle());
    EXPECT_EQ(f.button->openMenu(), menu);
    EXPECT_TRUE(f.button->skipApprovals());
    // Shell is missing from the list because it carries no tag even when approvals are skipped.
    EXPECT_EQ(f.yoloRows(), (QStringList{"Claude Code", "Codex", "Gemini CLI"}));
    EXPECT_TRUE(f.texts(f.toggle()).contains(QStringLiteral("YOLO")));

    f.click(f.toggle());
    EXPECT_EQ(f.button->openMenu(), menu);
    EXPECT_TRUE(f.yoloRows().isEmpty());
    // The third click leaves the toggle on for the steps below.
    f.click(f.toggle());

    // Pressing the button again closes the menu; the next one keeps the
    // toggled state, which a later initial value does not override.
    QTest::mouseClick(f.button, Qt::LeftButton);
    EXPECT_EQ(f.button->openMenu(), nullptr);
    f.button->setInitialSkipApprovals(false);
    f.open();
    EXPECT_EQ(f.yoloRows(), (QStringList{"Claude Code", "Codex", "Gemini CLI"}));
    f.click(f.row(QStringLiteral("Gemini CLI")));
    ASSERT_EQ(f.created.size(), 1);
    EXPECT_TRUE(f.created[0].skip);
}

TEST(NewSessionButton, TheToggleStartsFromTheSetting) {
    Fixture off;
    off.open();
    EXPECT_FALSE(off.button->skipApprovals());
    EXPECT_TRUE(off.yoloRows().isEmpty());

    Fixture on;
    // Set before the first opening and with no click on the toggle so far, so the setting decides
    // the state.
    on.button->setInitialSkipApprovals(true);
    on.open();
    EXPECT_EQ(on.yoloRows(), (QStringList{"Claude Code", "Codex", "Gemini CLI"}));
}

}  // namespace
}  // namespace vk::widgets
