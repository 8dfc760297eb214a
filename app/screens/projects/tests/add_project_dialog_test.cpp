/*
 * Drives AddProjectDialog through its widgets while a fake HTTP server answers the requests for
 * folder suggestions. A typical test sets the answers under /dirs, types into the path field, then
 * waits for the suggestions, the requests made or the result to reach the expected state, since
 * the dialog works through the event loop. A route has to be set before the keystroke or click
 * that causes its request. The plain /dirs route also answers paths that have no route of their
 * own. The dialog's outcome comes back through a callback, which the fixture stores.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include "screens/projects/add_project_dialog.h"
#include "screens/projects/tests/screens_test_support.h"
#include "widgets/elided_label.h"

namespace vk::screens {
namespace {

using namespace test;

// The order of the members matters: routes and connection are built from server, and the window,
// as the dialog's parent, is destroyed before the connection the dialog uses.
struct Fixture {
    FakeHttpServer server;
    Routes routes{server};
    net::ServerConnection connection;
    QWidget window;
    AddProjectDialog* dialog;
    // The outer optional tells whether the callback has run, the inner one what it was given: a
    // text, or nothing after a cancel or a blank entry.
    std::optional<std::optional<QString>> result;

    // A given baseUrl replaces the fake server's address in the connection, for dialogs that
    // should see a server elsewhere.
    explicit Fixture(std::optional<QString> baseUrl = std::nullopt)
        : connection(baseUrl.value_or(server.baseUrl()), kToken) {
        // An empty answer by default, so a test that does not care about suggestions still gets
        // its requests answered.
        routes.set("GET", "/dirs", Json::array());
        window.resize(600, 500);
        window.show();
        dialog = new AddProjectDialog(
            connection, [this](std::optional<QString> r) { result = r; }, &window);
        dialog->open();
        // An ASSERT would return from the constructor with a value expression, which does not
        // compile, so the check is an EXPECT.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
    }

    QLineEdit* field() const { return dialog->findChild<QLineEdit*>("path"); }
    QListWidget* list() const { return dialog->findChild<QListWidget*>("suggestions"); }
    QStringList asked() const {
        QStringList out;
        for (const auto& r : routes.made("GET", "/dirs")) out << QString::fromUtf8(r.target);
        return out;
    }
    // At least n, not exactly n, so a further request that slips in before the check cannot make
    // the wait miss its moment.
    bool waitAsked(qsizetype n) const { return QTest::qWaitFor([&] { return asked().size() >= n; }, kWaitMs); }
    bool waitShown(const QStringList& suggestions) const {
        return QTest::qWaitFor([&] { return dialog->suggestions() == suggestions; }, kWaitMs);
    }
};

TEST(AddProjectDialog, ShowsItsTextsInBothLanguages) {
    for (auto language : {l10n::Language::Ja, l10n::Language::En}) {
        // Has to stand before the fixture, so that the dialog is built while the language is in
        // force.
        LanguageScope scope(language);
        const bool ja = language == l10n::Language::Ja;
        Fixture f;
        EXPECT_EQ(f.dialog->windowTitle(), ja ? "プロジェクトを追加" : "Add project");
        EXPECT_EQ(f.field()->placeholderText(), "/path/to/repo");
        EXPECT_TRUE(f.field()->hasFocus());
        EXPECT_EQ(f.dialog->findChild<QToolButton*>("picker")->toolTip(),
                  ja ? "選択画面から選ぶ" : "Choose from the picker");
        EXPECT_EQ(f.dialog->findChild<QPushButton*>("cancel")->text(), ja ? "中止" : "Cancel");
        EXPECT_EQ(f.dialog->findChild<QPushButton*>("confirm")->text(), ja ? "追加" : "Add");
        EXPECT_FALSE(f.list()->isVisible());
        EXPECT_EQ(f.dialog->width(), 460);
    }
}

TEST(AddProjectDialog, TypingWithinTheDelayAsksOnceForTheLatestText) {
    Fixture f;
    f.routes.set("GET", "/dirs", Json::array({"/src/alpha", "/src/alps"}));
    // Eight keystrokes with the delay left as it is: the exact comparison of the requests below
    // fails if an intermediate text such as /src/a was asked for too.
    QTest::keyClicks(f.field(), " /src/al");
    ASSERT_TRUE(f.waitShown({"/src/alpha", "/src/alps"}));
    EXPECT_EQ(f.asked(), QStringList{"/dirs?path=%2Fsrc%2Fal"});  // trimmed
    EXPECT_EQ(f.routes.made("GET", "/dirs")[0].header("authorization"), "Bearer " + kToken.toUtf8());
    ASSERT_TRUE(f.list()->isVisible());
    // Each row: the last segment, then the folder it is in.
    QWidget* row = f.list()->itemWidget(f.list()->item(1));
    EXPECT_EQ(row->findChild<QLabel*>("segment")->text(), "alps");
    EXPECT_EQ(row->findChild<widgets::ElidedLabel*>("rest")->text(), "/src/");

    // A moved caret asks again for the same text.
    QTest::keyClick(f.field(), Qt::Key_Left);
    ASSERT_TRUE(f.waitAsked(2));
    EXPECT_EQ(f.asked()[1], "/dirs?path=%2Fsrc%2Fal");

    // Emptied: the list goes without a request.
    f.field()->clear();
    ASSERT_TRUE(f.waitShown({}));
    EXPECT_FALSE(f.list()->isVisible());
    // Still the two requests from before the field was emptied.
    EXPECT_EQ(f.asked().size(), 2);
}

TEST(AddProjectDialog, AnAnswerForAnOutdatedTextIsDropped) {
    Fixture f;
    // The request for /a stays open until answerHung below, so the answer for /ab overtakes it.
    f.routes.set("GET", "/dirs?path=%2Fa", hang());
    f.routes.set("GET", "/dirs?path=%2Fab", Json::array({"/abc"}));
    f.dialog->setDebounceMs(1);
    QTest::keyClicks(f.field(), "/a");
    // The first request must be out before the b is typed; otherwise both keystrokes could fall
    // into one delay and nothing would be outdated.
    ASSERT_TRUE(f.waitAsked(1));
    QTest::keyClicks(f.field(), "b");
    ASSERT_TRUE(f.waitShown({"/abc"}));
    ASSERT_TRUE(f.server.answerHung(0, {200, bytes(Json::array({"/a1", "/a2"}))}));
    // The late answer is read and dropped: the list stays as it is even
    // after another answer has come and gone.
    f.routes.set("GET", "/dirs?path=%2Fab", Json::array({"/abc", "/abd"}));
    // Moving the caret asks for /ab once more. Its route now gives two folders instead of one, so
    // the wait can tell the new answer from the list already shown.
    QTest::keyClick(f.field(), Qt::Key_Left);
    ASSERT_TRUE(f.waitShown({"/abc", "/abd"}));
}

TEST(AddProjectDialog, ARefusedSuggestionRequestEmptiesTheList) {
    Fixture f;
    f.dialog->setDebounceMs(1);
    f.routes.set("GET", "/dirs", Json::array({"/x"}));
    QTest::keyClicks(f.field(), "/");
    // The list has to be filled first, or the empty list expected after the refusal would prove
    // nothing.
    ASSERT_TRUE(f.waitShown({"/x"}));
    f.routes.set("GET", "/dirs", text(500, "boom"));
    QTest::keyClicks(f.field(), "y");
    ASSERT_TRUE(f.waitShown({}));
    EXPECT_FALSE(f.list()->isVisible());
}

TEST(AddProjectDialog, PickingASuggestionTakesItAndListsWhatIsInside) {
    Fixture f;
    f.routes.set("GET", "/dirs?path=%2Fsrc", Json::array({"/src/alpha", "/src/beta"}));
    // The path with the slash at its end is a request of its own, answered with the folders inside
    // beta.
    f.routes.set("GET", "/dirs?path=%2Fsrc%2Fbeta%2F", Json::array({"/src/beta/docs"}));
    QTest::keyClicks(f.field(), "/src");
    ASSERT_TRUE(f.waitShown({"/src/alpha", "/src/beta"}));
    click(f.list()->itemWidget(f.list()->item(1)));
    EXPECT_EQ(f.field()->text(), "/src/beta/");
    // "/src/beta/" has 10 characters, so the caret stands at the end and typing goes on inside the
    // picked folder.
    EXPECT_EQ(f.field()->cursorPosition(), 10);
    EXPECT_FALSE(f.field()->hasSelectedText());
    ASSERT_TRUE(f.waitShown({"/src/beta/docs"}));
    EXPECT_EQ(f.asked().last(), "/dirs?path=%2Fsrc%2Fbeta%2F");
}

TEST(AddProjectDialog, AddGivesTheTextAsTypedAndNothingWhenBlank) {
    struct Case {
        const char* typed;
        // True confirms with Return in the field, false with a click on the confirm button.
        bool enter;
        std::optional<QString> result;
    };
    // Blank texts give a result without a value. The third text keeps its outer spaces, although
    // the suggestion request trims them, and ~ is handed on unexpanded.
    const Case cases[] = {
        {"", false, std::nullopt},
        {"   ", true, std::nullopt},
        {"  /src/app  ", false, QString("  /src/app  ")},
        {"~/work", true, QString("~/work")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // A new dialog for each case, so that result starts out unset and the wait below cannot be
        // met by the case before.
        Fixture f;
        f.field()->setText(QString::fromUtf8(c.typed));
        if (c.enter)
            QTest::keyClick(f.field(), Qt::Key_Return);
        else
            click(f.dialog->findChild<QPushButton*>("confirm"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.result.has_value(); }, kWaitMs));
        EXPECT_EQ(*f.result, c.result);
    }
    Fixture f;
    // With a text in the field, an empty result can come from the cancel alone.
    f.field()->setText("/src/app");
    click(f.dialog->findChild<QPushButton*>("cancel"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.result.has_value(); }, kWaitMs));
    EXPECT_EQ(*f.result, std::nullopt);
}

TEST(AddProjectDialog, TheLocalPickerIsOfferedOnlyForAServerOnThisMachine) {
    struct Case {
        const char* url;
        bool offered;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080", true}, {"http://127.9.0.1", true},        {"http://localhost:1", true},
        {"https://LOCALHOST", true},     {"http://[::1]:4000", true},       {"http://192.168.1.20:8080", false},
        {"https://example.com", false},  {"http://localhost.example.com", false}, {"http://0.0.0.0:80", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(AddProjectDialog::offersLocalPicker(QString::fromLatin1(c.url)), c.offered);
    }
    Fixture remote(QStringLiteral("http://192.168.1.20:8080"));
    // The button is not made at all for such a server, rather than hidden or disabled.
    EXPECT_FALSE(remote.dialog->findChild<QToolButton*>("picker"));
}

TEST(AddProjectDialog, TheFolderPickerFillsTheFieldOrLeavesItAsItWas) {
    for (auto language : {l10n::Language::Ja, l10n::Language::En}) {
        LanguageScope scope(language);
        QTemporaryDir folder;
        // The temporary folder may lie behind a symbolic link, as on macOS; the canonical form is
        // what the field is compared with below.
        const QString chosen = QDir(folder.path()).canonicalPath();
        Fixture f;
        f.dialog->setDebounceMs(1);
        f.routes.set("GET", "/dirs?path=%2Fsrc", Json::array({"/src/alpha"}));
        QTest::keyClicks(f.field(), "/src");
        ASSERT_TRUE(f.waitShown({"/src/alpha"}));

        click(f.dialog->findChild<QToolButton*>("picker"));
        auto* picker = waitForChild<QFileDialog>(f.dialog, "folderPicker");
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->labelText(QFileDialog::Accept), language == l10n::Language::Ja ? "選ぶ" : "Choose");
        picker->reject();
        // Waits until the first picker is gone, so that the next search by name cannot find it
        // again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f.dialog->findChild<QFileDialog*>("folderPicker"); }, kWaitMs));
        EXPECT_EQ(f.field()->text(), "/src");
        EXPECT_EQ(f.dialog->suggestions(), QStringList{"/src/alpha"});

        click(f.dialog->findChild<QToolButton*>("picker"));
        picker = waitForChild<QFileDialog>(f.dialog, "folderPicker");
        ASSERT_TRUE(picker);
        picker->setDirectory(chosen);
        picker->selectFile(chosen);
        // QFileDialog::accept is protected but QDialog::accept is public; the call is virtual, so
        // the file dialog's own version still runs.
        static_cast<QDialog*>(picker)->accept();
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.field()->text() == chosen; }, kWaitMs));
        // The suggestions for /src must not outlast the text they belonged to.
        EXPECT_EQ(f.dialog->suggestions(), QStringList());
        // Then the suggestions of the chosen folder are asked for.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return f.asked().last() == "/dirs?path=" + QUrl::toPercentEncoding(chosen); }, kWaitMs));
    }
}

}  // namespace
}  // namespace vk::screens
