/*
 * Feeds a shown ChatComposer key presses and input method events and checks what Enter and
 * Shift+Enter do, how tall the field gets, and how the send button gives way to a progress ring.
 * The Fixture's callback counts submissions in sends instead of sending anything, so a test can
 * read the count and the field's text right after an event. The last test also switches the
 * language and ends by putting Japanese back.
 */
#include <gtest/gtest.h>

#include <QtGui/QInputMethodEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolButton>

#include "l10n/app_localizations.h"
#include "screens/chat/chat_composer.h"
#include "widgets/progress_ring.h"

namespace vk::screens {
namespace {

struct Fixture {
    Fixture() : composer([this] { ++sends; }) {
        composer.resize(400, 120);
        composer.show();
        // An ASSERT_ macro cannot be used in a constructor, so a window that never gets exposed is
        // recorded as a failure and the test runs on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&composer));
        edit()->setFocus();
    }
    ComposerEdit* edit() { return composer.edit(); }
    // The preedit stays outside toPlainText() until it is committed. The attribute puts a visible
    // caret at its end, position 3 for the three characters of にほん.
    void compose(const QString& preedit) {
        QInputMethodEvent event(preedit, {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, preedit.size(), 1)});
        QApplication::sendEvent(edit(), &event);
    }
    // With an empty preedit and a commit string, one event both ends the composition and inserts
    // the text.
    void commit(const QString& text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(edit(), &event);
    }

    // Declared before composer, so the counter its callback increments is initialised first and
    // destroyed last.
    int sends = 0;
    ChatComposer composer;
};

TEST(ChatComposer, EnterSubmitsAndShiftEnterPutsALineBreakInPlaceOfTheSelection) {
    Fixture f;
    QTest::keyClicks(f.edit(), QStringLiteral("fix the bug"));
    QTest::keyClick(f.edit(), Qt::Key_Return);
    EXPECT_EQ(f.sends, 1);
    // The keypad's Enter is a key of its own and carries a modifier, yet it has to submit as well.
    QTest::keyClick(f.edit(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(f.sends, 2);
    EXPECT_EQ(f.edit()->toPlainText(), QStringLiteral("fix the bug")) << "the pane decides what to clear";

    // Select "the" and replace it.
    QTextCursor cursor = f.edit()->textCursor();
    // Positions 4 to 7 span the word. The spaces on both sides stay, and the caret ends behind the
    // new line break, at 5.
    cursor.setPosition(4);
    cursor.setPosition(7, QTextCursor::KeepAnchor);
    f.edit()->setTextCursor(cursor);
    QTest::keyClick(f.edit(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(f.sends, 2);
    EXPECT_EQ(f.edit()->toPlainText(), QStringLiteral("fix \n bug"));
    EXPECT_EQ(f.edit()->textCursor().position(), 5);
    EXPECT_FALSE(f.edit()->textCursor().hasSelection());
}

TEST(ChatComposer, DuringACompositionEnterAndShiftEnterBelongToTheInputMethod) {
    Fixture f;
    QTest::keyClicks(f.edit(), QStringLiteral("ab"));
    f.compose(QStringLiteral("にほん"));
    ASSERT_TRUE(f.edit()->isComposing());
    QTest::keyClick(f.edit(), Qt::Key_Return);
    QTest::keyClick(f.edit(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(f.sends, 0);
    EXPECT_EQ(f.edit()->toPlainText(), QStringLiteral("ab"));

    f.commit(QStringLiteral("日本"));
    ASSERT_FALSE(f.edit()->isComposing());
    EXPECT_EQ(f.edit()->toPlainText(), QStringLiteral("ab日本"));
    QTest::keyClick(f.edit(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(f.edit()->toPlainText(), QStringLiteral("ab日本\n"));
    QTest::keyClick(f.edit(), Qt::Key_Return);
    EXPECT_EQ(f.sends, 1);
}

TEST(ChatComposer, TheFieldGrowsFromOneToFiveLinesAndTheButtonTurnsIntoARing) {
    Fixture f;
    EXPECT_EQ(f.edit()->placeholderText(), QStringLiteral("エージェントに送る"));
    EXPECT_EQ(f.composer.sendButton()->toolTip(), QStringLiteral("送る"));
    const int one = f.edit()->height();
    EXPECT_EQ(f.edit()->shownLines(), 1);
    f.edit()->setPlainText(QStringLiteral("1\n2\n3"));
    EXPECT_EQ(f.edit()->shownLines(), 3);
    // The field's margins cancel out in the difference: three lines are two spacings taller than
    // one. Seven lines stop at five, which makes four spacings.
    EXPECT_EQ(f.edit()->height() - one, 2 * f.edit()->fontMetrics().lineSpacing());
    f.edit()->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7"));
    EXPECT_EQ(f.edit()->shownLines(), 5);
    EXPECT_EQ(f.edit()->height() - one, 4 * f.edit()->fontMetrics().lineSpacing());

    f.composer.setSending(true);
    EXPECT_FALSE(f.composer.sendButton()->isEnabled());
    EXPECT_FALSE(f.composer.sendButton()->isVisible());
    EXPECT_TRUE(f.composer.progress()->isVisible());
    EXPECT_TRUE(f.edit()->isEnabled() && !f.edit()->isReadOnly()) << "typing goes on during a turn";
    f.composer.setSending(false);
    EXPECT_TRUE(f.composer.sendButton()->isEnabled());
    EXPECT_TRUE(f.composer.sendButton()->isVisible());

    l10n::rememberLanguage(l10n::Language::En);
    ChatComposer english({});
    EXPECT_EQ(english.edit()->placeholderText(), QStringLiteral("Send to the agent"));
    EXPECT_EQ(english.sendButton()->toolTip(), QStringLiteral("Send"));
    l10n::rememberLanguage(l10n::Language::Ja);
}

}  // namespace
}  // namespace vk::screens
