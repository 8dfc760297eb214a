// The pieces the two panes share: the quoting of dropped paths, the drop
// target and the search bar.

#include <gtest/gtest.h>

#include <ostream>

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

#include "l10n/app_localizations.h"
#include "panes/terminal_drop_target.h"
#include "panes/terminal_search_bar.h"
#include "widgets/ui_theme.h"

namespace vk::panes {
namespace {

// `input` is the text droppedPathInput must return, not something fed to it. `name` becomes the
// suffix of the test's name, so it has to be unique in the list and made of letters and digits.
struct QuoteCase {
    const char* name;
    QStringList paths;
    const char* input;
};

// Failures and test lists name the case, not its bytes.
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }

class DroppedPathInput : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(DroppedPathInput, QuotesEachPathForTheShell) {
    EXPECT_EQ(droppedPathInput(GetParam().paths).toStdString(), GetParam().input);
}

// A quote inside a path closes the quoted word, adds an escaped quote and opens the word again:
// /c'd becomes '/c', \' and 'd' run together. A path holding a control character is dropped whole
// rather than cleaned, while its neighbours stay. The expected texts end without a space; the drop
// target adds that itself.
INSTANTIATE_TEST_SUITE_P(
    Paths, DroppedPathInput,
    ::testing::Values(
        QuoteCase{"SpacesAndQuotes", {"/a b", "/c'd"}, "'/a b' '/c'\\''d'"},
        QuoteCase{"ShellCharactersStayLiteral", {"/x/$(rm -rf ~)`;&|*"}, "'/x/$(rm -rf ~)`;&|*'"},
        QuoteCase{"LineFeedIsLeftOut", {"/ok", "/evil\nrm -rf ~", "/also ok"}, "'/ok' '/also ok'"},
        QuoteCase{"EscapeAndDeleteAreLeftOut", {"/a\x1b[201~", "/b\x7f"}, ""},
        QuoteCase{"EmptyPathIsLeftOut", {"", "/z"}, "'/z'"},
        QuoteCase{"Japanese", {"/ホーム/メモ.txt"}, "'/ホーム/メモ.txt'"},
        QuoteCase{"Nothing", {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

class DropTarget : public ::testing::Test {
protected:
    void SetUp() override { l10n::rememberLanguage(l10n::Language::En); }

    // Drags the URLs over the target and drops them; whether it took them.
    bool drop(TerminalDropTarget& target, const QList<QUrl>& urls) {
        // The events keep just a pointer to this data, so it has to outlive both of them.
        QMimeData data;
        data.setUrls(urls);
        const QPoint at(20, 20);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &enter);
        // Read between the two events, because the drop resets the state. The drop is sent even
        // when the enter was refused, so a disabled target has to turn down both by itself.
        draggingSeen = target.dragging();
        QDropEvent dropEvent(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &dropEvent);
        return dropEvent.isAccepted();
    }

    // One entry for each callback call, so the size counts the calls. It is not cleared between
    // drops in a test, whereas `draggingSeen` is overwritten by each one.
    QStringList dropped;
    bool draggingSeen = false;
};

TEST_F(DropTarget, HandsTheQuotedLocalPathsAndASpaceToItsCallbackWhileEnabled) {
    TerminalDropTarget target(new QWidget, [this](const QString& t) { dropped << t; });
    target.resize(200, 100);
    target.show();
    target.setDropEnabled(true);
    // The web address between the two files has no local path and must vanish without leaving a
    // gap or stopping the others.
    EXPECT_TRUE(drop(target, {QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")),
                              QUrl(QStringLiteral("https://example.com/x")),
                              QUrl::fromLocalFile(QStringLiteral("/tmp/it's"))}));
    EXPECT_TRUE(draggingSeen);
    EXPECT_FALSE(target.dragging()) << "a drop ends the drag";
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_EQ(dropped.front(), QStringLiteral("'/tmp/a b.txt' '/tmp/it'\\''s' "));

    // Nothing usable: no callback.
    EXPECT_FALSE(drop(target, {QUrl::fromLocalFile(QStringLiteral("/tmp/line\nfeed"))}));
    // Still the one entry from the first drop: with no path left, not even the trailing space may
    // be sent.
    EXPECT_EQ(dropped.size(), 1);

    // Disabled (the pane is inactive or not attached): nothing is taken.
    target.setDropEnabled(false);
    EXPECT_FALSE(drop(target, {QUrl::fromLocalFile(QStringLiteral("/tmp/x"))}));
    EXPECT_FALSE(draggingSeen);
    EXPECT_EQ(dropped.size(), 1);
}

// The callbacks count their calls instead of setting flags, so a report made twice fails a test
// too.
class SearchBar : public ::testing::Test {
protected:
    void SetUp() override {
        l10n::rememberLanguage(l10n::Language::En);
        bar = std::make_unique<TerminalSearchBar>(TerminalSearchBar::Callbacks{
            .queryChanged = [this](const QString& q) { queries << q; },
            .next = [this] { ++nexts; },
            .previous = [this] { ++previouses; },
            .close = [this] { ++closes; },
        });
        bar->resize(400, 30);
        bar->show();
    }

    std::unique_ptr<TerminalSearchBar> bar;
    QStringList queries;
    int nexts = 0, previouses = 0, closes = 0;
};

TEST_F(SearchBar, TheCounterShowsHitsOnlyForATypedQuery) {
    // Focus arrives through the event loop some time after show(), hence the wait. The Escape sent
    // to the window further down reaches the field through this focus.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->field()->hasFocus(); }, 5000)) << "the field takes the focus";
    EXPECT_FALSE(bar->counter()->isVisible());
    EXPECT_FALSE(bar->nextButton()->isEnabled());

    // Keys go in one at a time, so the bar reports the query after each: "a", then "ab".
    QTest::keyClicks(bar->field(), QStringLiteral("ab"));
    EXPECT_EQ(queries, (QStringList{QStringLiteral("a"), QStringLiteral("ab")}));
    bar->setHits(0, -1);
    EXPECT_TRUE(bar->counter()->isVisible());
    EXPECT_EQ(bar->counter()->text(), QStringLiteral("0 hits"));
    // Taken from the theme, so a new palette does not break the test; name() gives the #rrggbb
    // form the style sheet is searched for.
    const QString error = QColor::fromRgb(widgets::uiTheme().scheme.error).name();
    EXPECT_TRUE(bar->counter()->styleSheet().contains(error));
    EXPECT_FALSE(bar->previousButton()->isEnabled());
    EXPECT_FALSE(bar->nextButton()->isEnabled());

    // The index of the current hit counts from 0 and the counter from 1, so index 2 of 17 reads
    // "3/17".
    bar->setHits(17, 2);
    EXPECT_EQ(bar->counter()->text(), QStringLiteral("3/17"));
    EXPECT_FALSE(bar->counter()->styleSheet().contains(error));
    EXPECT_TRUE(bar->previousButton()->isEnabled());
    QTest::keyClick(bar->field(), Qt::Key_Return);
    bar->previousButton()->click();
    bar->nextButton()->click();
    // One from Return in the field and one from the button.
    EXPECT_EQ(nexts, 2);
    EXPECT_EQ(previouses, 1);

    // Escape typed into the field closes the bar, as the cross does.
    QTest::keyClick(bar->windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    bar->closeButton()->click();
    EXPECT_EQ(closes, 2);

    // Set from outside, the query is not reported back.
    bar->setQuery(QString());
    // The two entries are from the typing. The hits were not reset, so it is the empty query alone
    // that hides the counter.
    EXPECT_EQ(queries.size(), 2);
    EXPECT_FALSE(bar->counter()->isVisible());
}

TEST_F(SearchBar, SpeaksJapaneseAndFollowsALanguageChange) {
    l10n::rememberLanguage(l10n::Language::Ja);
    // Built after the language is switched, as its first texts come from the language then in
    // force. It has no callbacks, so setting the query must work without them.
    TerminalSearchBar ja({});
    EXPECT_EQ(ja.field()->placeholderText(), QStringLiteral("スクロールバック内を検索"));
    EXPECT_EQ(ja.previousButton()->toolTip(), QStringLiteral("前へ"));
    EXPECT_EQ(ja.nextButton()->toolTip(), QStringLiteral("次へ"));
    EXPECT_EQ(ja.closeButton()->toolTip(), QStringLiteral("閉じる"));
    ja.setQuery(QStringLiteral("x"));
    ja.setHits(0, -1);
    EXPECT_EQ(ja.counter()->text(), QStringLiteral("0 件"));

    l10n::rememberLanguage(l10n::Language::En);
    QEvent change(QEvent::LanguageChange);
    // Sent by hand and handled before the call returns, so the texts can be checked at once.
    QCoreApplication::sendEvent(&ja, &change);
    EXPECT_EQ(ja.field()->placeholderText(), QStringLiteral("Search the scrollback"));
    EXPECT_EQ(ja.previousButton()->toolTip(), QStringLiteral("Previous"));
    EXPECT_EQ(ja.closeButton()->toolTip(), QStringLiteral("Close"));
    // No setHits call follows the change, so the bar has to remember the last hits to word them
    // anew.
    EXPECT_EQ(ja.counter()->text(), QStringLiteral("0 hits"));
}

}  // namespace
}  // namespace vk::panes
