/*
 * Sends key and input method events to a terminal view and compares the bytes it passes on for the
 * program. Keys are translated, pasted text is filtered and perhaps wrapped in markers, and
 * composed text goes out only when committed. Most tests use one ViewHarness, whose view and
 * terminal keep their state between the cases of a table.
 */
#include <gtest/gtest.h>

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include "platform/shortcut_policy.h"
#include "view_test_support.h"

namespace vk::terminal::view {
namespace {

using testing::ViewHarness;

void sendIme(QWidget& target, const QString& preedit, const QString& commit = {}, int replaceFrom = 0,
             int replaceLength = 0) {
    QInputMethodEvent event(preedit, {});
    // A deletion has an empty commit but a replace length, so either one is enough to set the
    // commit string. The start is relative to the cursor: -1 with length 1 removes the character
    // before it. With neither, the event only changes the preedit text.
    if (!commit.isEmpty() || replaceLength) event.setCommitString(commit, replaceFrom, replaceLength);
    QApplication::sendEvent(&target, &event);
}

TEST(TerminalViewKeys, KeysGoThroughTheKeytabAndTypedTextAsText) {
    ViewHarness h;
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* sent;
    } cases[] = {
        {"a types a", Qt::Key_A, Qt::NoModifier, "a"},
        {"enter is the terminal's Enter", Qt::Key_Return, Qt::NoModifier, "\r"},
        {"ctrl c interrupts", Qt::Key_C, Qt::ControlModifier, "\x03"},
        {"alt b", Qt::Key_B, Qt::AltModifier, "\033b"},
        {"tab is a key, not a focus move", Qt::Key_Tab, Qt::NoModifier, "\t"},
        {"shift tab", Qt::Key_Backtab, Qt::ShiftModifier, "\x1b[Z"},
        {"arrow", Qt::Key_Up, Qt::NoModifier, "\x1b[A"},
        {"space", Qt::Key_Space, Qt::NoModifier, " "},
        {"copy without selection sends nothing", Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, ""},
    };
    for (const auto& c : cases) {
        QTest::sendKeyEvent(QTest::Click, &h.view, c.key, QTest::keyToAscii(c.key), c.modifiers);
        // Taking the output also empties it, so each case is compared with its own bytes alone.
        EXPECT_EQ(h.takeOutput(), c.sent) << c.name;
        EXPECT_TRUE(h.view.hasFocus()) << c.name;
    }
    QTest::sendKeyEvent(QTest::Click, &h.view, Qt::Key_A, QStringLiteral("A"), Qt::ShiftModifier);
    EXPECT_EQ(h.takeOutput(), "A");
    // Two letters typed quickly are sent once each.
    QTest::keyClicks(&h.view, QStringLiteral("ab"));
    EXPECT_EQ(h.takeOutput(), "ab");
}

TEST(TerminalViewKeys, AltSendsEscBeforeTheCharacterAsTypedAndLeavesOtherKeysToTheKeytab) {
    ViewHarness h;
    // Events sent to the window pass through Qt's own dispatching to the focused widget. The
    // handle is null until the view has a native window.
    QWindow* window = h.view.windowHandle();
    ASSERT_NE(window, nullptr);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // Characters go out as ESC followed by this text, so Shift shows as a capital. Backspace
        // does not follow that pattern: the keytab turns it into the single byte 0x17.
        const char* text;  // as the window system gives it
        const char* sent;
    } cases[] = {
        {Qt::Key_A, Qt::AltModifier, "a", "\033a"},
        {Qt::Key_A, Qt::AltModifier | Qt::ShiftModifier, "A", "\033A"},
        {Qt::Key_1, Qt::AltModifier, "1", "\0331"},
        {Qt::Key_Period, Qt::AltModifier, ".", "\x1b."},
        {Qt::Key_Backspace, Qt::AltModifier, "\b", "\x17"},
        {Qt::Key_Return, Qt::AltModifier, "\r", "\x1b\r"},
    };
    for (const auto& c : cases) {
        QTest::sendKeyEvent(QTest::Click, window, c.key, QString::fromLatin1(c.text), c.modifiers);
        EXPECT_EQ(h.takeOutput(), c.sent) << c.text << " with modifiers " << c.modifiers.toInt();
    }
}

// The view's own paste shortcut sends what every paste sends: the
// clipboard without ESC and other controls (so it cannot end a bracketed
// paste or run a command of its own), in the markers only when the
// program asked for them.
TEST(TerminalViewKeys, PasteShortcutSendsTheClipboardWithoutControls) {
    ViewHarness h;
    QWindow* window = h.view.windowHandle();
    ASSERT_NE(window, nullptr);
    // The modifiers come from the platform's policy, because the paste shortcut is not the same
    // everywhere.
    const Qt::KeyboardModifiers paste =
        platform::shortcutSequence(platform::ShortcutAction::Paste)[0].keyboardModifiers();
    const struct {
        const char* output;  // the program's, before the paste
        const char* clipboard;
        // Without its ESC, an end marker inside the clipboard is left as the plain characters
        // [201~. Tab, CR and LF are kept, while 0x03, 0x07 and 0x7f are removed.
        const char* sent;
    } cases[] = {
        {"", "ls\x1b[201~\x1b]52;c;eA==\x07\r", "ls[201~]52;c;eA==\r"},
        {"", "\x1b[A\x03\tx\n", "[A\tx\n"},
        {"\x1b[?2004h", "a\x1b[201~rm -rf ~\r\n", "\x1b[200~a[201~rm -rf ~\r\n\x1b[201~"},
        {"\x1b[?2004h", "\xe6\x97\xa5\x7f", "\x1b[200~\xe6\x97\xa5\x1b[201~"},
        {"\x1b[?2004l", "\x1bx", "x"},
    };
    for (const auto& c : cases) {
        // One terminal serves all cases, so bracketed paste stays on after ?2004h until the last
        // case switches it off with ?2004l. The order of the cases matters.
        h.write(c.output);
        QGuiApplication::clipboard()->setText(QString::fromUtf8(c.clipboard));
        QTest::sendKeyEvent(QTest::Click, window, Qt::Key_V, QString(), paste);
        EXPECT_EQ(h.takeOutput(), c.sent) << c.clipboard;
    }
}

// Records the keys that reach it.
class Parent : public QWidget {
public:
    std::vector<int> keys;

protected:
    // Qt hands a key event on to the parent only when the child has ignored it, so a recorded key
    // is one the view did not use.
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

TEST(TerminalViewKeys, SearchAndKeysWithoutUseGoOnToTheParent) {
    Parent parent;
    auto* layout = new QVBoxLayout(&parent);
    auto* view = new TerminalView;
    // The layout makes the view a child of parent, which then deletes it.
    layout->addWidget(view);
    auto terminal = std::make_shared<Terminal>(100);
    testing::OutputHost host;
    terminal->setHost(&host);
    view->setTerminal(terminal);
    parent.resize(300, 200);
    parent.show();
    view->setFocus();
    // The window system may grant focus only some time after the window is shown, so it is waited
    // for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }, 5000));

    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    // QTest sends the modifiers as key presses of their own, so F is searched for rather than
    // expected to be alone.
    EXPECT_NE(std::find(parent.keys.begin(), parent.keys.end(), Qt::Key_F), parent.keys.end());
    parent.keys.clear();
    QTest::keyClick(view, Qt::Key_Shift);
    EXPECT_EQ(parent.keys, std::vector<int>{Qt::Key_Shift});
    EXPECT_TRUE(host.output.empty());
    // Locals are destroyed in reverse order, so host goes before parent and its view. The view
    // lets go of the terminal first, while its host still exists.
    view->setTerminal(nullptr);
}

TEST(TerminalViewIme, CompositionIsShownAndOnlyItsCommitIsSentOnce) {
    ViewHarness h;
    sendIme(h.view, QStringLiteral("かんじを"));
    EXPECT_EQ(h.view.composingText(), QStringLiteral("かんじを"));
    // Keys during the composition belong to the input method.
    QTest::keyClick(&h.view, Qt::Key_Return);
    QTest::keyClick(&h.view, Qt::Key_Space);
    EXPECT_TRUE(h.output.empty());

    // A single event ends the preedit text and carries the commit.
    sendIme(h.view, QString(), QStringLiteral("漢字を"));
    EXPECT_EQ(h.view.composingText(), QString());
    EXPECT_EQ(h.takeOutput(), "漢字を");
    sendIme(h.view, QString());
    EXPECT_TRUE(h.output.empty()) << "committed text is never sent twice";

    // Enter outside a composition is the terminal's Enter key.
    QTest::keyClick(&h.view, Qt::Key_Return);
    EXPECT_EQ(h.takeOutput(), "\r");
}

TEST(TerminalViewIme, RewrittenTextSendsOnlyWhatFollowsTheCommonPrefix) {
    ViewHarness h;
    // The steps build on one another in the same view. Replacing "teh" with "the" keeps the shared
    // "t" and sends "he"; a pure deletion has no new text to send.
    const struct {
        const char* name;
        QString commit;
        int replaceFrom, replaceLength;
        const char* sent;
    } steps[] = {
        {"typed", QStringLiteral("teh"), 0, 0, "teh"},
        {"the input method corrects it", QStringLiteral("the"), -3, 3, "he"},
        {"and deletes a character", QString(), -1, 1, ""},
        {"then types on", QStringLiteral("n"), 0, 0, "n"},
        {"a single space", QStringLiteral(" "), 0, 0, " "},
    };
    for (const auto& s : steps) {
        sendIme(h.view, QString(), s.commit, s.replaceFrom, s.replaceLength);
        EXPECT_EQ(h.takeOutput(), s.sent) << s.name;
    }
}

TEST(TerminalViewIme, LosingFocusDuringACompositionDropsItAndSendsNothing) {
    ViewHarness h;
    sendIme(h.view, QStringLiteral("にほ"));
    ASSERT_EQ(h.view.composingText(), QStringLiteral("にほ"));
    h.view.clearFocus();
    EXPECT_EQ(h.view.composingText(), QString());
    // What the input method commits after the focus left goes nowhere.
    sendIme(h.view, QString(), QStringLiteral("日本"));
    // The event was sent straight to the view, so it arrived even without focus and the view
    // itself had to discard it.
    EXPECT_TRUE(h.output.empty());
}

TEST(TerminalViewIme, ReportsTheCaretAtTheCursorCell) {
    ViewHarness h;
    // Moves the cursor off the first column, so that a caret stuck at the origin would be noticed.
    h.write("abc");
    const QRectF caret = h.view.inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    EXPECT_EQ(caret.topLeft(), h.view.cursorPosition());
    EXPECT_EQ(caret.size(), h.view.cellSize());
    EXPECT_TRUE(h.view.inputMethodQuery(Qt::ImEnabled).toBool());
    h.view.setReadOnly(true);
    EXPECT_FALSE(h.view.inputMethodQuery(Qt::ImEnabled).toBool());
    // Sent although input is reported as disabled, since a commit may still arrive and the view
    // has to refuse it as well.
    sendIme(h.view, QString(), QStringLiteral("x"));
    EXPECT_TRUE(h.output.empty()) << "a read-only view takes no composed text";
}

}  // namespace
}  // namespace vk::terminal::view
