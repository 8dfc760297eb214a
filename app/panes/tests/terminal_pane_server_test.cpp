// The raw pane against the real server on the offscreen platform: a shell
// typed into, a big output with a line typed while it streams in, a
// connection cut while output streams, a server restarted
// under the pane, and vim drawn by the pane's emulator held to the server's
// own screen of the same session.
//
// The oracle for vim is the server's grid (its own terminal engine, fed the
// same bytes): a second connection attaches in grid mode at the pane's size
// and takes the full frame; every cell's text, colours and main flags and
// the cursor must match the pane's emulator.

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QInputMethodEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "l10n/app_localizations.h"
#include "panes/buffer_text.h"
#include "panes/terminal_pane.h"
#include "panes/tests/pane_connection.h"
#include "panes/tests/raw_screen_text.h"
#include "panes/tests/screen_oracle.h"
#include "panes/tests/search_keys.h"
#include "terminal/core/buffer.h"
#include "terminal/core/buffer_line.h"
#include "terminal/core/terminal.h"
#include "terminal/view/terminal_view.h"
#include "testing/server_process.h"
#include "testing/tcp_proxy.h"
#include "wire/cell_flags.h"
#include "wire/grid_model.h"

namespace vk::panes {
namespace {

using test::screenText;
using test::trimEnd;
using test::kDeadlineMs;
using test::ScreenOracle;

QStringList sh(const QString& script) { return {QStringLiteral("/bin/sh"), QStringLiteral("-c"), script}; }

// Every line of the buffer, scrollback first, without trailing blanks.
std::vector<std::string> bufferLines(const TerminalPane& pane) {
    const terminal::Buffer& b = pane.terminal()->buffer();
    std::vector<std::string> out;
    for (int y = 0; y < b.height(); ++y) out.push_back(trimEnd(lineText(b.lines()[y])));
    return out;
}

// A colour in one spelling for both engines: the sixteen named colours
// whichever way they were chosen, the rest of the palette, RGB, default.
std::string colourOfTerminal(std::uint32_t word) {
    const std::uint32_t value = word & terminal::CellColor::valueMask;
    switch (word & terminal::CellColor::typeMask) {
        case terminal::CellColor::named: return "c" + std::to_string(value & 0xF);
        case terminal::CellColor::palette: return (value < 16 ? "c" : "p") + std::to_string(value);
        case terminal::CellColor::rgb: {
            char s[8];
            std::snprintf(s, sizeof s, "#%06x", value);
            return s;
        }
        default: return "default";
    }
}

std::string colourOfGrid(const wire::GridColor& c) {
    switch (c.tag) {
        case wire::ColorTag::Named: return "c" + std::to_string(c.payload[0]);
        case wire::ColorTag::Indexed: return (c.payload[0] < 16 ? "c" : "p") + std::to_string(c.payload[0]);
        case wire::ColorTag::Rgb: {
            char s[8];
            std::snprintf(s, sizeof s, "#%02x%02x%02x", c.payload[0], c.payload[1], c.payload[2]);
            return s;
        }
        default: return "default";
    }
}

struct CellLook {
    std::string fg, bg;
    bool bold, inverse, italic, underline;
    bool operator==(const CellLook&) const = default;
    std::string str() const {
        return fg + "/" + bg + (bold ? " bold" : "") + (inverse ? " inverse" : "") + (italic ? " italic" : "") +
               (underline ? " underline" : "");
    }
};

// Where the pane's screen differs from the server's, or nothing.
std::optional<std::string> difference(const TerminalPane& pane, const wire::GridModel& server) {
    const terminal::Terminal& t = *pane.terminal();
    const terminal::Buffer& b = t.buffer();
    if (static_cast<int>(server.screen().size()) != t.viewHeight()) return "rows";
    for (int row = 0; row < t.viewHeight(); ++row) {
        const terminal::BufferLine& line = b.lines()[b.scrollBack() + row];
        const wire::GridLine& want = server.screen()[static_cast<std::size_t>(row)];
        const std::string got = trimEnd(lineText(line));
        // The grid keeps the second half of a wide character as a cell of its own.
        QString wantText;
        for (const wire::GridCell& cell : want.cells)
            if (!(cell.attr.flags & wire::CellFlags::WideCharSpacer)) wantText += QString::fromStdString(cell.text);
        if (got != trimEnd(wantText))
            return "row " + std::to_string(row) + ": [" + got + "] want [" + trimEnd(wantText) + "]";
        const int columns = std::min<int>(line.length(), static_cast<int>(want.cells.size()));
        for (int x = 0; x < columns; ++x) {
            const wire::AttrDef& a = want.cells[static_cast<std::size_t>(x)].attr;
            if (a.flags & wire::CellFlags::WideCharSpacer) continue;
            const std::uint32_t f = line.getAttributes(x);
            const CellLook mine{colourOfTerminal(line.getForeground(x)),
                                colourOfTerminal(line.getBackground(x)),
                                (f & terminal::CellFlags::bold) != 0,
                                (f & terminal::CellFlags::inverse) != 0,
                                (f & terminal::CellFlags::italic) != 0,
                                (f & terminal::CellFlags::underline) != 0};
            const CellLook theirs{colourOfGrid(a.fg),
                                  colourOfGrid(a.bg),
                                  (a.flags & wire::CellFlags::Bold) != 0,
                                  (a.flags & wire::CellFlags::Inverse) != 0,
                                  (a.flags & wire::CellFlags::Italic) != 0,
                                  (a.flags & wire::CellFlags::Underline) != 0};
            // A blank cell's colours show only as its background.
            const bool blank = line.getCodePoint(x) == 0 || line.getCodePoint(x) == U' ';
            if (blank ? (mine.bg != theirs.bg || mine.inverse != theirs.inverse) : mine != theirs)
                return "row " + std::to_string(row) + " column " + std::to_string(x) + ": " + mine.str() + " want " +
                       theirs.str();
        }
    }
    if (b.cursorX() != server.cursor_column() || b.cursorY() != server.cursor_line())
        return "cursor " + std::to_string(b.cursorX()) + "," + std::to_string(b.cursorY()) + " want " +
               std::to_string(server.cursor_column()) + "," + std::to_string(server.cursor_line());
    return std::nullopt;
}

class RawPaneLive : public ::testing::Test {
protected:
    void SetUp() override { l10n::rememberLanguage(l10n::Language::En); }

    std::unique_ptr<TerminalPane> makePane(const QString& address, const QString& token, QStringList cmd) {
        PaneConfig c;
        c.connection = test::serverAt(address, token);
        c.look.fontFamily = QStringLiteral("DejaVu Sans Mono");
        c.cmd = std::move(cmd);
        auto pane = std::make_unique<TerminalPane>(std::move(c));
        QObject::connect(pane.get(), &TerminalPaneBase::sessionChanged, pane.get(),
                         [this](const QString& id) { sessions.append(id); });
        pane->resize(820, 520);
        pane->show();
        return pane;
    }
    static QString via(const testing::TcpProxy& proxy) {
        return QStringLiteral("http://127.0.0.1:%1").arg(proxy.port());
    }
    bool waitAttached(const TerminalPane& pane) {
        return QTest::qWaitFor([&] { return pane.connectionState() == net::ConnState::Attached; }, kDeadlineMs);
    }
    bool waitScreen(const TerminalPane& pane, const std::string& needle) {
        return QTest::qWaitFor([&] { return screenText(pane).find(needle) != std::string::npos; }, kDeadlineMs);
    }
    // Until a line of the buffer, scrollback included, is the text.
    bool waitLine(const TerminalPane& pane, const std::string& text) {
        return QTest::qWaitFor(
            [&] {
                const std::vector<std::string> lines = bufferLines(pane);
                return std::find(lines.begin(), lines.end(), text) != lines.end();
            },
            kDeadlineMs);
    }
    void type(TerminalPane& pane, const QString& text) {
        QTest::keyClicks(pane.view(), text);
        QTest::keyClick(pane.view(), Qt::Key_Return);
    }

    QStringList sessions;
};

testing::ServerProcess::Options shellServer(QStringList extra = {}) {
    testing::ServerProcess::Options o;
    o.args = QStringList{QStringLiteral("--shell"), QStringLiteral("/bin/sh")} + extra;
    return o;
}

TEST_F(RawPaneLive, AShellSessionEchoesWhatIsTyped) {
    testing::ServerProcess server(shellServer());
    auto pane = makePane(server.address(), server.token(), {});
    ASSERT_TRUE(waitAttached(*pane));
    type(*pane, QStringLiteral("echo hi"));
    ASSERT_TRUE(waitScreen(*pane, "\nhi\n")) << screenText(*pane);
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(pane->sessionId(), sessions.front());
    EXPECT_TRUE(pane->statusText().isEmpty());
}

TEST_F(RawPaneLive, EscapeInTheSearchFieldClosesTheBar) {
    testing::ServerProcess server(shellServer());
    auto pane = makePane(server.address(), server.token(), {});
    ASSERT_TRUE(waitAttached(*pane));
    test::expectEscapeInTheSearchFieldClosesTheBar(*pane, [&](const std::string& text) {
        const bool shown = waitScreen(*pane, text);
        EXPECT_TRUE(shown) << screenText(*pane);
        return shown;
    });
}

TEST_F(RawPaneLive, OutputCutMidStreamResumesWithNothingLostOrDoubled) {
    testing::ServerProcess server(shellServer());
    testing::TcpProxy proxy(server.port());
    // Three connections cut after a few kilobytes each, mid-output.
    proxy.cutConnectionsAfter({3000, 7000, 11000});
    auto pane = makePane(via(proxy), server.token(), sh(QStringLiteral("seq 1 3000; echo END; exec sleep 600")));
    ASSERT_TRUE(waitLine(*pane, "END")) << screenText(*pane);
    EXPECT_GE(proxy.accepted(), 4) << "the cuts happened";
    std::vector<std::string> lines = bufferLines(*pane);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::vector<std::string> want;
    for (int i = 1; i <= 3000; ++i) want.push_back(std::to_string(i));
    want.push_back("END");
    EXPECT_EQ(lines, want);
    EXPECT_TRUE(pane->statusText().isEmpty()) << pane->statusText().toStdString();
    // Every reconnect found the same session.
    EXPECT_EQ(sessions.count(sessions.front()), sessions.size());
}

// The pane hands the session's bytes to the emulator as they came: a
// character whose bytes the pause puts into two messages still shows as one,
// and a byte that starts no character shows as one replacement character.
TEST_F(RawPaneLive, ACharacterCutBetweenMessagesAndABrokenByteShowAsText) {
    testing::ServerProcess server(shellServer());
    auto pane =
        makePane(server.address(), server.token(),
                 sh(QStringLiteral("printf 'a\\343\\201'; sleep 0.3; printf '\\202b \\377c\\n'; exec sleep 600")));
    ASSERT_TRUE(waitAttached(*pane));
    EXPECT_TRUE(waitScreen(*pane,
                           "a\xe3\x81\x82"
                           "b \xef\xbf\xbd"
                           "c\n"))
        << screenText(*pane);
}

// A program's output many times one slice of the emulator's work comes
// through the real server whole and in order, and a line typed while it
// streams in reaches the program, which reads it once its output is out.
// The output fits the scrollback, so that every line of it is checked.
TEST_F(RawPaneLive, ABigOutputArrivesWholeInOrderAndALineTypedMeanwhileReachesTheProgram) {
    constexpr int kLines = 4800;
    const auto line = [](int i) {
        return QStringLiteral("line %1 of the flood, long enough to make it many pieces")
            .arg(i, 5, 10, QLatin1Char('0'))
            .toStdString();
    };
    testing::ServerProcess server(shellServer());
    auto pane = makePane(
        server.address(), server.token(),
        sh(QStringLiteral("stty -echo; echo READY; seq -f 'line %05g of the flood, long enough to make it many pieces' "
                          "1 %1; read line; echo \"GOT:$line\"; exec sleep 600")
               .arg(kLines)));
    ASSERT_TRUE(waitAttached(*pane));
    // The output began, after the echo was turned off.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->receivedOutput() > 0; }, kDeadlineMs));
    type(*pane, QStringLiteral("typed in the flood"));
    ASSERT_TRUE(waitLine(*pane, "GOT:typed in the flood")) << screenText(*pane);
    std::vector<std::string> lines = bufferLines(*pane);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::vector<std::string> want{"READY"};
    for (int i = 1; i <= kLines; ++i) want.push_back(line(i));
    want.push_back("GOT:typed in the flood");
    EXPECT_EQ(lines, want);
    EXPECT_EQ(pane->pendingOutput(), 0u);
}

struct RestartCase {
    const char* name;
    bool restore;
};

// Failures and test lists name the case, not its bytes.
void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

class RawPaneRestart : public RawPaneLive, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(RawPaneRestart, TheServerRestartsUnderThePane) {
    const QString token(64, QLatin1Char('a'));
    testing::ServerProcess first(shellServer({QStringLiteral("--token"), token}));
    testing::TcpProxy proxy(first.port());
    auto pane = makePane(via(proxy), token, {});
    ASSERT_TRUE(waitAttached(*pane));
    type(*pane, QStringLiteral("echo before$((1+1))"));
    ASSERT_TRUE(waitScreen(*pane, "\nbefore2\n"));
    const QString id = *pane->sessionId();

    first.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->connectionState() != net::ConnState::Attached; }, kDeadlineMs));
    testing::ServerProcess::Options o =
        shellServer({QStringLiteral("--token"), token});
    if (!GetParam().restore) o.args << QStringLiteral("--no-restore");
    o.env[QStringLiteral("HOME")] = first.home();
    testing::ServerProcess second(o);
    proxy.setUpstreamPort(second.port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sessions.size() >= 2; }, kDeadlineMs));
    ASSERT_TRUE(waitAttached(*pane));
    if (GetParam().restore) {
        // Restored sessions keep their ids: the pane finds its session again.
        EXPECT_EQ(sessions.last(), id);
        EXPECT_EQ(pane->sessionId(), id);
    } else {
        EXPECT_NE(sessions.last(), id);
        EXPECT_EQ(pane->sessionId(), sessions.last());
        EXPECT_EQ(pane->statusText(), QStringLiteral("The server restarted. Recreating the session"));
    }
    // Either way the pane drives a live shell again.
    type(*pane, QStringLiteral("echo after$((2+2))"));
    ASSERT_TRUE(waitScreen(*pane, "\nafter4\n")) << screenText(*pane);
}

INSTANTIATE_TEST_SUITE_P(Server, RawPaneRestart,
                         ::testing::Values(RestartCase{"Restored", true}, RestartCase{"NotRestored", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RawPaneLive, VimDrawsTheSameScreenInThePaneAsInTheServer) {
    testing::ServerProcess::Options o = shellServer({QStringLiteral("--grid-mode"), QStringLiteral("eager")});
    testing::ServerProcess server(o);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("notes.c")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (int i = 1; i <= 60; ++i)
        file.write("int line" + QByteArray::number(i) + " = " + QByteArray::number(i) + "; /* of the notes */\n");
    file.close();
    auto pane = makePane(server.address(), server.token(),
                         {QStringLiteral("vim"), QStringLiteral("-u"), QStringLiteral("NONE"), QStringLiteral("-N"),
                          QStringLiteral("--cmd"), QStringLiteral("set encoding=utf-8"),
                          QStringLiteral("-c"), QStringLiteral("syntax on|set number|set hlsearch"), file.fileName()});
    ASSERT_TRUE(waitScreen(*pane, "int line1 = 1;"));
    ScreenOracle oracle(server);
    const auto expectServersScreen = [&] {
        std::optional<std::string> diff = std::string("no screen");
        const bool same = QTest::qWaitFor(
            [&] {
                const auto screen =
                    oracle.screen(*pane->sessionId(), pane->terminal()->viewWidth(), pane->terminal()->viewHeight());
                diff = screen ? difference(*pane, *screen) : std::string("no screen");
                return !diff;
            },
            kDeadlineMs);
        EXPECT_TRUE(same) << *diff << "\n" << screenText(*pane);
    };
    expectServersScreen();
    QTest::keyClick(pane->view(), Qt::Key_PageDown);
    ASSERT_TRUE(waitScreen(*pane, "int line40"));
    expectServersScreen();
    QTest::keyClicks(pane->view(), QStringLiteral("Gohello, "));
    // Japanese comes through the input method.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("世界"));
    QApplication::sendEvent(pane->view(), &commit);
    QTest::keyClicks(pane->view(), QStringLiteral(" from the pane"));
    QTest::keyClick(pane->view(), Qt::Key_Escape);
    ASSERT_TRUE(waitScreen(*pane, "hello, 世界 from the pane")) << screenText(*pane);
    expectServersScreen();
    QTest::keyClicks(pane->view(), QStringLiteral("/line1"));
    QTest::keyClick(pane->view(), Qt::Key_Return);
    QTest::keyClicks(pane->view(), QStringLiteral("gg"));
    ASSERT_TRUE(waitScreen(*pane, "  1 int line1"));
    expectServersScreen();
    QTest::keyClicks(pane->view(), QStringLiteral(":q!"));
    QTest::keyClick(pane->view(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->statusText().startsWith(QLatin1String("Process exited")); },
                                kDeadlineMs));
    EXPECT_EQ(pane->statusText(), QStringLiteral("Process exited (code 0)"));
}

}  // namespace
}  // namespace vk::panes
