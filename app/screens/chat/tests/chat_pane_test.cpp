/*
 * Tests ChatPane against a fake HTTP server inside the test, which decides what each request gets
 * and when. ChatServer answers a GET with history and other requests with turn, while Pane opens a
 * connection and a visible ChatPane on it. A test sets history before it makes the Pane, because
 * loading starts with the pane, and sets turn before it presses Enter. After waiting for the load
 * or the turn to end, it compares the rows on screen through kinds(), or their position through
 * atTheEnd(). Tests that change the language put Japanese back, since other tests compare Japanese
 * text.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <nlohmann/json.hpp>

#include "l10n/app_localizations.h"
#include "net/server_connection.h"
#include "screens/chat/chat_bubbles.h"
#include "screens/chat/chat_composer.h"
#include "screens/chat/chat_pane.h"
#include "testing/fake_http_server.h"

// GoogleTest finds this overload through the namespace of its argument, and QString is a global
// type, so it has to stand outside vk::screens. It makes failed comparisons print readable text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace vk::screens {
namespace {

using Json = nlohmann::ordered_json;
using Request = testing::FakeHttpServer::Request;
using Response = testing::FakeHttpServer::Response;
using l10n::Language;

constexpr int kWaitMs = 10000;
const QString kSession = QStringLiteral("3f9a0c1e-0000-4000-8000-000000000001");

// Without a detail the key is missing altogether, which is a different input from a blank detail;
// the tool line test uses both.
Json message(const char* role, const char* text, std::optional<const char*> detail = std::nullopt) {
    Json m = {{"role", role}, {"text", text}};
    if (detail) m["detail"] = *detail;
    return m;
}

// ordered_json keeps keys in the order they were added, so the resulting bytes can be compared
// directly with a request body.
QByteArray dump(const Json& j) { return QByteArray::fromStdString(j.dump()); }

Response turnOf(Json messages) {
    Json reply = Json::object();
    reply["messages"] = std::move(messages);
    reply["agent_session_id"] = "conversation-1";
    return {200, dump(reply)};
}

// A chat server: the history, and an answer per POST.
struct ChatServer {
    ChatServer() {
        // Reads the fields anew at each request, so a test can change turn between two sends. The
        // handler keeps a pointer to this object, which therefore must not move.
        http.respondWith([this](const Request& r) {
            if (r.method == "GET") return history;
            Response answer = turn;
            return answer;
        });
    }
    testing::FakeHttpServer http;
    // By default the session has no past, and a turn succeeds without adding a message.
    Response history{200, "[]"};
    Response turn{200, R"({"messages":[],"agent_session_id":null})"};
};

// What each row of the list is: "user:", "agent:", "tool:", "error:" and
// the text, "thinking".
QStringList kinds(const ChatPane& pane) {
    // Reads the widgets and not messages(), so it shows what the user sees. A tool row gives just
    // its kind; its text is checked through ToolBubble::shownLines().
    QStringList out;
    for (QWidget* row : pane.rows()) {
        const QString name = row->objectName();
        if (name == "thinking") {
            out << name;
        } else if (name == "toolBubble") {
            out << QStringLiteral("tool");
        } else if (name == "errorBubble") {
            out << QStringLiteral("error:") + row->findChildren<QLabel*>().last()->text();
        } else {
            // Rows with any other name land here, and all but the user's count as the agent's.
            // toPlainText() gives the rendered text, without Markdown marks.
            auto* markdown = row->findChild<BubbleMarkdown*>();
            out << (name == "userBubble" ? QStringLiteral("user:") : QStringLiteral("agent:")) +
                       (markdown ? markdown->toPlainText() : QString());
        }
    }
    return out;
}

struct Pane {
    Pane(ChatServer& server, const QString& agent = QStringLiteral("claude"))
        : connection(server.http.baseUrl(), QStringLiteral("chat-token")), pane(connection, kSession, agent) {
        pane.resize(480, 360);
        pane.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&pane));
    }
    ComposerEdit* edit() { return pane.composer()->edit(); }
    void type(const QString& text) {
        edit()->setFocus();
        QTest::keyClicks(edit(), text);
    }
    // The wait runs the event loop, which network replies need in order to arrive. It returns
    // false on a timeout, so callers wrap it in ASSERT_TRUE.
    bool waitLoaded() { return QTest::qWaitFor([&] { return !pane.isLoading(); }, kWaitMs); }
    bool waitIdle() { return QTest::qWaitFor([&] { return !pane.isSending(); }, kWaitMs); }

    // Has to come before pane, which is built from it and is destroyed first.
    net::ServerConnection connection;
    ChatPane pane;
};

TEST(ChatPane, LoadsTheHistoryOnceAndShowsEachMessageByItsRole) {
    ChatServer server;
    Json history = Json::array({message("user", "list the files"), message("tool", "Bash  ls", "README.md\n"),
                                message("assistant", "There is **one** file.\nIt is the README."),
                                message("error", "The agent stopped", "raw"), message("other", "as an agent")});
    // Five messages of different kinds and 20 fillers make 25 rows, enough to overflow the 360
    // pixel high pane so that the scroll bar has a range.
    for (int i = 0; i < 20; ++i) history.push_back(message("assistant", "more"));
    server.history = {200, dump(history)};
    Pane p(server);
    EXPECT_TRUE(p.pane.isLoading());
    EXPECT_TRUE(p.pane.showsProgress());
    ASSERT_TRUE(p.waitLoaded());
    EXPECT_FALSE(p.pane.showsProgress());
    ASSERT_EQ(server.http.requests().size(), 1);
    EXPECT_EQ(server.http.last().method, "GET");
    EXPECT_EQ(server.http.last().target, "/chat/" + kSession.toUtf8());
    EXPECT_EQ(server.http.last().header("authorization"), "Bearer chat-token");

    QStringList rows = kinds(p.pane);
    ASSERT_EQ(rows.size(), 25);
    // The single line break in the answer renders as a space, and the unknown role "other" is
    // shown as the agent's.
    EXPECT_EQ(rows.mid(0, 5), (QStringList{"user:list the files", "tool", "agent:There is one file. It is the README.",
                                           "error:The agent stopped", "agent:as an agent"}));
    EXPECT_EQ(p.pane.messages().size(), 25);
    EXPECT_FALSE(p.pane.errorStrip()->isVisible());
    EXPECT_EQ(p.pane.note(), nullptr) << "no note for Claude Code";

    // The list starts at its end.
    QScrollBar* bar = p.pane.list()->verticalScrollBar();
    // A list that does not scroll yet has value and maximum both at 0 and would pass at once,
    // hence the check for a maximum above 0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, kWaitMs));

    // The user's bubble keeps 24 pixels on its left, the agent's on its right.
    QWidget* user = p.pane.rows()[0];
    QWidget* agent = p.pane.rows()[2];
    // The text's parent is the visible box inside the row. QRect::right() is left + width - 1, so
    // a box flush with the row's right edge ends at width - 1, and one that leaves 24 pixels free
    // ends at width - 25 or before.
    const QRect userBox = user->findChild<BubbleMarkdown*>()->parentWidget()->geometry();
    const QRect agentBox = agent->findChild<BubbleMarkdown*>()->parentWidget()->geometry();
    EXPECT_EQ(userBox.right(), user->width() - 1);
    EXPECT_GE(userBox.left(), 24);
    EXPECT_EQ(agentBox.left(), 0);
    EXPECT_LE(agentBox.right(), agent->width() - 1 - 24);
    EXPECT_LT(userBox.width(), user->width() / 2) << "shrunk to its content";
}

// Where the list shows its last message: fully in view and, when the list
// scrolls, at the bottom of the view (no more than the list's padding under
// it).
struct EndOfList {
    bool inView = false;
    int gapBelow = 0;
    int maximum = 0;
    int value = 0;
};

// Maps the last row into viewport coordinates. In a viewport 300 pixels high, a row whose bottom
// is at 287 leaves a gap of 300 - 1 - 287 = 12. An empty list returns the defaults, whose inView
// is false, so it never counts as being at the end.
EndOfList endOfList(ChatPane& pane) {
    QWidget* viewport = pane.list()->viewport();
    QScrollBar* bar = pane.list()->verticalScrollBar();
    const QList<QWidget*> rows = pane.rows();
    if (rows.isEmpty()) return {};
    QWidget* last = rows.last();
    const QRect box(last->mapTo(viewport, QPoint(0, 0)), last->size());
    return {box.top() >= 0 && box.bottom() < viewport->height(), viewport->height() - 1 - box.bottom(), bar->maximum(),
            bar->value()};
}

// A list too short to scroll may leave any room below its last row. One that scrolls must stand at
// its maximum with at most 13 pixels left under the row.
bool atTheEnd(ChatPane& pane) {
    const EndOfList end = endOfList(pane);
    return end.inView && end.value == end.maximum && (end.maximum == 0 || end.gapBelow <= 12 + 1);
}

TEST(ChatPane, OpensAndStaysAtTheEndWithItsLastMessageFullyInView) {
    std::string thirteen;
    for (int i = 1; i <= 13; ++i) thirteen += "- step " + std::to_string(i) + " of the plan\n";
    Json many = Json::array();
    // Even numbers are the user's, so the past ends with an assistant message at 11 and the
    // 13-line answer follows as the thirteenth message.
    for (int i = 0; i < 12; ++i) many.push_back(message(i % 2 ? "assistant" : "user", "a message of the past"));
    many.push_back(message("assistant", thirteen.c_str()));
    const struct {
        const char* name;
        Json history;
    } cases[] = {
        {"a short answer", Json::array({message("user", "hi"), message("assistant", "Hello **there**.")})},
        {"a 13-line answer", Json::array({message("user", "plan it"), message("assistant", thirteen.c_str())})},
        {"a long conversation", many},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChatServer server;
        server.history = {200, dump(c.history)};
        Pane p(server);
        ASSERT_TRUE(p.waitLoaded());
        // The end of loading does not prove that layout and scroll range have settled, so the
        // position is polled. On failure the numbers are read again for the message.
        EXPECT_TRUE(QTest::qWaitFor([&] { return atTheEnd(p.pane); }, kWaitMs))
            << "in view " << endOfList(p.pane).inView << ", gap " << endOfList(p.pane).gapBelow << ", at "
            << endOfList(p.pane).value << " of " << endOfList(p.pane).maximum;

        // An answer that arrives later keeps the list at its end.
        server.turn = turnOf(Json::array({message("assistant", thirteen.c_str())}));
        // The second answer is again 13 lines long, so a list that kept its old scroll position
        // would leave the new last row out of view.
        p.type(QStringLiteral("and then?"));
        QTest::keyClick(p.edit(), Qt::Key_Return);
        ASSERT_TRUE(p.waitIdle());
        EXPECT_TRUE(QTest::qWaitFor([&] { return atTheEnd(p.pane); }, kWaitMs))
            << "in view " << endOfList(p.pane).inView << ", gap " << endOfList(p.pane).gapBelow << ", at "
            << endOfList(p.pane).value << " of " << endOfList(p.pane).maximum;
    }
}

TEST(ChatPane, AFailedLoadShowsItsTextAboveTheComposerAndSendingStillWorks) {
    ChatServer server;
    server.history = {500, "  boom \n", "text/plain"};
    Pane p(server);
    ASSERT_TRUE(p.waitLoaded());
    // The body of the failed reply becomes the error text, with the spaces and line break around
    // it trimmed.
    EXPECT_EQ(p.pane.loadError(), QStringLiteral("boom"));
    EXPECT_TRUE(p.pane.errorStrip()->isVisible());
    EXPECT_EQ(p.pane.errorStrip()->text(), QStringLiteral("boom"));
    EXPECT_TRUE(kinds(p.pane).isEmpty());

    server.turn = turnOf(Json::array({message("assistant", "hi")}));
    p.type(QStringLiteral("hello"));
    QTest::keyClick(p.edit(), Qt::Key_Return);
    // Checked without a wait, so the strip has to go when the turn starts and not when its answer
    // arrives.
    EXPECT_FALSE(p.pane.errorStrip()->isVisible()) << "gone with the next turn";
    ASSERT_TRUE(p.waitIdle());
    EXPECT_EQ(kinds(p.pane), (QStringList{"user:hello", "agent:hi"}));
}

TEST(ChatPane, SendingShowsTheMessageAndThinkingThenAppendsTheAnswer) {
    ChatServer server;
    Pane p(server);
    ASSERT_TRUE(p.waitLoaded());
    server.turn = turnOf(Json::array({message("tool", "Read  a.rs"), message("assistant", "Done.")}));
    // Holds the answer back until release(), which keeps the pane in the middle of its turn for
    // the checks below.
    server.turn.hold = true;
    p.edit()->setPlainText(QStringLiteral("  fix it  "));
    QTest::keyClick(p.edit(), Qt::Key_Return);

    // No wait here: Enter itself has to start the turn, clear the field and show both rows before
    // the key click returns.
    EXPECT_TRUE(p.pane.isSending());
    EXPECT_TRUE(p.edit()->toPlainText().isEmpty());
    EXPECT_EQ(kinds(p.pane), (QStringList{"user:fix it", "thinking"}));
    EXPECT_EQ(p.pane.thinking()->findChild<QLabel*>()->text(), QStringLiteral("考え中…"));
    EXPECT_FALSE(p.pane.composer()->sendButton()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.http.requests().size() == 2; }, kWaitMs));
    const Request& post = server.http.last();
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.target, "/chat");
    EXPECT_EQ(post.header("content-type"), "application/json");
    // Compared byte for byte, with session_id first. The text was typed with two spaces on each
    // side and goes out trimmed.
    EXPECT_EQ(post.body, dump({{"session_id", kSession.toStdString()}, {"text", "fix it"}}));

    // Enter during the turn does nothing; the typed text stays.
    p.type(QStringLiteral("next"));
    QTest::keyClick(p.edit(), Qt::Key_Return);
    // The answer is still held, so neither Enter nor the button may start a second turn; the
    // request count stays at 2.
    QTest::mouseClick(p.pane.composer()->sendButton(), Qt::LeftButton);
    EXPECT_EQ(p.edit()->toPlainText(), QStringLiteral("next"));
    EXPECT_EQ(server.http.requests().size(), 2);

    p.pane.composer()->sendButton()->setFocus();
    // Index 1 is the POST; the GET for the history was request 0.
    ASSERT_TRUE(server.http.release(1));
    ASSERT_TRUE(p.waitIdle());
    EXPECT_EQ(kinds(p.pane), (QStringList{"user:fix it", "tool", "agent:Done."}));
    EXPECT_TRUE(p.pane.composer()->sendButton()->isEnabled());
    EXPECT_TRUE(p.edit()->hasFocus());
    EXPECT_EQ(p.edit()->toPlainText(), QStringLiteral("next"));

    // Only spaces: nothing is sent and the spaces stay.
    p.edit()->setPlainText(QStringLiteral("   "));
    QTest::keyClick(p.edit(), Qt::Key_Return);
    EXPECT_EQ(p.edit()->toPlainText(), QStringLiteral("   "));
    EXPECT_FALSE(p.pane.isSending());
    EXPECT_EQ(server.http.requests().size(), 2);

    // The send button sends too.
    p.edit()->setPlainText(QStringLiteral("again"));
    // The handler copies turn for each request, so without this the third request would be held
    // too and waitIdle() would time out.
    server.turn.hold = false;
    QTest::mouseClick(p.pane.composer()->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.http.requests().size() == 3; }, kWaitMs));
    ASSERT_TRUE(p.waitIdle());
}

TEST(ChatPane, AFailedTurnEndsInAnErrorBubbleUnderTheUsersMessage) {
    ChatServer server;
    Pane p(server);
    ASSERT_TRUE(p.waitLoaded());
    // An HTTP failure has no messages to show, so the pane makes the error bubble from the reply's
    // body, trimmed.
    server.turn = {404, "No such session\n", "text/plain"};
    p.type(QStringLiteral("hello"));
    QTest::keyClick(p.edit(), Qt::Key_Return);
    ASSERT_TRUE(p.waitIdle());
    EXPECT_EQ(kinds(p.pane), (QStringList{"user:hello", "error:No such session"}));

    // The server reports the agent's own failure as a message.
    server.turn = turnOf(Json::array({message("error", "Not logged in", "raw text")}));
    p.type(QStringLiteral("again"));
    QTest::keyClick(p.edit(), Qt::Key_Return);
    ASSERT_TRUE(p.waitIdle());
    // The first two rows belong to the failed turn before. This time the reply is a 200 whose
    // message has the role error, and it ends in the same kind of bubble.
    EXPECT_EQ(kinds(p.pane).mid(2), (QStringList{"user:again", "error:Not logged in"}));
    QLabel* text = p.pane.rows().last()->findChildren<QLabel*>().last();
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(text->font().pixelSize(), 12);

    // A server that is gone: the transport's text.
    auto gone = std::make_unique<ChatServer>();
    Pane lost(*gone);
    ASSERT_TRUE(lost.waitLoaded());
    // The history is already loaded and the pane has its own connection object, so only the next
    // POST meets the missing server.
    gone.reset();
    lost.type(QStringLiteral("anyone?"));
    QTest::keyClick(lost.edit(), Qt::Key_Return);
    ASSERT_TRUE(lost.waitIdle());
    const QStringList rows = kinds(lost.pane);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], QStringLiteral("user:anyone?"));
    // The wording comes from the network layer and can vary, so the test asks for the six
    // characters of "error:" and at least one more.
    EXPECT_TRUE(rows[1].startsWith(QStringLiteral("error:")) && rows[1].size() > 6) << rows[1].toStdString();
}

// A turn that ran but could not be saved: its answer, then the server's
// word that a restart loses it, as an error under it.
TEST(ChatPane, ATurnTheServerCouldNotSaveShowsWhyUnderItsAnswer) {
    ChatServer server;
    Pane p(server);
    ASSERT_TRUE(p.waitLoaded());
    // Built by hand because turnOf() has no save_error. The reply is still a 200, and its messages
    // must come before the error.
    Json reply = {{"messages", Json::array({message("assistant", "done")})},
                  {"agent_session_id", nullptr},
                  {"save_error", "This chat could not be saved: No space left on device (os error 28)"}};
    server.turn = {200, dump(reply)};
    p.type(QStringLiteral("hello"));
    QTest::keyClick(p.edit(), Qt::Key_Return);
    ASSERT_TRUE(p.waitIdle());
    EXPECT_EQ(kinds(p.pane),
              (QStringList{"user:hello", "agent:done",
                           "error:This chat could not be saved: No space left on device (os error 28)"}));
}

TEST(ChatPane, ToolLinesFoldTheirDetail) {
    ChatServer server;
    QStringList longDetail;
    for (int i = 0; i < 200; ++i) longDetail << QStringLiteral("output line %1").arg(i);
    const std::string detail = longDetail.join(QLatin1Char('\n')).toStdString();
    const std::string label(400, 'x');
    // Three inputs: a detail of nothing but white space, no detail at all, and 200 lines under a
    // label of 400 characters without a space.
    server.history = {200, dump(Json::array({message("tool", "Bash  true", "   \n "), message("tool", "Bash  true"),
                                             {{"role", "tool"}, {"text", label}, {"detail", detail}}}))};
    Pane p(server);
    ASSERT_TRUE(p.waitLoaded());
    ASSERT_EQ(kinds(p.pane), (QStringList{"tool", "tool", "tool"}));
    // The cast is unchecked; it relies on the assertion above, which stops the test unless all
    // three rows are tool bubbles.
    auto tool = [&](int i) { return static_cast<ToolBubble*>(p.pane.rows()[i]); };

    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(tool(i)->hasDetails()) << "a blank detail is none";
        EXPECT_EQ(tool(i)->detail(), nullptr);
        QTest::mouseClick(tool(i)->line(), Qt::LeftButton);
        EXPECT_FALSE(tool(i)->isExpanded());
        EXPECT_EQ(tool(i)->shownLines(), QStringList{"Bash  true"});
    }

    ToolBubble* long_ = tool(2);
    EXPECT_TRUE(long_->hasDetails());
    // Folded, the long label takes two lines and is cut with an ellipsis. Unfolded, the line count
    // grows to 3.
    EXPECT_EQ(long_->shownLines().size(), 2);
    EXPECT_TRUE(long_->shownLines().last().endsWith(QStringLiteral("…")));
    EXPECT_FALSE(long_->detail()->isVisible());
    QTest::mouseClick(long_->line(), Qt::LeftButton);
    EXPECT_TRUE(long_->isExpanded());
    ASSERT_TRUE(QTest::qWaitFor([&] { return long_->detail()->isVisible(); }, kWaitMs));
    EXPECT_EQ(long_->shownLines().size(), 3);
    EXPECT_EQ(long_->detail()->toPlainText().toStdString(), detail);
    // The 200 lines need more room than kMaxDetailHeight, so the box stops at that height. It is
    // polled, since the layout may settle after the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return long_->detail()->height() == ToolBubble::kMaxDetailHeight; }, kWaitMs));
    EXPECT_GT(long_->detail()->verticalScrollBar()->maximum(), 0) << "the rest scrolls inside the box";
    EXPECT_TRUE(long_->detail()->isReadOnly());
    QTest::mouseClick(long_->line(), Qt::LeftButton);
    EXPECT_FALSE(long_->isExpanded());
    EXPECT_FALSE(long_->detail()->isVisible());

    // The icon: a wrench without details, chevrons with.
    const QImage wrench = tool(0)->line()->grab().toImage().copy(0, 0, 14, 18);
    const QImage collapsed = long_->line()->grab().toImage().copy(0, 0, 14, 18);
    // The bubble was folded again above, so this click unfolds it for the third image.
    QTest::mouseClick(long_->line(), Qt::LeftButton);
    const QImage expanded = long_->line()->grab().toImage().copy(0, 0, 14, 18);
    EXPECT_NE(wrench, collapsed);
    EXPECT_NE(collapsed, expanded);
}

TEST(ChatPane, ACodexSessionShowsTheSeparateConversationNote) {
    const char* ja = "Codex は 1 つの会話を同時に 2 か所から開けません。このチャットは、端末で動いている Codex とは別の会話として進みます。";
    const char* en = "Codex cannot have the same conversation open in two places at once. This chat continues as a "
                     "separate conversation from the Codex running in the terminal.";
    for (Language language : {Language::Ja, Language::En}) {
        // Set before the pane is made, so that its note is built in this language.
        l10n::rememberLanguage(language);
        ChatServer server;
        Pane codex(server, QStringLiteral("codex"));
        ASSERT_NE(codex.pane.note(), nullptr);
        EXPECT_TRUE(codex.pane.note()->isVisible());
        QStringList texts;
        // Looks through all labels of the note, so the check does not depend on which of them
        // holds the sentence.
        for (QLabel* label : codex.pane.note()->findChildren<QLabel*>()) texts << label->text();
        EXPECT_TRUE(texts.contains(QString::fromUtf8(language == Language::Ja ? ja : en)));
        Pane gemini(server, QStringLiteral("gemini"));
        // Together with the Claude Code check in the history test, this shows that other agents
        // get no note.
        EXPECT_EQ(gemini.pane.note(), nullptr);
    }
    l10n::rememberLanguage(Language::Ja);
}

// The agent's Markdown is untrusted: its images are not fetched and its
// HTML stays text.
TEST(ChatPane, AnAnswersImagesAreNotFetched) {
    ChatServer server;
    // The image address points at the fake server itself, so fetching it would show up as a second
    // request.
    const std::string answer = "Look: ![chart](" + server.http.baseUrl().toStdString() + "/chart.png) <b>x</b>";
    server.history = {200, dump(Json::array({message("assistant", answer.c_str())}))};
    Pane p(server);
    ASSERT_TRUE(p.waitLoaded());
    // Painting the pane and then running pending events gives an image load the chance to start
    // before the requests are counted.
    p.pane.grab();
    QCoreApplication::processEvents();
    // The image leaves its alternative text "chart" behind, and the HTML tags appear as typed
    // characters.
    EXPECT_EQ(kinds(p.pane), QStringList{"agent:Look: chart <b>x</b>"});
    EXPECT_EQ(server.http.requests().size(), 1);
}

}  // namespace
}  // namespace vk::screens
