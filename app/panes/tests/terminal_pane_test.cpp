// The raw pane against a WebSocket server in the test process that speaks
// the server's protocol as the test scripts it: what the pane sends (its
// create or attach, resizes, keys, the answers to the program's queries)
// is recorded byte for byte.

#include <gtest/gtest.h>

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtGui/QDropEvent>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <tuple>

#include "grid/grid_view.h"
#include "l10n/app_localizations.h"
#include "net/server_client.h"
#include "net/tests/ws_test_support.h"
#include "panes/buffer_text.h"
#include "panes/build_terminal_pane.h"
#include "panes/feed_pacer.h"
#include "panes/grid_terminal_pane.h"
#include "panes/pane_header.h"
#include "panes/terminal_drop_target.h"
#include "panes/terminal_pane.h"
#include "panes/terminal_search_bar.h"
#include "panes/tests/pane_connection.h"
#include "panes/tests/raw_screen_text.h"
#include "terminal/core/buffer.h"
#include "terminal/core/buffer_line.h"
#include "terminal/core/terminal.h"
#include "terminal/view/terminal_controller.h"
#include "terminal/view/terminal_view.h"
#include "theme/app_palette.h"
#include "theme/app_theme.h"
#include "widgets/shown_text.h"
#include "widgets/status_chip.h"
#include "widgets/ui_theme.h"

// Records the web addresses the pane hands to the desktop's opener.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

namespace vk::panes {
namespace {

using test::screenText;
using test::trimEnd;
using net::test::FakeWsServer;
using net::test::Json;
using net::test::kWaitMs;
using terminal::CellOffset;

QByteArray concat(const QList<QByteArray>& parts) {
    QByteArray out;
    for (const QByteArray& p : parts) out += p;
    return out;
}

class RawPane : public ::testing::Test {
protected:
    void SetUp() override {
        l10n::rememberLanguage(l10n::Language::En);
        QGuiApplication::clipboard()->clear();
    }

    PaneConfig config() {
        PaneConfig c;
        c.connection =
            test::serverAt(QStringLiteral("http://127.0.0.1:%1").arg(server.port()), QStringLiteral("secret"));
        c.look.fontFamily = QStringLiteral("DejaVu Sans Mono");
        c.onOpenFile = [this](const QString& path) { openedFiles << path; };
        return c;
    }
    std::unique_ptr<TerminalPane> makePane(PaneConfig c, QSize size = QSize(640, 420)) {
        auto pane = std::make_unique<TerminalPane>(std::move(c));
        QObject::connect(pane.get(), &TerminalPaneBase::sessionChanged, pane.get(),
                         [this](const QString& id) { sessions << id; });
        pane->resize(size);
        pane->show();
        return pane;
    }
    // The first connection: welcomed, its first message (create or attach)
    // taken, nothing answered yet.
    FakeWsServer::Peer& connection(qsizetype n = 1) {
        EXPECT_TRUE(server.waitForPeers(n));
        FakeWsServer::Peer& peer = server.peer(n - 1);
        peer.welcome();
        EXPECT_TRUE(peer.waitForTexts(1));
        return peer;
    }
    // A pane attached to a new session "S1".
    std::unique_ptr<TerminalPane> attachedPane(PaneConfig c) {
        auto pane = makePane(std::move(c));
        FakeWsServer::Peer& peer = connection();
        EXPECT_EQ(peer.lastJson()["type"], "create");
        peer.attached("S1", 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pane->connectionState() == net::ConnState::Attached; }, kWaitMs));
        return pane;
    }
    bool waitScreen(const TerminalPane& pane, const std::string& text, int limitMs = kWaitMs) {
        return QTest::qWaitFor([&] { return screenText(pane).find(text) != std::string::npos; }, limitMs);
    }
    // What the pane sent as input since the last call, once everything it
    // sent before the round trip has arrived.
    QByteArray takeInput(FakeWsServer::Peer& peer) {
        EXPECT_TRUE(peer.sync());
        QByteArray out = concat(peer.binaries);
        peer.binaries.clear();
        return out;
    }
    QPointF cellPoint(const TerminalPane& pane, CellOffset cell) {
        const terminal::view::TerminalView* v = pane.view();
        const double y = v->padding() + cell.y * v->lineHeight() - v->scrollOffset() + v->lineHeight() / 2;
        return {v->padding() + (cell.x + 0.5) * v->cellSize().width(), y};
    }
    int screenLine(const TerminalPane& pane, int row) { return pane.terminal()->buffer().scrollBack() + row; }

    FakeWsServer server;
    QStringList sessions;
    QStringList openedFiles;
};

TEST_F(RawPane, AnswersEachQueryOnceInTheOrderAsked) {
    auto pane = makePane(config());
    FakeWsServer::Peer& peer = connection();
    // A new session's first output is the program starting: it is answered.
    const QByteArray first = "abc\x1b[6n";
    peer.attached("S1", first.size(), first.size());
    peer.binary(first);
    peer.binary("\x1b[?u\x1b[cM1");
    ASSERT_TRUE(waitScreen(*pane, "abcM1"));
    // The cursor report names the cell after "abc"; the keyboard-protocol
    // answer comes before the device attributes asked after it.
    EXPECT_EQ(takeInput(peer), QByteArray("\x1b[1;4R\x1b[?0u\x1b[?1;2c"));

    // Queries cut between messages, and a query with text after it.
    peer.binary("\x1b[");
    peer.binary("?u\x1b");
    peer.binary("[6");
    peer.binary("nx\x1b[c");
    peer.binary("M2");
    ASSERT_TRUE(waitScreen(*pane, "abcM1xM2"));
    EXPECT_EQ(takeInput(peer), QByteArray("\x1b[?0u\x1b[1;6R\x1b[?1;2c"));
    EXPECT_EQ(sessions, QStringList{QStringLiteral("S1")});
}

TEST_F(RawPane, OutputReplayedOnAnAttachIsDrawnButNeverAnswered) {
    PaneConfig c = config();
    c.sessionId = QStringLiteral("S9");
    auto pane = makePane(std::move(c));
    FakeWsServer::Peer& peer = connection();
    const Json attach = peer.lastJson();
    EXPECT_EQ(attach["type"], "attach");
    EXPECT_EQ(attach["session_id"], "S9");
    EXPECT_EQ(attach["since_seq"], 0);
    const QByteArray replay = "old\x1b[6n\x1b[c\x1b[?u\x1b]52;c;aGVsbG8=\x07";
    peer.attached("S9", replay.size(), replay.size());
    peer.binary(replay);
    peer.binary("\x1b[cLIVE");
    ASSERT_TRUE(waitScreen(*pane, "oldLIVE"));
    EXPECT_EQ(takeInput(peer), QByteArray("\x1b[?1;2c")) << "only the live query is answered";
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty()) << "no clipboard load from the past";
}

TEST_F(RawPane, WaitsForARealSizeAndSendsOneResizeAfterABurst) {
    // Narrower than its padding: the view has no column yet. (Inside a
    // window, which would not be made that narrow.)
    QWidget window;
    window.resize(800, 500);
    window.show();
    auto pane = std::make_unique<TerminalPane>(config(), &window);
    pane->setGeometry(0, 0, 12, 420);
    pane->show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane->started());
    EXPECT_EQ(pane->connectionState(), net::ConnState::Disconnected);
    EXPECT_EQ(server.count(), 0);

    pane->resize(640, 420);
    FakeWsServer::Peer& peer = connection();
    EXPECT_GT(pane->view()->sizeInCells()->columns, 20);
    const std::optional<terminal::view::TerminalSize> size = pane->view()->sizeInCells();
    ASSERT_TRUE(size);
    const Json create = peer.lastJson();
    EXPECT_EQ(create["type"], "create");
    EXPECT_EQ(create["cols"], size->columns);
    EXPECT_EQ(create["rows"], size->rows);
    peer.attached("S1", 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->connectionState() == net::ConnState::Attached; }, kWaitMs));
    // The fake reports the session at 80 x 24: the pane sizes it back.
    ASSERT_TRUE(peer.sync());
    ASSERT_EQ(peer.lastJson()["type"], "resize");
    EXPECT_EQ(peer.lastJson()["cols"], size->columns);
    peer.texts.clear();

    const auto resizeTimerRunning = [&] {
        for (const QTimer* t : pane->findChildren<QTimer*>())
            if (t->interval() == TerminalPane::kResizeDebounceMs && t->isActive()) return true;
        return false;
    };
    // A burst of sizes: one resize, with the last one. The sizes reach the
    // pane as they are set; the event loop is not run in between, so a slow
    // machine cannot let the delay run out in the middle of the burst.
    for (const int width : {600, 560, 520, 700}) pane->resize(width, 420);
    const std::optional<terminal::view::TerminalSize> last = pane->view()->sizeInCells();
    ASSERT_TRUE(peer.waitForTexts(1));
    ASSERT_TRUE(peer.sync());
    ASSERT_EQ(peer.texts.size(), 1);
    EXPECT_EQ(peer.lastJson()["type"], "resize");
    EXPECT_EQ(peer.lastJson()["cols"], last->columns);
    EXPECT_EQ(peer.lastJson()["rows"], last->rows);

    // A burst that ends at the size last sent sends nothing.
    pane->resize(500, 300);
    EXPECT_TRUE(resizeTimerRunning());
    pane->resize(700, 420);
    EXPECT_FALSE(resizeTimerRunning());
    ASSERT_TRUE(peer.sync());
    EXPECT_EQ(peer.texts.size(), 1);
}

TEST_F(RawPane, AnInactivePaneStartsWhenItBecomesActiveAndTakesTheFocus) {
    PaneConfig c = config();
    c.isActive = false;
    auto pane = makePane(std::move(c));
    QApplication::setActiveWindow(pane.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(pane.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->view()->sizeInCells().has_value(); }, kWaitMs));
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane->started());
    EXPECT_EQ(server.count(), 0);

    pane->setActive(true);
    FakeWsServer::Peer& peer = connection();
    EXPECT_EQ(peer.lastJson()["type"], "create");
    EXPECT_TRUE(pane->started());
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane->view()->hasFocus(); }, kWaitMs));
}

TEST_F(RawPane, ACutReplayRebuildsTheScreenInAFreshEmulator) {
    auto pane = attachedPane(config());
    FakeWsServer::Peer& peer = server.peer(0);
    peer.binary("first screen\r\nsecond line\r\n");
    ASSERT_TRUE(waitScreen(*pane, "second line"));
    terminal::Buffer& buffer = pane->terminal()->buffer();
    pane->controller()->setSelection(buffer.createAnchor(0, screenLine(*pane, 0)),
                                     buffer.createAnchor(5, screenLine(*pane, 1)));
    pane->runSearch(QStringLiteral("first"));
    ASSERT_EQ(pane->hits().size(), 1u);
    const terminal::Terminal* before = pane->terminal().get();

    peer.json({{"type", "attached"}, {"session_id", "S1"}, {"cols", 80}, {"rows", 24}, {"seq", 5000},
               {"truncated", true}, {"replay_bytes", 8}, {"status", "running"}, {"mode", "raw"}});
    peer.binary("replayed");
    ASSERT_TRUE(waitScreen(*pane, "replayed"));
    EXPECT_NE(pane->terminal().get(), before);
    EXPECT_EQ(screenText(*pane).find("first"), std::string::npos);
    EXPECT_EQ(pane->statusText(), QStringLiteral("Rebuilt the screen because the history was cut off"));
    EXPECT_FALSE(pane->selectedText());
    EXPECT_TRUE(pane->hits().empty());
    EXPECT_EQ(pane->currentHit(), -1);
    EXPECT_EQ(sessions, (QStringList{QStringLiteral("S1"), QStringLiteral("S1")}));
    // The fresh emulator has the view's size, and the session too.
    EXPECT_EQ(pane->terminal()->viewWidth(), pane->view()->sizeInCells()->columns);
}

TEST_F(RawPane, ALostSessionIsCreatedAgainWithTheSameParameters) {
    PaneConfig c = config();
    c.sessionId = QStringLiteral("gone");
    c.cmd = QStringList{QStringLiteral("vim"), QStringLiteral("notes.txt")};
    c.cwd = QStringLiteral("/work/project");
    c.name = QStringLiteral("editor");
    c.accountId = QStringLiteral("acct-1");
    auto pane = makePane(std::move(c));
    FakeWsServer::Peer& peer = connection();
    EXPECT_EQ(peer.lastJson()["type"], "attach");
    const int columns = pane->view()->sizeInCells()->columns;
    const int rows = pane->view()->sizeInCells()->rows;
    peer.error("unknown_session", "no such session");
    ASSERT_TRUE(peer.waitForTexts(2));
    const Json create = peer.lastJson();
    EXPECT_EQ(create.dump(), Json({{"type", "create"},
                                   {"account_id", "acct-1"},
                                   {"cols", columns},
                                   {"rows", rows},
                                   {"cwd", "/work/project"},
                                   {"cmd", {"vim", "notes.txt"}},
                                   {"name", "editor"}})
                                 .dump());
    EXPECT_EQ(pane->statusText(), QStringLiteral("The server restarted. Recreating the session"));
    EXPECT_FALSE(pane->sessionId());
    peer.attached("fresh", 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->sessionId() == QStringLiteral("fresh"); }, kWaitMs));
    EXPECT_EQ(sessions, QStringList{QStringLiteral("fresh")});
    EXPECT_EQ(pane->statusText(), QStringLiteral("The server restarted. Recreating the session"));
}

// A notice goes once a later event shows that it no longer holds: a cut
// replay's with the first output after the replay, an exit's with the
// session's next attach (the program restored, running again).
TEST_F(RawPane, NoticesGoOnceTheirCauseIsGone) {
    auto pane = attachedPane(config());
    FakeWsServer::Peer& peer = server.peer(0);
    const QString rebuilt = QStringLiteral("Rebuilt the screen because the history was cut off");
    peer.json({{"type", "attached"},
               {"session_id", "S1"},
               {"cols", 80},
               {"rows", 24},
               {"seq", 5000},
               {"truncated", true},
               {"replay_bytes", 8},
               {"status", "running"},
               {"mode", "raw"}});
    peer.binary("replayed");
    ASSERT_TRUE(waitScreen(*pane, "replayed"));
    EXPECT_EQ(pane->statusText(), rebuilt);
    peer.binary("\r\nlive");
    ASSERT_TRUE(waitScreen(*pane, "live"));
    EXPECT_EQ(pane->statusText(), QString());
    EXPECT_EQ(pane->header()->status(), QString());

    peer.json({{"type", "exit"}, {"code", 1}});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return pane->statusText() == QStringLiteral("Process exited (code 1)"); }, kWaitMs));
    peer.attached("S1", 5006);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->statusText().isEmpty(); }, kWaitMs))
        << pane->statusText().toStdString();
    EXPECT_EQ(pane->header()->status(), QString());
}

TEST_F(RawPane, ExitErrorAndNoticeTextsInBothLanguages) {
    struct Case {
        l10n::Language language;
        Json message;
        const char* status;
    };
    const Case cases[] = {
        {l10n::Language::En, {{"type", "exit"}, {"code", 3}}, "Process exited (code 3)"},
        {l10n::Language::En, {{"type", "exit"}, {"signal", "SIGKILL"}}, "Process exited (SIGKILL)"},
        {l10n::Language::En, {{"type", "exit"}}, "Process exited (unknown)"},
        {l10n::Language::Ja, {{"type", "exit"}, {"code", 0}}, "プロセス終了（code 0）"},
        {l10n::Language::Ja, {{"type", "exit"}}, "プロセス終了（不明）"},
        {l10n::Language::En, {{"type", "error"}, {"code", "bad_request"}, {"message", "no"}}, "Error: no"},
        {l10n::Language::Ja, {{"type", "error"}, {"code", "bad_request"}, {"message", "だめ"}}, "エラー: だめ"},
        // A notice is the server's own words, in the language the pane asked it for.
        {l10n::Language::En,
         {{"type", "notice"}, {"code", "session_unsaved"}, {"message", "Not recorded: Read-only file system"}},
         "Not recorded: Read-only file system"},
    };
    auto pane = attachedPane(config());
    FakeWsServer::Peer& peer = server.peer(0);
    for (const Case& k : cases) {
        l10n::rememberLanguage(k.language);
        peer.json(k.message);
        const QString want = QString::fromUtf8(k.status);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pane->statusText() == want; }, kWaitMs))
            << pane->statusText().toStdString() << " for " << k.message.dump();
        EXPECT_EQ(pane->header()->status(), want);
    }
    // The screen and the connection stay after an exit.
    EXPECT_EQ(pane->connectionState(), net::ConnState::Attached);
}

TEST_F(RawPane, AServersErrorIsShownCutAndInTheOrderItWasWritten) {
    auto pane = attachedPane(config());
    FakeWsServer::Peer& peer = server.peer(0);
    struct Case {
        std::string message;
        std::function<bool(const QString&)> fits;
    };
    const Case cases[] = {
        // Far longer than a header: kept short, so eliding it is cheap.
        {std::string(std::size_t(5) << 20, 'x'),
         [](const QString& s) {
             return s.startsWith(QStringLiteral("Error: xxx")) && s.size() <= widgets::kShownTextLimit &&
                    s.endsWith(QChar(0x2026));
         }},
        // An override would make it read "exe.live".
        {"\u202eevil.exe\u202c", [](const QString& s) { return s == QStringLiteral("Error: evil.exe"); }},
    };
    for (const Case& k : cases) {
        peer.json({{"type", "error"}, {"code", "bad_request"}, {"message", k.message}});
        ASSERT_TRUE(QTest::qWaitFor([&] { return k.fits(pane->header()->status()); }, kWaitMs))
            << pane->header()->status().left(40).toStdString();
        const QString shown = pane->header()->shownStatus();
        EXPECT_FALSE(shown.isEmpty());
        EXPECT_LE(shown.size(), pane->header()->status().size());
    }
}

TEST_F(RawPane, ASessionLostOverAndOverIsMadeAnewAFewTimesThenTheHeaderSaysSoUntilOneAttaches) {
    auto pane = attachedPane(config());
    FakeWsServer::Peer& peer = server.peer(0);
    for (int i = 0; i < 200; ++i) peer.error("unknown_session", "gone");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return pane->statusText() == QStringLiteral("The session could not be recreated. Open the pane again"); },
        kWaitMs));
    ASSERT_TRUE(peer.sync());
    const qsizetype creates = peer.texts.filter(QStringLiteral("\"create\"")).size();
    // The first create, then at most one for each loss it may make anew.
    EXPECT_GE(creates, 2);
    EXPECT_LE(creates, 1 + net::ServerClient::kMaxRecreates);

    // A late answer to a create attaches a session after all: the pane works,
    // and its header no longer says otherwise.
    peer.attached("late", 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->connectionState() == net::ConnState::Attached; }, kWaitMs));
    peer.binary("working again\r\n");
    ASSERT_TRUE(waitScreen(*pane, "working again"));
    EXPECT_EQ(pane->statusText(), QString());
    EXPECT_EQ(pane->header()->shownStatus(), QString());
}

TEST_F(RawPane, TheClipboardSequenceLoadsTheClipboard) {
    auto pane = attachedPane(config());
    FakeWsServer::Peer& peer = server.peer(0);
    const QString text = QStringLiteral("コピー of text");
    peer.binary("\x1b]52;c;" + text.toUtf8().toBase64() + "\x07M1");
    ASSERT_TRUE(waitScreen(*pane, "M1"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    // A query, bad Base64 and an empty load change nothing; none is answered.
    peer.binary("\x1b]52;c;?\x07\x1b]52;c;@@not base64@@\x07\x1b]52;c;\x1b\\M2");
    ASSERT_TRUE(waitScreen(*pane, "M1M2"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    EXPECT_TRUE(takeInput(peer).isEmpty());
}

TEST_F(RawPane, CopiesTheSelectionWithWrappedLinesJoined) {
    auto pane = attachedPane(config());
    FakeWsServer::Peer& peer = server.peer(0);
    const int columns = pane->terminal()->viewWidth();
    // A first line of one and a half widths, soft-wrapped.
    const std::string longLine = std::string(static_cast<std::size_t>(columns), 'a') + "bbb";
    peer.binary(QByteArray::fromStdString(longLine + "\r\nend  \r\n"));
    ASSERT_TRUE(waitScreen(*pane, "end"));

    QTest::keyClick(pane->view(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(pane->toastText(), QStringLiteral("Nothing is selected"));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());

    terminal::Buffer& buffer = pane->terminal()->buffer();
    const int top = screenLine(*pane, 0);
    // Dragged from the bottom up: the same text as top down.
    pane->controller()->setSelection(buffer.createAnchor(3, top + 2), buffer.createAnchor(columns - 2, top));
    QTest::keyClick(pane->view(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    const QString want = QStringLiteral("aabbb\nend");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), want);
    EXPECT_EQ(pane->toastText(), QStringLiteral("Copied 9 characters"));
    pane->controller()->setSelection(buffer.createAnchor(columns - 2, top), buffer.createAnchor(3, top + 2));
    EXPECT_EQ(pane->selectedText(), want);
    EXPECT_TRUE(takeInput(peer).isEmpty()) << "copying sends nothing to the program";

    l10n::rememberLanguage(l10n::Language::Ja);
    pane->copySelection();
    EXPECT_EQ(pane->toastText(), QStringLiteral("9 文字をコピーしました"));
}

// The copy message leaves the cursor's line in sight, where the prompt and
// what is being typed are: at the bottom as a rule, at the top when the
// cursor is at the bottom of a full screen.
TEST_F(RawPane, TheCopyMessageLeavesThePromptLineInSight) {
    auto pane = attachedPane(config());
    FakeWsServer::Peer& peer = server.peer(0);
    auto* toast = pane->findChild<QLabel*>(QStringLiteral("toast"));
    ASSERT_NE(toast, nullptr);
    struct Case {
        const char* name;
        int lines;  // printed before the next prompt
        bool atTop;
    };
    for (const Case c : {Case{"fresh screen", 0, false}, Case{"full screen", 60, true}}) {
        SCOPED_TRACE(c.name);
        QByteArray out;
        for (int i = 0; i < c.lines; ++i) out += "line " + QByteArray::number(i) + "\r\n";
        const QByteArray prompt = "$ " + QByteArray(c.name);
        peer.binary(out + prompt);
        ASSERT_TRUE(waitScreen(*pane, prompt.toStdString()));
        terminal::Buffer& buffer = pane->terminal()->buffer();
        const int top = screenLine(*pane, 0);
        pane->controller()->setSelection(buffer.createAnchor(0, top), buffer.createAnchor(1, top));
        QTest::keyClick(pane->view(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(pane->toastText().startsWith(QStringLiteral("Copied"))) << pane->toastText().toStdString();
        const QRect cursor = pane->view()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const QRect line(0, pane->view()->mapTo(pane.get(), cursor.topLeft()).y(), pane->width(), cursor.height());
        const QRect shown = toast->geometry();
        EXPECT_FALSE(shown.intersects(line))
            << "toast at " << shown.y() << "+" << shown.height() << ", cursor line at " << line.y();
        EXPECT_EQ(shown.center().y() < pane->height() / 2, c.atTop);
        // Never over the header.
        EXPECT_GE(shown.top(), pane->view()->mapTo(pane.get(), QPoint(0, 0)).y());
    }
}

TEST_F(RawPane, PastesAndDropsCannotLeaveBracketedPaste) {
    auto pane = attachedPane(config());
    FakeWsServer::Peer& peer = server.peer(0);
    peer.binary("\x1b[?2004hM1");
    ASSERT_TRUE(waitScreen(*pane, "M1"));
    QGuiApplication::clipboard()->setText(QStringLiteral("a\x1b[201~b\x07" "c\td\r\ne\x9b" "f"));
    QTest::keyClick(pane->view(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(takeInput(peer), QByteArray("\x1b[200~a[201~bc\td\r\nef\x1b[201~"));

    // Dropped files: quoted paths and a space, pasted the same way.
    ASSERT_TRUE(pane->dropTarget()->dropEnabled());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a b")), QUrl::fromLocalFile(QStringLiteral("/x'y"))});
    QDragEnterEvent enter(QPoint(30, 30), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane->dropTarget(), &enter);
    EXPECT_TRUE(pane->dropTarget()->dragging());
    QDropEvent drop(QPointF(30, 30), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane->dropTarget(), &drop);
    EXPECT_EQ(takeInput(peer), QByteArray("\x1b[200~'/tmp/a b' '/x'\\''y' \x1b[201~"));

    // Without bracketed paste the cleaned text goes alone; while the
    // connection is down nothing can be dropped.
    peer.binary("\x1b[?2004lM2");
    ASSERT_TRUE(waitScreen(*pane, "M1M2"));
    pane->pasteText(QStringLiteral("ls\x1b[A\n"));
    EXPECT_EQ(takeInput(peer), QByteArray("ls[A\n"));
    peer.socket->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->connectionState() != net::ConnState::Attached; }, kWaitMs));
    EXPECT_FALSE(pane->dropTarget()->dropEnabled());
}

TEST_F(RawPane, CtrlClickOpensWebLinksOnTheDesktopAndPathsThroughTheScreens) {
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    auto pane = attachedPane(config());
    FakeWsServer::Peer& peer = server.peer(0);
    const int columns = pane->terminal()->viewWidth();
    // Line 0: a path with line and column; line 1: a web link in
    // parentheses; lines 2-3: a path that wraps onto the next line.
    const std::string wrapped = "/srv/" + std::string(static_cast<std::size_t>(columns), 'd') + "/x.log";
    peer.binary(QByteArray::fromStdString("err src/main.cpp:12:3 here\r\n(see https://example.com/x) ok\r\n" +
                                          wrapped + "\r\n"));
    ASSERT_TRUE(waitScreen(*pane, "x.log"));
    const int top = screenLine(*pane, 0);

    // A plain click selects and goes to the program; it opens nothing.
    QTest::mouseClick(pane->view(), Qt::LeftButton, Qt::NoModifier, cellPoint(*pane, {6, top}).toPoint());
    EXPECT_TRUE(openedFiles.isEmpty());
    QTest::mouseClick(pane->view(), Qt::LeftButton, Qt::ControlModifier, cellPoint(*pane, {6, top}).toPoint());
    EXPECT_EQ(openedFiles, QStringList{QStringLiteral("src/main.cpp")});
    QTest::mouseClick(pane->view(), Qt::LeftButton, Qt::ControlModifier, cellPoint(*pane, {12, top + 1}).toPoint());
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(recorder.opened.front(), QUrl(QStringLiteral("https://example.com/x")));
    QTest::mouseClick(pane->view(), Qt::LeftButton, Qt::ControlModifier, cellPoint(*pane, {2, top + 3}).toPoint());
    EXPECT_EQ(openedFiles.size(), 2);
    EXPECT_EQ(openedFiles.back(), QString::fromStdString(wrapped));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_TRUE(takeInput(peer).isEmpty());
}

TEST_F(RawPane, APathLinkWithoutTheScreensIsNotOpenedHere) {
    PaneConfig c = config();
    c.onOpenFile = nullptr;
    auto pane = attachedPane(std::move(c));
    pane->openLink(QStringLiteral("/etc/passwd"));
    EXPECT_EQ(pane->toastText(), QStringLiteral("Could not open: /etc/passwd"));
}

TEST_F(RawPane, SearchHitsKeepTheirLinesWhenTheScrollbackDropsOld) {
    auto pane = attachedPane(config());
    FakeWsServer::Peer& peer = server.peer(0);
    QByteArray lines;
    for (int i = 0; i < 4990; ++i)
        lines += (i == 10 || i == 1000 || i == 3000 ? QByteArray("the needle ") : QByteArray("line ")) +
                 QByteArray::number(i) + "\r\n";
    peer.binary(lines + "M1");
    ASSERT_TRUE(waitScreen(*pane, "M1"));
    const terminal::LineRing& ring = pane->terminal()->buffer().lines();
    ASSERT_EQ(ring.length(), 4991);

    pane->openSearch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->searchBar()->field()->hasFocus(); }, kWaitMs));
    QTest::keyClicks(pane->searchBar()->field(), QStringLiteral("needle"));
    ASSERT_EQ(pane->hits(), (std::vector<int>{10, 1000, 3000}));
    EXPECT_EQ(pane->currentHit(), 0);
    EXPECT_EQ(pane->searchBar()->counter()->text(), QStringLiteral("1/3"));
    // A hit becomes the bottom line of the view, in the view's own measure.
    const terminal::view::TerminalView* v = pane->view();
    const double viewport = v->height() - 2 * v->padding();
    const auto bottomAt = [&](int line) {
        return std::clamp(std::round((line + 1) * v->lineHeight() - viewport), 0.0, v->maxScrollExtent());
    };
    EXPECT_DOUBLE_EQ(v->scrollOffset(), bottomAt(10));
    QTest::keyClick(pane->searchBar()->field(), Qt::Key_Return);
    EXPECT_EQ(pane->currentHit(), 1);
    EXPECT_GT(bottomAt(1000), 0.0);
    EXPECT_DOUBLE_EQ(v->scrollOffset(), bottomAt(1000));

    // Fifty more lines: the ring drops the oldest 41, the first hit with
    // them; the others stay on their lines.
    QByteArray more;
    for (int i = 0; i < 50; ++i) more += "more " + QByteArray::number(i) + "\r\n";
    peer.binary(more + "M2");
    ASSERT_TRUE(waitScreen(*pane, "M2"));
    ASSERT_EQ(pane->hits(), (std::vector<int>{959, 2959}));
    EXPECT_TRUE(lineText(ring[2959]).startsWith(QStringLiteral("the needle 3000")));
    pane->searchBar()->previousButton()->click();
    EXPECT_EQ(pane->currentHit(), 1) << "round the start to the last";
    EXPECT_EQ(pane->searchBar()->counter()->text(), QStringLiteral("2/2"));
    EXPECT_DOUBLE_EQ(v->scrollOffset(), bottomAt(2959));
    pane->searchBar()->nextButton()->click();
    EXPECT_EQ(pane->currentHit(), 0);
    EXPECT_DOUBLE_EQ(v->scrollOffset(), bottomAt(959));

    // Ctrl+Escape in the terminal closes the bar; Escape alone is the program's.
    pane->view()->setFocus();
    QTest::keyClick(pane->view(), Qt::Key_Escape);
    EXPECT_TRUE(pane->searchOpen());
    EXPECT_EQ(takeInput(peer), QByteArray("\x1b"));
    QTest::keyClick(pane->view(), Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_FALSE(pane->searchOpen());
    EXPECT_TRUE(takeInput(peer).isEmpty());
    QTest::keyClick(pane->view(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(pane->searchOpen());
}

TEST_F(RawPane, TheContextMenuOffersCopyOnlyWithASelection) {
    auto pane = attachedPane(config());
    QTest::mouseClick(pane->view(), Qt::RightButton, Qt::NoModifier, QPoint(40, 40));
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }, kWaitMs));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Copy"));
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Paste"));
    EXPECT_EQ(menu->actions()[2]->text(), QStringLiteral("Search"));
    menu->actions()[2]->trigger();
    menu->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane->searchOpen(); }, kWaitMs));
}

TEST_F(RawPane, AFloodKeepsTheWindowTurningAndLosesNothing) {
    auto pane = attachedPane(config());
    FakeWsServer::Peer& peer = server.peer(0);
    QByteArray chunk;
    while (chunk.size() < 64 * 1024) chunk += "flood flood flood flood flood flood flood flood\r\n";
    for (int i = 0; i < 128; ++i) peer.binary(chunk);
    peer.binary("THE END");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->pendingOutput() > 0; }, kWaitMs));

    // The loop turns while the emulator works through the backlog, and keys
    // reach the program meanwhile.
    int turns = 0;
    bool keyPressed = false;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (pane->pendingOutput() == 0) return;
        ++turns;
        if (!keyPressed) {
            keyPressed = true;
            QTest::keyClick(pane->view(), Qt::Key_K);
        }
    });
    ticker.start(0);
    // Eight mebibytes through the sanitized emulator with every core busy
    // take longer than the usual wait; this limit only ends a hung pane.
    ASSERT_TRUE(waitScreen(*pane, "THE END", 240000));
    ticker.stop();
    EXPECT_GT(turns, 3);
    EXPECT_TRUE(keyPressed);
    EXPECT_EQ(takeInput(peer), QByteArray("k"));
    EXPECT_EQ(pane->pendingOutput(), 0u);
    const std::string screen = screenText(*pane);
    EXPECT_NE(screen.find("flood flood flood flood flood flood flood flood\nTHE END"), std::string::npos) << screen;
}

// The system's clock for the pane's thread, with its waits for a core and
// its cores' idle time told by the test: while starved, the thread seems to
// wait 10 ms for its core before each look and its cores never idle; after,
// it waits no more and its cores idle.
class StarvedClock final : public PaceClock {
public:
    bool starved = true;
    qint64 nowNs() override { return PaceClock::system().nowNs(); }
    qint64 threadCpuNs() override { return PaceClock::system().threadCpuNs(); }
    qint64 threadWaitNs() override { return starved ? (waitNs_ += 10'000'000) : waitNs_; }
    qint64 coresIdleNs() override { return starved ? 0 : 4 * nowNs(); }

private:
    qint64 waitNs_ = 0;
};

// A window thread starved of a core paints a flood less often, and loses none
// of it; once its cores have time to spare again it paints at the usual rate.
TEST_F(RawPane, AStarvedPanePaintsAFloodLessOftenAndTheUsualRateComesBack) {
    StarvedClock clock;
    PaneConfig c = config();
    c.paceClock = &clock;
    auto pane = attachedPane(c);
    FakeWsServer::Peer& peer = server.peer(0);
    QByteArray chunk;
    while (chunk.size() < 64 * 1024) chunk += "starved starved starved starved starved\r\n";
    for (int i = 0; i < 32; ++i) peer.binary(chunk);
    peer.binary("FED");
    int longestInterval = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout,
                     [&] { longestInterval = std::max(longestInterval, pane->view()->frameIntervalMs()); });
    watch.start(0);
    ASSERT_TRUE(waitScreen(*pane, "FED", 240000));
    watch.stop();
    EXPECT_GT(longestInterval, terminal::view::TerminalView::kFrameIntervalMs);
    EXPECT_EQ(pane->pendingOutput(), 0u);

    // The cores idle again: the next output paints at the usual rate.
    clock.starved = false;
    int line = 0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            peer.binary("\r\nline " + QByteArray::number(++line));
            return pane->view()->frameIntervalMs() == terminal::view::TerminalView::kFrameIntervalMs;
        },
        kWaitMs));
    EXPECT_TRUE(waitScreen(*pane, "line " + std::to_string(line)));
}

// The pane lets a frame due to be painted go before its next slice of
// output; a view whose paints never come (a minimised window, updates held
// back) must not hold the output back with it.
TEST_F(RawPane, OutputGoesInWhileTheViewIsNeverPainted) {
    auto pane = attachedPane(config());
    FakeWsServer::Peer& peer = server.peer(0);
    pane->view()->setUpdatesEnabled(false);
    QByteArray chunk;
    while (chunk.size() < 64 * 1024) chunk += "unpainted unpainted unpainted unpainted\r\n";
    for (int i = 0; i < 16; ++i) peer.binary(chunk);
    peer.binary("ALL IN");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return pane->receivedOutput() == static_cast<std::uint64_t>(16 * chunk.size() + 6); }, kWaitMs));
    ASSERT_TRUE(waitScreen(*pane, "ALL IN", 120000));
    EXPECT_EQ(pane->pendingOutput(), 0u);
    pane->view()->setUpdatesEnabled(true);
}

// Control sequences that each rework the whole screen or the scrollback: a
// message full of them reaches the emulator a bounded number at a time, so
// that the pane looks at its clock often enough to let the window turn, and
// the screen still ends as written.
TEST_F(RawPane, ScreenWideSequencesReachTheEmulatorAFewAtATime) {
    const struct {
        const char* name;
        QByteArray unit;
    } cases[] = {
        {"clear screen", "\x1b[H\x1b[2J"},   {"clear screen, 8-bit CSI", "\xc2\x9b\x32J"}, {"full reset", "\033c"},
        {"screen alignment fill", "\x1b#8"}, {"repeat across the line", "x\x1b[300b\r"},
    };
    // ESC, and the 8-bit controls as UTF-8.
    const auto sequences = [](const QByteArray& bytes, qsizetype from, qsizetype to) {
        int n = 0;
        for (qsizetype i = from; i < to; ++i)
            if (bytes[i] == '\x1b' || (bytes[i] == '\xc2' && i + 1 < to && (bytes[i + 1] & 0xE0) == 0x80)) ++n;
        return n;
    };
    qsizetype peers = 0;
    for (const auto& c : cases) {
        auto pane = makePane(config());
        FakeWsServer::Peer& peer = connection(++peers);
        peer.attached(("S" + std::to_string(peers)).c_str(), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane->connectionState() == net::ConnState::Attached; }, kWaitMs))
            << c.name;
        QByteArray burst;
        while (burst.size() < 32 * 1024) burst += c.unit;
        burst += "\x1b[H\x1b[2Jburst done";
        // Each write ends with the listeners told; what it took is what left
        // the backlog since the last one.
        qsizetype fed = 0;
        int most = 0;
        const std::uint64_t listener = pane->terminal()->addListener([&] {
            const auto now = static_cast<qsizetype>(pane->receivedOutput() - pane->pendingOutput());
            most = std::max(most, sequences(burst, fed, now));
            fed = now;
        });
        peer.binary(burst);
        ASSERT_TRUE(waitScreen(*pane, "burst done", 120000)) << c.name;
        pane->terminal()->removeListener(listener);
        EXPECT_EQ(fed, burst.size()) << c.name;
        EXPECT_LE(most, TerminalPane::kMostSequencesPerWrite) << c.name;
        const auto rows = static_cast<std::size_t>(pane->terminal()->viewHeight());
        EXPECT_EQ(screenText(*pane), "burst done" + std::string(rows, '\n')) << c.name;
    }
}

TEST_F(RawPane, TheHeaderShowsLabelToolsChipAndClose) {
    int closes = 0;
    PaneConfig c = config();
    c.paneLabel = QStringLiteral("left");
    c.onClosePane = [&] { ++closes; };
    auto pane = attachedPane(std::move(c));
    EXPECT_EQ(pane->header()->chip()->state(), net::ConnState::Attached);
    ASSERT_TRUE(pane->header()->closeButton());
    EXPECT_EQ(pane->header()->closeButton()->toolTip(), QStringLiteral("Close this pane"));
    pane->header()->closeButton()->click();
    EXPECT_EQ(closes, 1);
    QStringList tips;
    for (const QToolButton* b : pane->header()->findChildren<QToolButton*>()) tips << b->toolTip();
    EXPECT_TRUE(tips.contains(QStringLiteral("Search (Ctrl+Shift+F)"))) << tips.join(", ").toStdString();
    EXPECT_TRUE(tips.contains(QStringLiteral("Copy selection (Ctrl+Shift+C)")));
    pane->openSearch();
    tips.clear();
    for (const QToolButton* b : pane->header()->findChildren<QToolButton*>()) tips << b->toolTip();
    EXPECT_TRUE(tips.contains(QStringLiteral("Close search")));

    // A language chosen later reaches the open pane.
    l10n::rememberLanguage(l10n::Language::Ja);
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(pane.get(), &change);
    tips.clear();
    for (const QToolButton* b : pane->header()->findChildren<QToolButton*>()) tips << b->toolTip();
    EXPECT_TRUE(tips.contains(QStringLiteral("検索を閉じる"))) << tips.join(", ").toStdString();
    EXPECT_TRUE(tips.contains(QStringLiteral("選択範囲をコピー (Ctrl+Shift+C)")));
    EXPECT_EQ(pane->header()->closeButton()->toolTip(), QStringLiteral("このペインを閉じる"));
    EXPECT_EQ(pane->searchBar()->field()->placeholderText(), QStringLiteral("スクロールバック内を検索"));
    l10n::rememberLanguage(l10n::Language::En);

    // So does the application's theme.
    const theme::AppTheme before = widgets::uiTheme();
    const theme::AppTheme light = theme::buildTheme(theme::appThemeById(u"standard").light);
    ASSERT_NE(light.scheme.surfaceContainerHigh, before.scheme.surfaceContainerHigh);
    widgets::setUiTheme(light);
    QEvent recolour(QEvent::PaletteChange);
    QCoreApplication::sendEvent(pane->header(), &recolour);
    QCoreApplication::sendEvent(pane->searchBar(), &recolour);
    EXPECT_EQ(pane->header()->palette().color(QPalette::Window), QColor::fromRgb(light.scheme.surfaceContainerHigh));
    EXPECT_EQ(pane->searchBar()->palette().color(QPalette::Window),
              QColor::fromRgb(light.scheme.surfaceContainerHighest));
    widgets::setUiTheme(before);
}

TEST(BuildTerminalPane, ChoosesThePaneByTheBackendSetting) {
    PaneConfig c;
    c.isActive = false;
    c.backend = config::TerminalBackend::Grid;
    EXPECT_TRUE(dynamic_cast<GridTerminalPane*>(buildTerminalPane(c).get()));
    c.backend = config::TerminalBackend::Xterm;
    EXPECT_TRUE(dynamic_cast<TerminalPane*>(buildTerminalPane(c).get()));
}

TEST(OpenPanes, BothKindsTakeTheColoursFontAndLineHeightOfNewSettings) {
    for (const config::TerminalBackend backend : {config::TerminalBackend::Xterm, config::TerminalBackend::Grid}) {
        PaneConfig c;
        c.isActive = false;
        c.backend = backend;
        c.look.fontFamily = QStringLiteral("DejaVu Sans Mono");
        std::unique_ptr<TerminalPaneBase> pane = buildTerminalPane(c);
        pane->resize(640, 420);
        pane->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
        const auto raw = dynamic_cast<TerminalPane*>(pane.get());
        const auto grid = dynamic_cast<GridTerminalPane*>(pane.get());
        // What the pane's terminal shows: background, cell height, rows.
        const auto look = [&] {
            if (raw)
                return std::tuple(raw->view()->theme().background, raw->view()->cellSize().height(),
                                  raw->view()->terminalStyle().fontFamily);
            return std::tuple(grid->view()->theme().background, grid->view()->metrics().cellHeight,
                              grid->view()->theme().fontFamily);
        };
        const auto [background, cellHeight, family] = look();

        config::AppConfig newer;
        newer.terminalThemeId = QStringLiteral("nord");
        newer.fontFamily = QStringLiteral("IPAGothic");
        newer.fontSize = 20;
        newer.lineHeight = 1.5;
        pane->applySettings(newer);
        const auto [background2, cellHeight2, family2] = look();
        EXPECT_EQ(background2, theme::terminalThemeById(u"nord").colors.background) << int(backend);
        EXPECT_NE(background2, background);
        EXPECT_GT(cellHeight2, cellHeight * 1.5) << int(backend);
        EXPECT_EQ(family2, QStringLiteral("IPAGothic"));
        EXPECT_NE(family2, family);
        if (grid) {
            EXPECT_LT(grid->view()->visibleRows(), 420 / cellHeight - 2);
        }
    }
}

}  // namespace
}  // namespace vk::panes

#include "terminal_pane_test.moc"
