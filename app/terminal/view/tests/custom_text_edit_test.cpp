/*
 * Tests how CustomTextEdit turns the input method's successive text values into text for the
 * terminal. A fixture records what the edit's callbacks deliver and points its trace at a
 * temporary file; the tests then feed in whole editing values, keys or platform text and compare
 * the records. Committed text arrives through onInsert, composed text through onComposing, and the
 * reset after a commit comes later from the event loop, so tests that depend on it have to wait.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>

#include "terminal/view/custom_text_edit.h"
#include "terminal/view/ime_trace.h"

namespace vk::terminal::view {
namespace {

// The caret sits at the end, counted in UTF-16 units, and -1, -1 means that nothing is being
// composed.
TextEditingValue committed(const QString& text) {
    return TextEditingValue{text, static_cast<int>(text.size()), static_cast<int>(text.size()), -1, -1};
}
// The composing range covers just the preedit, with the caret at its end: an empty before and "かな"
// give a caret at 2 and a range from 0 to 2.
TextEditingValue composing(const QString& before, const QString& preedit) {
    const int start = static_cast<int>(before.size());
    const int end = start + static_cast<int>(preedit.size());
    return TextEditingValue{before + preedit, end, end, start, end};
}

// Member order matters: the path needs dir, and edit comes last because it is built with trace and
// its callbacks write to the members above it, which therefore outlive it.
struct EditTest : ::testing::Test {
    QTemporaryDir dir;
    QString tracePath = dir.filePath(QStringLiteral("ime.jsonl"));
    ImeTrace trace;
    QStringList inserted;
    std::vector<std::optional<QString>> composed;
    int resets = 0;
    CustomTextEdit edit{CustomTextEdit::Callbacks{
                            .onInsert = [this](const QString& t) { inserted.append(t); },
                            .onComposing = [this](const std::optional<QString>& t) { composed.push_back(t); },
                            .onEditingStateReset = [this] { ++resets; },
                        },
                        trace};

    // The trace member is already built when this body runs, so the tracing test relies on the
    // variable being read later than that.
    EditTest() {
        qputenv(ImeTrace::kVariable, QFile::encodeName(tracePath));
        edit.openInputConnection();
    }
    // The environment belongs to the whole process; a variable left set would point later tests at
    // a directory that is removed with this fixture.
    ~EditTest() override { qunsetenv(ImeTrace::kVariable); }

    // Returns one object per line, or none if the file can't be opened. The newline that ends the
    // file leaves an empty last piece, which is skipped. The ordered type keeps the keys as they
    // were written.
    std::vector<nlohmann::ordered_json> traced() {
        std::vector<nlohmann::ordered_json> out;
        QFile f(tracePath);
        if (!f.open(QIODevice::ReadOnly)) return out;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.isEmpty()) out.push_back(nlohmann::ordered_json::parse(line.toStdString()));
        return out;
    }
};

TEST_F(EditTest, CommittedTextIsSentOnceAsTheNewTailOfTheText) {
    // Each value is the whole text, and sent lists just the parts passed on: "teh" then "the"
    // share "t", so "he" follows, while "abc" then "a" adds nothing.
    const struct {
        const char* name;
        std::vector<QString> values;
        QStringList sent;
    } cases[] = {
        {"one letter", {QStringLiteral("a")}, {QStringLiteral("a")}},
        {"two letters", {QStringLiteral("a"), QStringLiteral("ab")}, {QStringLiteral("a"), QStringLiteral("b")}},
        {"same value again", {QStringLiteral("ab"), QStringLiteral("ab")}, {QStringLiteral("ab")}},
        {"characters deleted", {QStringLiteral("abc"), QStringLiteral("a")}, {QStringLiteral("abc")}},
        {"rewritten: after the common prefix", {QStringLiteral("teh"), QStringLiteral("the")},
         {QStringLiteral("teh"), QStringLiteral("he")}},
        {"replaced whole", {QStringLiteral("ab"), QStringLiteral("xy")}, {QStringLiteral("ab"), QStringLiteral("xy")}},
        // U+1F600 and U+1F601 share their first UTF-16 unit: never half a pair.
        {"surrogate pairs", {QString::fromUtf8("😀"), QString::fromUtf8("😁")},
         {QString::fromUtf8("😀"), QString::fromUtf8("😁")}},
    };
    for (const auto& c : cases) {
        // Reopening the connection drops the previous case's text; otherwise the "a" that starts
        // the second case would count as already sent.
        edit.closeInputConnectionIfNeeded();
        edit.openInputConnection();
        inserted.clear();
        // No event loop runs between the values, so the pending reset can't empty the text halfway
        // through a case.
        for (const QString& v : c.values) edit.updateEditingValue(committed(v));
        EXPECT_EQ(inserted, c.sent) << c.name;
    }
}

TEST_F(EditTest, ACompositionIsShownNotSentAndTheResetWaitsForTheCommit) {
    edit.updateEditingValue(composing(QString(), QStringLiteral("かな")));
    EXPECT_TRUE(inserted.isEmpty());
    ASSERT_FALSE(composed.empty());
    EXPECT_EQ(composed.back(), QStringLiteral("かな"));
    EXPECT_FALSE(edit.resetPending());

    edit.updateEditingValue(committed(QStringLiteral("仮名")));
    EXPECT_EQ(inserted, QStringList{QStringLiteral("仮名")});
    // No value, rather than an empty string, marks the end of the composition.
    EXPECT_EQ(composed.back(), std::nullopt);
    ASSERT_TRUE(edit.resetPending());
    // Runs the event loop until the reset has happened, for five seconds at most.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !edit.resetPending(); }, 5000));
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(edit.currentTextEditingValue(), TextEditingValue{});

    // After the reset the input method starts from an empty text again.
    edit.updateEditingValue(committed(QStringLiteral("b")));
    EXPECT_EQ(inserted.back(), QStringLiteral("b"));
}

TEST_F(EditTest, KeysBelongToTheInputMethodWhileItComposes) {
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    int asked = 0;
    const auto handler = [&] {
        ++asked;
        return KeyEventResult::handled;
    };
    EXPECT_EQ(edit.onKeyEvent(KeyPhase::down, enter, handler), KeyEventResult::handled);
    edit.updateEditingValue(composing(QString(), QStringLiteral("に")));
    // The edit answers without asking the handler, so asked stays at 1 and Enter can confirm the
    // composition without also reaching the terminal.
    EXPECT_EQ(edit.onKeyEvent(KeyPhase::down, enter, handler), KeyEventResult::skipRemainingHandlers);
    EXPECT_EQ(asked, 1);

    // Closing the connection takes the composition off the screen.
    edit.closeInputConnectionIfNeeded();
    EXPECT_EQ(composed.back(), std::nullopt);
    EXPECT_FALSE(edit.currentTextEditingValue().isComposing());
    // The unfinished composition is dropped, not sent as if it had been committed.
    EXPECT_TRUE(inserted.isEmpty());
    EXPECT_EQ(edit.onKeyEvent(KeyPhase::down, enter, handler), KeyEventResult::handled);
}

TEST_F(EditTest, NoConnectionNoResetAndReadOnlyOpensNone) {
    edit.closeInputConnectionIfNeeded();
    edit.updateEditingValue(committed(QStringLiteral("a")));
    EXPECT_FALSE(edit.resetPending());
    EXPECT_FALSE(edit.platformText(QStringLiteral("b")));
    edit.setReadOnly(true, true);
    edit.openInputConnection();
    EXPECT_FALSE(edit.hasInputConnection());
    // Leaving read-only opens the connection here without another call to openInputConnection.
    edit.setReadOnly(false, true);
    EXPECT_TRUE(edit.hasInputConnection());
}

TEST_F(EditTest, TracesKeysEditsAndResetsInOrder) {
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"));
    // The handler ignores the key, so the letter is inserted once, by the platform text that
    // follows.
    edit.onKeyEvent(KeyPhase::down, a, [] { return KeyEventResult::ignored; });
    edit.platformText(QStringLiteral("A"));
    // The third trace line is written by the reset, so the file is read only after that has run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !edit.resetPending(); }, 5000));
    const auto lines = traced();
    ASSERT_EQ(lines.size(), 3u);
    // The time differs from run to run and is copied from the line itself; comparing the dumps
    // checks the order of the keys as well as their values.
    EXPECT_EQ(lines[0].dump(), nlohmann::ordered_json({{"t_ms", lines[0]["t_ms"]},
                                                       {"kind", "key"},
                                                       {"phase", "down"},
                                                       {"logical", "A"},
                                                       {"physical", nullptr},
                                                       {"character", "A"},
                                                       {"shift", true},
                                                       {"alt", false},
                                                       {"ctrl", false},
                                                       {"composing", false},
                                                       {"connected", true},
                                                       {"result", "ignored"}})
                                   .dump());
    EXPECT_EQ(lines[1]["kind"], "edit");
    EXPECT_EQ(lines[1]["text"], "A");
    EXPECT_EQ(lines[1]["selection"], nlohmann::ordered_json({1, 1}));
    EXPECT_EQ(lines[1]["composing"], nlohmann::ordered_json({-1, -1}));
    EXPECT_EQ(lines[2]["kind"], "reset");
    EXPECT_EQ(inserted, QStringList{QStringLiteral("A")});
}

}  // namespace
}  // namespace vk::terminal::view
