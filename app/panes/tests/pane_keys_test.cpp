// The keys a user presses in either kind of pane, delivered by Qt to the
// pane's window, and the bytes that reach the session's program through the
// real server: both panes must send the same for every key and modifier.
// The program puts its terminal in raw mode and copies what it reads to a
// file, so every byte arrives as the pane sent it.

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QKeySequence>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <memory>

#include "grid/grid_view.h"
#include "l10n/app_localizations.h"
#include "panes/build_terminal_pane.h"
#include "panes/grid_terminal_pane.h"
#include "panes/terminal_pane.h"
#include "panes/tests/pane_connection.h"
#include "panes/tests/screen_oracle.h"
#include "terminal/view/terminal_view.h"
#include "testing/server_process.h"

namespace vk::panes {
namespace {

using test::kDeadlineMs;

constexpr auto None = Qt::NoModifier;
constexpr auto Shift = Qt::ShiftModifier;
constexpr auto Alt = Qt::AltModifier;
constexpr auto Ctrl = Qt::ControlModifier;

struct KeyCase {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    QString text;  // what the key types, as the platform reports it
    QByteArray bytes;
};

QString t(const char* s) { return QString::fromLatin1(s); }

// clang-format off
const KeyCase kKeys[] = {
    // Letters and digits, with Control, Alt or both.
    {Qt::Key_A, None, t("a"), "a"},
    {Qt::Key_A, Shift, t("A"), "A"},
    {Qt::Key_A, Ctrl, t("\x01"), "\x01"},
    {Qt::Key_Z, Ctrl, t("\x1a"), "\x1a"},
    {Qt::Key_A, Alt, t("a"), "\x1b" "a"},
    {Qt::Key_A, Alt | Shift, t("A"), "\x1b" "A"},
    {Qt::Key_A, Ctrl | Alt, t("\x01"), "\x1b\x01"},
    {Qt::Key_X, Ctrl | Alt, t("\x18"), "\x1b\x18"},
    {Qt::Key_1, None, t("1"), "1"},
    {Qt::Key_1, Alt, t("1"), "\x1b" "1"},
    // Control with the other keys that stand for a control character.
    {Qt::Key_Space, Ctrl, t(" "), QByteArray(1, '\0')},
    {Qt::Key_BracketLeft, Ctrl, t("\x1b"), "\x1b"},
    {Qt::Key_Backslash, Ctrl, t("\x1c"), "\x1c"},
    {Qt::Key_BracketRight, Ctrl, t("\x1d"), "\x1d"},
    {Qt::Key_BracketLeft, Ctrl | Alt, t("\x1b"), "\x1b\x1b"},
    {Qt::Key_Space, None, t(" "), " "},
    {Qt::Key_Space, Alt, t(" "), "\x1b "},
    // Cursor keys: modifiers go into the parameter; Alt alone moves by word.
    {Qt::Key_Up, None, {}, "\x1b[A"},
    {Qt::Key_Down, None, {}, "\x1b[B"},
    {Qt::Key_Right, None, {}, "\x1b[C"},
    {Qt::Key_Left, None, {}, "\x1b[D"},
    {Qt::Key_Up, Shift, {}, "\x1b[1;2A"},
    {Qt::Key_Up, Alt, {}, "\x1b[1;3A"},
    {Qt::Key_Down, Ctrl, {}, "\x1b[1;5B"},
    {Qt::Key_Up, Ctrl | Shift, {}, "\x1b[1;6A"},
    {Qt::Key_Down, Alt | Shift, {}, "\x1b[1;4B"},
    {Qt::Key_Right, Ctrl, {}, "\x1b[1;5C"},
    {Qt::Key_Left, Ctrl, {}, "\x1b[1;5D"},
    {Qt::Key_Right, Alt, {}, "\x1b[1;5C"},
    {Qt::Key_Left, Alt, {}, "\x1b[1;5D"},
    // Home, End and the editing and page keys.
    {Qt::Key_Home, None, {}, "\x1b[H"},
    {Qt::Key_End, None, {}, "\x1b[F"},
    {Qt::Key_Home, Ctrl, {}, "\x1b[1;5H"},
    {Qt::Key_End, Shift, {}, "\x1b[1;2F"},
    {Qt::Key_Insert, None, {}, "\x1b[2~"},
    {Qt::Key_Delete, None, {}, "\x1b[3~"},
    {Qt::Key_Delete, Ctrl, {}, "\x1b[3;5~"},
    {Qt::Key_PageUp, None, {}, "\x1b[5~"},
    {Qt::Key_PageDown, Ctrl, {}, "\x1b[6;5~"},
    // Function keys.
    {Qt::Key_F1, None, {}, "\x1bOP"},
    {Qt::Key_F4, None, {}, "\x1bOS"},
    {Qt::Key_F5, None, {}, "\x1b[15~"},
    {Qt::Key_F12, None, {}, "\x1b[24~"},
    {Qt::Key_F5, Ctrl, {}, "\x1b[15;5~"},
    {Qt::Key_F1, Shift, {}, "\x1bO2P"},
    {Qt::Key_F4, Ctrl, {}, "\x1bO5S"},
    {Qt::Key_F12, Alt, {}, "\x1b[24;3~"},
    // Tab, Return, Escape, Backspace.
    {Qt::Key_Tab, None, t("\t"), "\t"},
    {Qt::Key_Backtab, Shift, {}, "\x1b[Z"},
    {Qt::Key_Return, None, t("\r"), "\r"},
    {Qt::Key_Return, Shift, t("\r"), "\x1b\r"},
    {Qt::Key_Return, Alt, t("\r"), "\x1b\r"},
    {Qt::Key_Return, Ctrl, t("\r"), "\r"},
    {Qt::Key_Escape, None, t("\x1b"), "\x1b"},
    {Qt::Key_Backspace, None, t("\b"), "\x7f"},
    {Qt::Key_Backspace, Ctrl, t("\b"), "\b"},
    // Alt+Backspace deletes the word before the cursor, with Control too.
    {Qt::Key_Backspace, Alt, t("\b"), "\x17"},
    {Qt::Key_Backspace, Ctrl | Alt, t("\b"), "\x17"},
};
// clang-format on

class PaneKeys : public ::testing::TestWithParam<config::TerminalBackend> {
protected:
    void SetUp() override {
        l10n::rememberLanguage(l10n::Language::En);
        ASSERT_TRUE(dir.isValid());
    }

    static testing::ServerProcess::Options serverOptions() {
        testing::ServerProcess::Options o;
        o.args = QStringList{QStringLiteral("--shell"), QStringLiteral("/bin/sh")};
        return o;
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // A pane of the backend on a session whose program records its input,
    // its terminal focused once the program reads.
    std::unique_ptr<TerminalPaneBase> recordingPane() {
        const bool grid = GetParam() == config::TerminalBackend::Grid;
        PaneConfig c;
        c.connection = test::serverAt(server.address(), server.token());
        c.look.fontFamily = QStringLiteral("DejaVu Sans Mono");
        c.backend = GetParam();
        c.cmd = {
            QStringLiteral("/bin/sh"), QStringLiteral("-c"),
            QStringLiteral("stty raw -echo -iexten && : > '%1' && exec cat > '%2'").arg(path("ready"), path("input"))};
        std::unique_ptr<TerminalPaneBase> pane = buildTerminalPane(c);
        pane->resize(640, 420);
        pane->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return pane->connectionState() == net::ConnState::Attached; }, kDeadlineMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(path("ready")); }, kDeadlineMs));
        QWidget* view = grid ? static_cast<QWidget*>(dynamic_cast<GridTerminalPane&>(*pane).view())
                             : static_cast<QWidget*>(dynamic_cast<TerminalPane&>(*pane).view());
        pane->activateWindow();
        view->setFocus(Qt::OtherFocusReason);
        EXPECT_TRUE(QTest::qWaitForWindowActive(pane.get()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == view; }, kDeadlineMs));
        return pane;
    }
    // Everything the program has read so far.
    QByteArray received() const {
        QFile f(path("input"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    testing::ServerProcess server{serverOptions()};
};

std::string hex(const QByteArray& bytes) { return bytes.toHex(' ').toStdString(); }

TEST_P(PaneKeys, EachKeySendsItsBytes) {
    auto pane = recordingPane();
    QWindow* window = pane->window()->windowHandle();
    ASSERT_TRUE(window);
    qsizetype start = 0;
    for (const KeyCase& k : kKeys) {
        QTest::sendKeyEvent(QTest::Click, window, k.key, k.text, k.mods);
        QByteArray got;
        // Bytes that are missing show in the comparison below.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                got = received().mid(start);
                return got.size() >= k.bytes.size();
            },
            kDeadlineMs));
        EXPECT_EQ(hex(got), hex(k.bytes))
            << "key " << QKeySequence(k.key).toString().toStdString() << " modifiers " << std::hex << k.mods.toInt();
        start += got.size();
    }
}

INSTANTIATE_TEST_SUITE_P(BothPanes, PaneKeys,
                         ::testing::Values(config::TerminalBackend::Xterm, config::TerminalBackend::Grid),
                         [](const auto& info) {
                             return info.param == config::TerminalBackend::Grid ? std::string("Grid")
                                                                                : std::string("Raw");
                         });

}  // namespace
}  // namespace vk::panes
